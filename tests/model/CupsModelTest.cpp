// The option model built from CUPS PPDs: records, key positions, encodings,
// installed-option conflicts, lookups and destruction.
#include "ModelTestHelpers.h"

#include <PPDText/PPDRules.h>

#include <climits>
#include <cstring>

using namespace modeltest;

namespace
{

// Expected contents of one record built from mapping.ppd.
struct ExpectedRecord {
    // Holds the key's text; the tests wrap such literals into CFStrings for lookups and turn the
    // model's strings back with Text before comparing.
    const char* key;
    const char* title;
    const char* defaultChoice;
    // In the model's own order, duplicates included, because the whole vector is compared at once:
    // a choice that is missing, added or moved fails the test.
    std::vector<std::string> choices;
    std::vector<std::string> choiceTitles;
};

// Builds one model from four keys, then looks up each record by its key text and compares it with
// a table row of the same index, so both the key positions and the record contents are checked.
TEST(CupsModel, MapsEveryOptionFieldIntoItsRecord)
{
    // Taken before anything is opened or built, so the comparison at the end of the test counts
    // objects that the model left behind.
    long liveBefore = PDGetLiveObjectCount();
    PPDHolder ppd = OpenFixturePPD("mapping.ppd");
    ASSERT_TRUE(ppd);
    {
        // Declared before the model, so the model is destroyed first at the end of this inner
        // block; both are gone when the live count is read again.
        ScopedCF<CFArrayRef> keys(MakeKeyList({"PageSize", "MediaType", "InputSlot", "Collate"}));
        CPPDInformation model;
        ASSERT_EQ(0, model.InitMember_CUPS(ppd.get(), keys.Get(), NULL));

        // MediaType lists Plain twice under different titles, and both entries are expected:
        // building the record must not merge choices with equal keywords, or the later positions
        // would shift.
        static const ExpectedRecord kExpected[] = {
            {"PageSize", "Media Size", "Letter", {"Custom", "Letter", "A4"}, {"Custom", "US Letter", "A4"}},
            {"MediaType",
             "Media Type",
             "Glossy",
             {"Plain", "Glossy", "Plain"},
             {"Plain Paper", "Glossy Paper", "Plain Again"}},
            {"InputSlot", "Paper Source", "Tray1", {"Tray1", "Manual"}, {"Tray 1", "Manual Feed"}},
            {"Collate", "Collate", "False", {"True", "False"}, {"On", "Off"}},
        };
        // Stops the test on a wrong count, because the loop below takes each table index as a key
        // position in the model.
        ASSERT_EQ(4, model.GetMatchPPDKeyNum());
        for (size_t i = 0; i < sizeof(kExpected) / sizeof(kExpected[0]); i++) {
            const ExpectedRecord& expected = kExpected[i];
            SCOPED_TRACE(expected.key);
            EXPECT_EQ(expected.key, Text(model.GetKeyAtIndex((int)i)));
            pst_UIHeader header = HeaderOf(model, expected.key);
            ASSERT_NE(nullptr, header);
            EXPECT_EQ(expected.key, Text(header->ui_key));
            EXPECT_EQ(expected.title, Text(header->ui_string));
            EXPECT_EQ(expected.defaultChoice, Text(header->default_option));
            EXPECT_EQ((int)expected.choices.size(), header->numOption);
            EXPECT_EQ(expected.choices, ChoiceKeys(header));
            // Gathered by position and compared as a whole, so a title attached to the wrong
            // choice fails even when the set of titles is right.
            std::vector<std::string> titles;
            for (int j = 0; j < header->numOption; j++)
                titles.push_back(Text(header->option[j].option_string));
            EXPECT_EQ(expected.choiceTitles, titles);
            EXPECT_TRUE(DisabledChoices(header).empty()) << "no InstallableOptions group, nothing disabled";
            // The build was given no page format and no choice has been set since, so the
            // constraint fields and the selection must still hold zero.
            EXPECT_EQ(0, header->pickConstraint);
            EXPECT_EQ(0, header->selection.mIndex);
            EXPECT_EQ(0, header->selection.oIndex);
            EXPECT_EQ(0, header->selection.flagConstraint);
        }
    }
    EXPECT_EQ(liveBefore, PDGetLiveObjectCount());
}

// Reads the order value of four records after the build. The cases separate truncation from other
// conversions: rounding would turn 10.9 into 11, and rounding down would turn -0.5 into -1.
TEST(CupsModel, OrderIsTruncatedTowardZero)
{
    PPDHolder ppd = OpenFixturePPD("mapping.ppd");
    ASSERT_TRUE(ppd);
    ScopedCF<CFArrayRef> keys(MakeKeyList({"PageSize", "MediaType", "InputSlot", "Resolution"}));
    CPPDInformation model;
    ASSERT_EQ(0, model.InitMember_CUPS(ppd.get(), keys.Get(), NULL));

    // The last row needs a limit applied before the conversion, since in C++ converting a floating
    // value outside the int range to int is undefined; the model must give INT_MAX for it.
    static const struct {
        const char* key;
        int order;
    } kCases[] = {
        {"PageSize", 10},        // 10
        {"MediaType", 10},       // 10.9
        {"InputSlot", 0},        // -0.5
        {"Resolution", INT_MAX}, // 1e40, beyond the int range
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.key);
        pst_UIHeader header = HeaderOf(model, c.key);
        ASSERT_NE(nullptr, header);
        EXPECT_EQ(c.order, header->order) << "got " << header->order << ", expected " << c.order;
    }
}

