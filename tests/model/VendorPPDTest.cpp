// The option model over real vendor PPDs: a fixed sample by default, every
// PPD with PANE_VENDOR_PPDS=all.  Each PPD is read by libcups for the CUPS
// path and by the compiled PPD library for the other, and the two models must
// agree.
#include "ModelTestHelpers.h"
#include "VendorPPDs.h"

// The CUPS path reads every PPD through libcups, which marks that interface deprecated.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

using namespace modeltest;
using vendorppds::VendorPPD;

namespace
{

// Keys common in PostScript PPDs, and one that no PPD has.
const std::vector<std::string> kCommonKeys = {"PageSize",   "InputSlot", "MediaType", "Duplex",
                                              "Resolution", "OutputBin", "Collate",   "VQNoSuchKey"};

// How many PPDs the default run takes from the sorted list.
const size_t kSampleSize = 24;

// The PPDs to run over; skips the test when no driver program is installed.
std::vector<VendorPPD> VendorSample(bool* skip, std::string* why)
{
    std::vector<VendorPPD> all = vendorppds::ListVendorPPDs(why);
    *skip = all.empty();
    return vendorppds::SelectVendorPPDs(all, kSampleSize);
}

// Everything of a record that both paths must agree on.
struct RecordView {
    std::string key;
    std::string defaultChoice;
    std::vector<std::string> choices;
    std::vector<std::string> disabled;
    std::vector<CFStringRef> titles; // key title first, then the choices'; borrowed
};

// Returns the view of every key of a model, in model order.
std::vector<RecordView> ViewOf(CPPDInformation& model)
{
    std::vector<RecordView> views;
    for (int i = 0; i < model.GetMatchPPDKeyNum(); i++) {
        pst_UIHeader header = model.GetUIHeader(model.GetKeyAtIndex(i));
        RecordView view;
        view.key = Text(model.GetKeyAtIndex(i));
        if (header != NULL) {
            view.defaultChoice = Text(header->default_option);
            view.choices = ChoiceKeys(header);
            view.disabled = DisabledChoices(header);
            view.titles.push_back(header->ui_string);
            for (int j = 0; j < header->numOption; j++)
                view.titles.push_back(header->option[j].option_string);
        }
        views.push_back(view);
    }
    return views;
}

// True when title fits the compiled library's 255-byte strings whole, so the
// compiled path can show all of it.
bool FitsTheLibrary(CFStringRef title)
{
    return title != NULL && Text(title).size() <= 255;
}

// True when text holds one of the control characters U+0080 to U+009F, the
// trace of Windows-1252 bytes read as ISO Latin-1.
bool HasLatin1Controls(const std::string& text)
{
    for (size_t i = 0; i + 1 < text.size(); i++)
        if (static_cast<unsigned char>(text[i]) == 0xC2 && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F)
            return true;
    return false;
}

// True when text is well-formed UTF-8 (shortest forms, no surrogates).
bool IsUTF8(const char* text)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        int length = *p < 0x80                    ? 1
                     : (*p >= 0xC2 && *p <= 0xDF) ? 2
                     : (*p >= 0xE0 && *p <= 0xEF) ? 3
                     : (*p >= 0xF0 && *p <= 0xF4) ? 4
                                                  : 0;
        if (length == 0)
            return false;
        for (int i = 1; i < length; i++)
            if ((p[i] & 0xC0) != 0x80)
                return false;
        if ((p[0] == 0xE0 && p[1] < 0xA0) || (p[0] == 0xED && p[1] >= 0xA0) || (p[0] == 0xF0 && p[1] < 0x90) ||
            (p[0] == 0xF4 && p[1] >= 0x90))
            return false;
        p += length;
    }
    return true;
}

// Checks a record's title against libcups's text: never empty and free of
// Latin-1 control characters; the text itself when libcups converted it
// from an encoding it knows, which is UTF-8 without such controls.  A PPD
// declaring None or no encoding may read otherwise (its language decides).
void ExpectTitle(ppd_file_t* ppd, const char* cupsText, CFStringRef title)
{
    std::string got = Text(title);
    EXPECT_FALSE(got.empty() || got == "<null>") << "a title shows as nothing";
    EXPECT_FALSE(HasLatin1Controls(got)) << got;
    ppd_attr_t* declared = ppdFindAttr(ppd, "LanguageEncoding", NULL);
    bool trusted = declared != NULL && declared->value != NULL && strcmp(declared->value, "None") != 0;
    if (trusted && cupsText[0] != '\0' && IsUTF8(cupsText) && !HasLatin1Controls(cupsText)) {
        EXPECT_EQ(cupsText, got);
    }
}