// Feeds eight entries, of which three are usable, and expects positions 0 to 2 without gaps. An
// unusable entry is skipped and does not fail the build, which still returns 0.
TEST(CupsModel, KeysThePPDLacksAreLeftOutAndLaterKeysMoveUp)
{
    PPDHolder ppd = OpenFixturePPD("mapping.ppd");
    ASSERT_TRUE(ppd);
    std::string tooLong(64, 'K'); // does not fit a 64-byte keyword buffer with its NUL
    // The type callbacks make the array retain what is appended, so the strings stay alive after
    // each loop pass drops its own reference.
    ScopedCF<CFMutableArrayRef> keys(CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks));
    for (const char* key : {"NoSuchKey", "PageSize", "PaperDimension", "", "MediaType", tooLong.c_str()}) {
        ScopedCF<CFStringRef> string(MakeString(key));
        CFArrayAppendValue(keys.Get(), string.Get());
    }
    // A CFNumber in a list of strings: the builder has to check the type of an entry before
    // reading it as a string, and go on to the entry after it.
    int notAString = 7;
    ScopedCF<CFNumberRef> number(CFNumberCreate(kCFAllocatorDefault, kCFNumberIntType, &notAString));
    CFArrayAppendValue(keys.Get(), number.Get());
    // Kept in a variable of its own so that the pointer can be compared with what the model
    // returns. Being last, it also shows that the build continues past the number.
    ScopedCF<CFStringRef> collate(MakeString("Collate"));
    CFArrayAppendValue(keys.Get(), collate.Get());

    CPPDInformation model;
    ASSERT_EQ(0, model.InitMember_CUPS(ppd.get(), keys.Get(), NULL));
    EXPECT_EQ((std::vector<std::string>{"PageSize", "MediaType", "Collate"}), ModelKeys(model));
    // Compares pointers, not text. Collate is the eighth entry of the list, index 7, and moves up
    // to position 2 once the five unusable entries before it are dropped.
    EXPECT_EQ(collate.Get(), model.GetKeyAtIndex(2)) << "the key list's own string object";
    EXPECT_EQ(nullptr, HeaderOf(model, "NoSuchKey"));
    EXPECT_EQ(nullptr, HeaderOf(model, "PaperDimension"));
    // With three keys, 3 is the first index past the end. That index and a negative one must
    // return null without reading outside the key positions.
    EXPECT_EQ(nullptr, model.GetKeyAtIndex(3));
    EXPECT_EQ(nullptr, model.GetKeyAtIndex(-1));
    EXPECT_EQ(nullptr, model.GetUIHeader(NULL));
}

// The key list decides the positions and the keyword decides the record, so a repeated key adds a
// position that leads to the record already there.
TEST(CupsModel, KeyNamedTwiceHasTwoPositionsAndOneRecord)
{
    long liveBefore = PDGetLiveObjectCount();
    PPDHolder ppd = OpenFixturePPD("mapping.ppd");
    ASSERT_TRUE(ppd);
    {
        ScopedCF<CFArrayRef> keys(MakeKeyList({"MediaType", "PageSize", "MediaType"}));
        // Built on the heap so that the destructor runs at a chosen point, while the key list and
        // the PPD still exist.
        CPPDInformation* model = new CPPDInformation();
        ASSERT_EQ(0, model->InitMember_CUPS(ppd.get(), keys.Get(), NULL));
        EXPECT_EQ((std::vector<std::string>{"MediaType", "PageSize", "MediaType"}), ModelKeys(*model));
        // Equal pointers prove that positions 0 and 2 share one record; two separate records with
        // equal contents would fail here.
        EXPECT_EQ(model->GetUIHeader(model->GetKeyAtIndex(0)), model->GetUIHeader(model->GetKeyAtIndex(2)));
        // Needed beside the check above, which would also pass if both lookups returned null.
        EXPECT_NE(nullptr, model->GetUIHeader(model->GetKeyAtIndex(0)));
        delete model; // frees the shared record once (a second free would trip the sanitizers)
    }
    EXPECT_EQ(liveBefore, PDGetLiveObjectCount());
}

TEST(CupsModel, KeyListInOtherLetterCaseIsFoundByLibcups)
{
    // libcups finds options regardless of letter case, so "pagesize" reaches
    // the PageSize option; the record carries the PPD's own keyword while the
    // model's lookups stay exact and use the key list's spelling.
    PPDHolder ppd = OpenFixturePPD("mapping.ppd");
    ASSERT_TRUE(ppd);
    ScopedCF<CFArrayRef> keys(MakeKeyList({"pagesize"}));
    CPPDInformation model;
    ASSERT_EQ(0, model.InitMember_CUPS(ppd.get(), keys.Get(), NULL));
    EXPECT_EQ((std::vector<std::string>{"pagesize"}), ModelKeys(model));
    pst_UIHeader header = HeaderOf(model, "pagesize");
    ASSERT_NE(nullptr, header);
    EXPECT_EQ("PageSize", Text(header->ui_key));
    EXPECT_EQ(nullptr, HeaderOf(model, "PageSize"));
}

// The search returns the position of a choice within its key's record, or -1 when the key or the
// choice is not found. Both strings must match in letter case, unlike the option search of
// libcups.
TEST(CupsModel, FindPPDKeyPairsMatchComparesExactly)
{
    PPDHolder ppd = OpenFixturePPD("mapping.ppd");
    ASSERT_TRUE(ppd);
    ScopedCF<CFArrayRef> keys(MakeKeyList({"MediaType", "Collate"}));
    CPPDInformation model;
    ASSERT_EQ(0, model.InitMember_CUPS(ppd.get(), keys.Get(), NULL));

    // Plain stands at positions 0 and 2 of MediaType, and the first one wins, so the duplicate at
    // 2 cannot be reached by its keyword. Collate's False comes after True, which gives 1.
    static const struct {
        const char* key;
        const char* choice;
        SInt32 index;
    } kCases[] = {
        {"MediaType", "Plain", 0},                              // first of two equal keywords
        {"MediaType", "Glossy", 1}, {"MediaType", "plain", -1}, // letter case differs
        {"MediaType", "Matte", -1},                             // no such choice
        {"NoSuchKey", "Plain", -1},                             // key not in the model
        {"mediatype", "Plain", -1},                             // key lookup is exact too
        {"Collate", "False", 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.choice);
        ScopedCF<CFStringRef> key(MakeString(c.key));
        ScopedCF<CFStringRef> choice(MakeString(c.choice));
        SInt32 got = model.FindPPDKeyPairsMatch(key.Get(), choice.Get());
        EXPECT_EQ(c.index, got) << "got " << got << ", expected " << c.index;
    }
    // The key is one the model has, so the -1 below comes from the null choice and not from a
    // failed key lookup.
    ScopedCF<CFStringRef> mediaType(MakeString("MediaType"));
    EXPECT_EQ(-1, model.FindPPDKeyPairsMatch(mediaType.Get(), NULL));
}