TEST(VendorPPD, CupsModelOffersEveryKeyWithAllItsChoices)
{
    bool skip = false;
    std::string why;
    std::vector<VendorPPD> sample = VendorSample(&skip, &why);
    if (skip)
        GTEST_SKIP() << "no vendor PPDs: " << why;

    ScopedCF<CFArrayRef> keys(MakeKeyList(kCommonKeys));
    size_t tested = 0;
    vendorppds::ForEachVendorPPD(sample, [&](const VendorPPD& vendor, const std::string& path,
                                             const std::string& error) {
        SCOPED_TRACE(vendor.uri);
        ASSERT_FALSE(path.empty()) << error;
        ppd_file_t* opened = ppdOpenFile(path.c_str());
        if (opened == NULL) {
            int line = 0;
            ppd_status_t status = ppdLastError(&line);
            printf("note: libcups cannot read %s (%s, line %d)\n", vendor.uri.c_str(), ppdErrorString(status), line);
            return;
        }
        PPDHolder ppd(opened);
        ppdMarkDefaults(ppd.get());
        long liveBefore = PDGetLiveObjectCount();
        {
            CPPDInformation model;
            ASSERT_EQ(0, model.InitMember_CUPS(ppd.get(), keys.Get(), NULL));

            // The keys libcups offers with choices, in key list order.
            std::vector<std::string> offered;
            for (const std::string& key : kCommonKeys) {
                ppd_option_t* option = ppdFindOption(ppd.get(), key.c_str());
                if (option != NULL && option->num_choices > 0)
                    offered.push_back(key);
            }
            EXPECT_EQ(offered, ModelKeys(model));

            for (const std::string& key : offered) {
                SCOPED_TRACE(key);
                ppd_option_t* option = ppdFindOption(ppd.get(), key.c_str());
                pst_UIHeader header = HeaderOf(model, key.c_str());
                ASSERT_NE(nullptr, header);
                EXPECT_EQ(option->keyword, Text(header->ui_key));
                EXPECT_EQ(option->defchoice, Text(header->default_option));
                ExpectTitle(ppd.get(), option->text, header->ui_string);
                ASSERT_EQ(option->num_choices, header->numOption);
                for (int j = 0; j < option->num_choices; j++) {
                    EXPECT_EQ(option->choices[j].choice, Text(header->option[j].option_key));
                    ExpectTitle(ppd.get(), option->choices[j].text, header->option[j].option_string);
                }
            }
        }
        EXPECT_EQ(liveBefore, PDGetLiveObjectCount());
        tested++;
    });
    printf("note: %zu of %zu vendor PPDs tested\n", tested, sample.size());
    EXPECT_GT(tested, 0u);
}

TEST(VendorPPDDifferential, BothPathsBuildTheSameModel)
{
    bool skip = false;
    std::string why;
    std::vector<VendorPPD> sample = VendorSample(&skip, &why);
    if (skip)
        GTEST_SKIP() << "no vendor PPDs: " << why;

    PDSetRegionCode(verUS);
    ScopedCF<CFArrayRef> keys(MakeKeyList(kCommonKeys));
    size_t compared = 0;
    vendorppds::ForEachVendorPPD(
        sample, [&](const VendorPPD& vendor, const std::string& path, const std::string& error) {
            SCOPED_TRACE(vendor.uri);
            ASSERT_FALSE(path.empty()) << error;
            long liveBefore = PDGetLiveObjectCount();
            long openBefore = PDGetOpenCompiledPPDCount();
            {
                TicketHolder printerInfo(MakePrinterInfo(path));
                CPPDInformation compiled;
                OSStatus status = compiled.InitMember_NonCUPS(keys.Get(), printerInfo.ref, NULL);

                ppd_file_t* opened = ppdOpenFile(path.c_str());
                if (opened == NULL) {
                    EXPECT_NE(0, status) << "the compiled path opened a PPD libcups cannot read";
                    return;
                }
                PPDHolder ppd(opened);
                ppdMarkDefaults(ppd.get());
                CPPDInformation cups;
                ASSERT_EQ(0, cups.InitMember_CUPS(ppd.get(), keys.Get(), NULL));
                ASSERT_EQ(0, status);

                std::vector<RecordView> fromCups = ViewOf(cups);
                std::vector<RecordView> fromCompiled = ViewOf(compiled);
                std::vector<std::string> cupsKeys, compiledKeys;
                for (const RecordView& view : fromCups)
                    cupsKeys.push_back(view.key);
                for (const RecordView& view : fromCompiled)
                    compiledKeys.push_back(view.key);
                ASSERT_EQ(cupsKeys, compiledKeys);

                for (size_t i = 0; i < fromCups.size(); i++) {
                    const RecordView& a = fromCups[i];
                    const RecordView& b = fromCompiled[i];
                    SCOPED_TRACE(a.key);
                    EXPECT_EQ(a.choices, b.choices);
                    EXPECT_EQ(a.defaultChoice, b.defaultChoice);
                    EXPECT_EQ(a.disabled, b.disabled);
                    if (a.titles.size() != b.titles.size())
                        continue;
                    for (size_t t = 0; t < a.titles.size(); t++) {
                        if (!FitsTheLibrary(a.titles[t]))
                            continue;
                        EXPECT_EQ(Text(a.titles[t]), Text(b.titles[t])) << "title " << t;
                    }
                }
            }
            EXPECT_EQ(openBefore, PDGetOpenCompiledPPDCount());
            EXPECT_EQ(liveBefore, PDGetLiveObjectCount());
            compared++;
        });
    printf("note: %zu of %zu vendor PPDs compared\n", compared, sample.size());
    EXPECT_GT(compared, 0u);
}

} // namespace