// Calls the encoding lookup directly on a model that was never built, changing the PPD's encoding
// field for each row. Names outside the table fall back to MacRoman, while a null field means
// UTF-8.
TEST(CupsModel, EncodingFollowsLanguageEncodingTable)
{
    PPDHolder ppd = OpenFixturePPD("mapping.ppd");
    ASSERT_TRUE(ppd);
    // libcups reports "UTF-8" for every PPD that declares an encoding, so the
    // other rows are reached by setting the field.
    EXPECT_STREQ("UTF-8", ppd->lang_encoding);

    static const struct {
        const char* language;
        CFStringEncoding encoding;
    } kCases[] = {
        {"ISOLatin1", kCFStringEncodingISOLatin1},
        {"isolatin1", kCFStringEncodingMacRoman}, // compared case-sensitively
        {"WindowsANSI", kCFStringEncodingWindowsLatin1},
        {"JIS83-RKSJ", kCFStringEncodingMacJapanese},
        {"UTF-8", kCFStringEncodingUTF8},
        {"UTF8", kCFStringEncodingUTF8},
        {"utf-8", kCFStringEncodingMacRoman},
        {"ISOLatin2", kCFStringEncodingMacRoman},
        {"", kCFStringEncodingMacRoman},
        {NULL, kCFStringEncodingUTF8}, // libcups read the file as Latin-1 and converted it
    };
    // Saved because the loop points the field at string literals. The PPD's own string has to be
    // back before the PPD is closed, since libcups would otherwise free a literal.
    char* original = ppd->lang_encoding;
    ModelProbe model;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.language != NULL ? c.language : "(none)");
        ppd->lang_encoding = const_cast<char*>(c.language);
        // A start value that none of the expected encodings has, so a call that writes nothing
        // fails the comparison instead of passing on an old result.
        CFStringEncoding got = 0xdeadbeef;
        model.GetCFStringEncodingFromPPD(ppd.get(), &got);
        // EXPECT and not ASSERT: a failed row must not leave the test here, or the saved encoding
        // string would not be put back.
        EXPECT_EQ(c.encoding, got) << "got 0x" << std::hex << got << ", expected 0x" << c.encoding;
    }
    // The last row left the field null, so it is restored before the PPD is used again below.
    ppd->lang_encoding = original;

    CFStringEncoding noPPD = 0xdeadbeef;
    // No PPD at all still writes a result, MacRoman, and so differs from a PPD whose encoding
    // field is null, which gives UTF-8.
    model.GetCFStringEncodingFromPPD(NULL, &noPPD);
    EXPECT_EQ(kCFStringEncodingMacRoman, noPPD);
    model.GetCFStringEncodingFromPPD(ppd.get(), NULL); // nothing to write to: no crash
}

// Checks the whole path from file bytes to record titles for two source encodings. libcups hands
// over UTF-8 in both cases, so the model must decode as UTF-8 and not by the encoding the file was
// written in.
TEST(CupsModel, TitlesOfRealFilesReadCorrectly)
{
    // The expected titles are UTF-8 bytes. The first is split into two literals because a hex
    // escape takes all hex digits that follow: without the split, the d of the next part would be
    // read as part of the escape.
    static const struct {
        const char* fixture;
        const char* key;
        const char* title;
        const char* secondChoiceTitle;
    } kCases[] = {
        // No LanguageEncoding: Latin-1 byte E9, converted by libcups.
        {"latin1-noencoding.ppd", "MediaType",
         "M\xc3\xa9"
         "dia",
         "Papier glac\xc3\xa9"},
        // JIS83-RKSJ: Shift-JIS bytes, converted by libcups.
        {"shiftjis.ppd", "MediaType", "\xe7\x94\xa8\xe7\xb4\x99\xe3\x81\xae\xe7\xa8\xae\xe9\xa1\x9e",
         "\xe5\x85\x89\xe6\xb2\xa2\xe7\xb4\x99"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.fixture);
        PPDHolder ppd = OpenFixturePPD(c.fixture);
        ASSERT_TRUE(ppd);
        ScopedCF<CFArrayRef> keys(MakeKeyList({c.key}));
        CPPDInformation model;
        ASSERT_EQ(0, model.InitMember_CUPS(ppd.get(), keys.Get(), NULL));
        // Checked before the titles, so that a wrong title can be told apart from a wrong choice
        // of encoding.
        EXPECT_EQ(kCFStringEncodingUTF8, model.GetPPDEncodings());
        pst_UIHeader header = HeaderOf(model, c.key);
        ASSERT_NE(nullptr, header);
        // Stops the test unless there are exactly two choices, because the last check reads the
        // choice at index 1.
        ASSERT_EQ(2, header->numOption);
        EXPECT_EQ(c.title, Text(header->ui_string));
        EXPECT_EQ(c.secondChoiceTitle, Text(header->option[1].option_string));
    }
}

// A missing PPD or key list is not an error: the build returns 0 and the model answers like one
// that was never built.
TEST(CupsModel, BuilderWithoutInputsLeavesModelEmpty)
{
    long liveBefore = PDGetLiveObjectCount();
    PPDHolder ppd = OpenFixturePPD("mapping.ppd");
    ASSERT_TRUE(ppd);
    {
        ScopedCF<CFArrayRef> keys(MakeKeyList({"PageSize"}));
        CPPDInformation noPPD;
        EXPECT_EQ(0, noPPD.InitMember_CUPS(NULL, keys.Get(), NULL));
        CPPDInformation noKeys;
        EXPECT_EQ(0, noKeys.InitMember_CUPS(ppd.get(), NULL, NULL));
        CPPDInformation neverBuilt;
        // All three models go through the same lookups. Each must report no keys, return null or
        // -1, and find no conflict, without needing a record to exist.
        for (CPPDInformation* model : {&noPPD, &noKeys, &neverBuilt}) {
            EXPECT_EQ(0, model->GetMatchPPDKeyNum());
            EXPECT_EQ(nullptr, model->GetKeyAtIndex(0));
            EXPECT_EQ(nullptr, HeaderOf(*model, "PageSize"));
            ScopedCF<CFStringRef> key(MakeString("PageSize"));
            ScopedCF<CFStringRef> choice(MakeString("Letter"));
            EXPECT_EQ(-1, model->FindPPDKeyPairsMatch(key.Get(), choice.Get()));
            EXPECT_FALSE(model->IsPPDConflicted());
        }
        // The encoding of a model before any build is MacRoman, the same fallback the encoding
        // lookup uses for a null PPD.
        EXPECT_EQ(kCFStringEncodingMacRoman, neverBuilt.GetPPDEncodings());
    }
    EXPECT_EQ(liveBefore, PDGetLiveObjectCount());
}

// A model can be built once. A further call with valid inputs returns paramErr and must leave the
// first build's keys in place.
TEST(CupsModel, SecondBuildIsRefusedAndChangesNothing)
{
    PPDHolder ppd = OpenFixturePPD("mapping.ppd");
    ASSERT_TRUE(ppd);
    ScopedCF<CFArrayRef> first(MakeKeyList({"PageSize"}));
    // Shares no key with the first list, so a second build that replaced or added keys would show
    // up in the comparison below.
    ScopedCF<CFArrayRef> second(MakeKeyList({"MediaType", "Collate"}));
    CPPDInformation model;
    ASSERT_EQ(0, model.InitMember_CUPS(ppd.get(), first.Get(), NULL));
    EXPECT_EQ(paramErr, model.InitMember_CUPS(ppd.get(), second.Get(), NULL));
    EXPECT_EQ((std::vector<std::string>{"PageSize"}), ModelKeys(model));
}

// libcups marks its PPD interface deprecated; this test marks and evaluates the PPD itself.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
TEST(CupsModel, DestructionLeavesTheSessionPPDOpenAndUsable)
{
    // The count is compared again after the model, the key list and the page format are gone but
    // while the PPD is still open, so the PPD's being open must not affect it.
    long liveBefore = PDGetLiveObjectCount();
    PPDHolder ppd = OpenFixturePPD("conflicts.ppd");
    ASSERT_TRUE(ppd);
    {
        ScopedCF<CFArrayRef> keys(MakeKeyList({"PageSize", "KeyA", "KeyB"}));
        // Names A4, the same choice that is expected to be marked after the delete: the mark is in
        // the PPD and must outlive the model.
        TicketHolder pageFormat(MakePageFormat({"A4", NULL, {}, true}));
        CPPDInformation* model = new CPPDInformation();
        ASSERT_EQ(0, model->InitMember_CUPS(ppd.get(), keys.Get(), pageFormat.ref));
        EXPECT_EQ(3, model->GetMatchPPDKeyNum());
        delete model;
    }
    EXPECT_EQ(liveBefore, PDGetLiveObjectCount());

    // The PPD still answers, marks and evaluates after the model is gone.
    EXPECT_EQ("A4", MarkedChoice(ppd.get(), "PageSize"));
    // Makes sure the option can still be found before it is marked, so a failure here points to
    // the PPD's option lookup and not to the marking.
    ASSERT_NE(nullptr, ppdFindOption(ppd.get(), "KeyA"));
    ppdMarkOption(ppd.get(), "KeyA", "a2");
    EXPECT_EQ("a2", MarkedChoice(ppd.get(), "KeyA"));
    // Makes libcups evaluate the constraints over the current marks; with KeyA at a2 and PageSize
    // at A4 it must count no conflict.
    EXPECT_EQ(0, ppdConflicts(ppd.get()));
}
#pragma GCC diagnostic pop

// ---- Installed options -------------------------------------------------------

// Which choices are disabled for a set of installed-option marks.
struct InstallableCase {
    const char* name;
    // Passed on to the fixture opener. False leaves the installable options unmarked, so the model
    // has to work from their defaults.
    bool markDefaults;
    std::map<std::string, std::string> installed; // marked after the defaults
    // The full expected list: a choice that is not named here must stay enabled, so a choice
    // disabled by mistake fails as well as one that was missed.
    std::vector<std::string> duplexDisabled;
    std::vector<std::string> inputSlotDisabled;
};

// libcups marks its PPD interface deprecated; this test marks the installed options itself.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
TEST(CupsInstallable, ChoicesRuledOutByInstalledOptions)
{
    // Option1 decides between the Duplex choices: at False the two duplex modes go, at True None
    // goes. Option2 at False disables Envelope. With both True, each Duplex choice is ruled out by
    // one of the two, while Envelope becomes available.
    static const InstallableCase kCases[] = {
        {"defaults marked", true, {}, {"DuplexNoTumble", "DuplexTumble"}, {"Envelope"}},
        {"duplex unit installed", true, {{"Option1", "True"}}, {"None"}, {"Envelope"}},
        // Option2 True rules out every Duplex choice but None through the
        // constraint that names no Duplex choice; None goes with Option1 True.
        {"both installed",
         true,
         {{"Option1", "True"}, {"Option2", "True"}},
         {"None", "DuplexNoTumble", "DuplexTumble"},
         {}},
        // Nothing marked: each installable option is taken at its default.
        {"nothing marked", false, {}, {"DuplexNoTumble", "DuplexTumble"}, {"Envelope"}},
        // Only Option2 marked; Option1 falls back to its default False.
        {"one marked, one default", false, {{"Option2", "True"}}, {"DuplexNoTumble", "DuplexTumble"}, {}},
    };
    for (const InstallableCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // Opened anew for each case because marks stay in the PPD; a shared one would carry
        // Option1 or Option2 from one row into the next.
        PPDHolder ppd = OpenFixturePPD("installable.ppd", c.markDefaults);
        ASSERT_TRUE(ppd);
        for (const auto& entry : c.installed)
            ppdMarkOption(ppd.get(), entry.first.c_str(), entry.second.c_str());

        // Option1 and Option2 are not in the list, so their state has to be read from the PPD and
        // not from records of the model.
        ScopedCF<CFArrayRef> keys(MakeKeyList({"Duplex", "InputSlot", "MediaType"}));
        CPPDInformation model;
        // Has to follow the marking above: the disabled flags read below are set during this
        // build.
        ASSERT_EQ(0, model.InitMember_CUPS(ppd.get(), keys.Get(), NULL));
        EXPECT_EQ(c.duplexDisabled, DisabledChoices(HeaderOf(model, "Duplex")));
        EXPECT_EQ(c.inputSlotDisabled, DisabledChoices(HeaderOf(model, "InputSlot")));
        // MediaType Transparency is constrained only against Duplex, an ordinary option.
        EXPECT_TRUE(DisabledChoices(HeaderOf(model, "MediaType")).empty());
    }
}
#pragma GCC diagnostic pop

// The fixture guards against two mistakes. Comparing only the start of the group name would
// disable Duplex choices, and searching subgroups as well would disable InputSlot choices; both
// lists must stay empty.
TEST(CupsInstallable, OnlyTheTopLevelGroupOfThatExactNameCounts)
{
    PPDHolder ppd = OpenFixturePPD("installable-names.ppd");
    ASSERT_TRUE(ppd);
    ScopedCF<CFArrayRef> keys(MakeKeyList({"Duplex", "InputSlot"}));
    CPPDInformation model;
    ASSERT_EQ(0, model.InitMember_CUPS(ppd.get(), keys.Get(), NULL));
    EXPECT_TRUE(DisabledChoices(HeaderOf(model, "Duplex")).empty()) << "group InstallableOptionsExtra";
    EXPECT_TRUE(DisabledChoices(HeaderOf(model, "InputSlot")).empty()) << "subgroup InstallableOptions";
}

// The group search that the model, the compiled-PPD library and the host share.
TEST(CupsInstallable, SharedGroupSearchFindsOnlyTheTopLevelGroupOfThatName)
{
    PPDHolder installable = OpenFixturePPD("installable.ppd");
    PPDHolder prefixedOrNested = OpenFixturePPD("installable-names.ppd");
    // Both files are required up front, since the checks below read through the first and expect a
    // null result from the second.
    ASSERT_TRUE(installable && prefixedOrNested);

    ppd_group_t* group = FindPPDInstallableGroup(installable.get());
    ASSERT_NE(group, nullptr);
    EXPECT_STREQ(group->name, "InstallableOptions");
    // Guards the read of the first option on the next line.
    ASSERT_GT(group->num_options, 0);
    EXPECT_STREQ(group->options[0].keyword, "Option1");
    // The search accepts a const PPD too and must return the very same group, which the pointer
    // comparison below checks.
    const ppd_file_t* readOnly = installable.get();
    EXPECT_EQ(FindPPDInstallableGroup(readOnly), group);

    EXPECT_EQ(FindPPDInstallableGroup(prefixedOrNested.get()), nullptr)
        << "InstallableOptionsExtra and a subgroup named InstallableOptions";
    // The casts give the null pointer a type, so that the mutable and the const form of the search
    // are each called; a bare nullptr would not tell which one is meant.
    EXPECT_EQ(FindPPDInstallableGroup(static_cast<ppd_file_t*>(nullptr)), nullptr);
    EXPECT_EQ(FindPPDInstallableGroup(static_cast<const ppd_file_t*>(nullptr)), nullptr);
}

// Which systems the CUPS path serves, by the rule the pane and the host share:
// the packed version's hexadecimal digits read as a decimal number, above 1029.
TEST(CupsSystemVersion, HexDigitsReadAsDecimalAbove1029ReadThroughCups)
{
    // The value cannot be compared with 1029 directly: 0x1028 is 4136 as a number and would pass.
    // Its hex text "1028" read as decimal is 1028, which is not above 1029. Reading stops at the
    // first letter, so 0x103A gives 103.
    static const struct {
        SInt32 packedVersion;
        bool cups;
    } kCases[] = {
        {0x1028, false}, {0x1029, false},                             // 10.2.9, the last system without CUPS
        {0x1030, true},                                               // 10.3.0, the first with it
        {0x1039, true},  {0x1048, true},  {0x1100, true}, {0, false}, // a version Gestalt could not give
        {0x103A, false},                                              // "103a" reads as 103
        {0x10A0, false},                                              // "10a0" reads as 10
        {-1, false},                                                  // "ffffffff" reads as 0
    };
    for (const auto& c : kCases) {
        // Printed in hex so that the trace shows the digits the rule reads; -1 appears as
        // ffffffff.
        SCOPED_TRACE(testing::Message() << "packed version 0x" << std::hex << c.packedVersion);
        bool cups = IsPPDReadThroughCups(c.packedVersion);
        EXPECT_EQ(cups, c.cups) << "got " << cups << ", expected " << c.cups;
    }
}

// Asks the installable-option test about single choices without building a model, so it depends on
// the PPD alone. Both installable options count as being at their defaults.
TEST(CupsInstallable, TestAnswersPerChoice)
{
    PPDHolder ppd = OpenFixturePPD("installable.ppd");
    ASSERT_TRUE(ppd);
    ModelProbe model;
    // Option1 at False rules out the two duplex modes, and Option2 at False rules out Envelope.
    // None would need Option1 at True. Transparency is constrained against an ordinary option,
    // which this test must ignore.
    static const struct {
        const char* option;
        const char* choice;
        bool ruledOut;
    } kCases[] = {
        {"Duplex", "DuplexNoTumble", true},  {"Duplex", "DuplexTumble", true}, // named second by its constraint
        {"Duplex", "None", false}, // constraint names Option1's other choice
        {"InputSlot", "Envelope", true},     {"MediaType", "Transparency", false},
        {"duplex", "DuplexNoTumble", false}, // option keywords compare exactly
        {"NoSuchOption", "x", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.choice);
        bool got = model.IsPPDChoiceConflictedWithInstallableOption(ppd.get(), c.option, c.choice);
        EXPECT_EQ(c.ruledOut, got) << "got " << got << ", expected " << c.ruledOut;
    }
    // A null PPD, option or choice counts as not ruled out. The other two arguments name a pair
    // that is ruled out in the table, so false can come only from the null.
    EXPECT_FALSE(model.IsPPDChoiceConflictedWithInstallableOption(NULL, "Duplex", "DuplexNoTumble"));
    EXPECT_FALSE(model.IsPPDChoiceConflictedWithInstallableOption(ppd.get(), NULL, "DuplexNoTumble"));
    EXPECT_FALSE(model.IsPPDChoiceConflictedWithInstallableOption(ppd.get(), "Duplex", NULL));
}

} // namespace
