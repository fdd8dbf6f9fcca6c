// Helpers for the option model tests: fixture PPDs opened with libcups, key
// lists, tickets as a print session holds them, and a subclass that reaches
// the model's protected operations.  CF references are held in the host's
// ScopedCF.
#ifndef MODEL_TEST_HELPERS_H
#define MODEL_TEST_HELPERS_H

#include "CPPDInformation.h"
#include "ScopedCF.h"

#include <PlatformDriving/PlatformDriving.h>
#include <cups/ppd.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace modeltest
{

// The option model with its protected operations opened for tests.
class ModelProbe : public CPPDInformation
{
  public:
    using CPPDInformation::ChkUIConstraint;
    using CPPDInformation::GetCFStringEncodingFromPPD;
    using CPPDInformation::IsPPDChoiceConflictedWithInstallableOption;
    using CPPDInformation::SetPageSizeSelection;
};

// Returns the path of a fixture of tests/fixtures/model.
inline std::string FixturePath(const std::string& name)
{
    return std::string(PANE_FIXTURES_DIR) + "/model/" + name;
}

// libcups marks its PPD interface deprecated; the helpers that call it are
// the only code here that silences the warning.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

// Closes a libcups PPD.
struct PPDCloser {
    void operator()(ppd_file_t* ppd) const
    {
        ppdClose(ppd);
    }
};
typedef std::unique_ptr<ppd_file_t, PPDCloser> PPDHolder;

// Opens a fixture PPD with libcups; with markDefaults its defaults are marked
// as a print session does.  NULL (and a test failure) when it cannot be read.
inline PPDHolder OpenFixturePPD(const std::string& name, bool markDefaults = true)
{
    std::string path = FixturePath(name);
    ppd_file_t* ppd = ppdOpenFile(path.c_str());
    if (ppd == NULL) {
        int line = 0;
        ppd_status_t status = ppdLastError(&line);
        ADD_FAILURE() << "cannot open " << path << ": " << ppdErrorString(status) << " at line " << line;
        return PPDHolder();
    }
    if (markDefaults)
        ppdMarkDefaults(ppd);
    return PPDHolder(ppd);
}

// Returns the keyword of the marked choice of option, or "" when none.
inline std::string MarkedChoice(ppd_file_t* ppd, const char* option)
{
    ppd_choice_t* choice = ppdFindMarkedChoice(ppd, option);
    return choice != NULL ? choice->choice : "";
}

#pragma GCC diagnostic pop

// Makes a new CFString from UTF-8 text.
inline CFStringRef MakeString(const char* utf8)
{
    return CFStringCreateWithCString(kCFAllocatorDefault, utf8, kCFStringEncodingUTF8);
}

// Returns the UTF-8 text of a CFString; "<null>" for NULL.
inline std::string Text(CFStringRef string)
{
    if (string == NULL)
        return "<null>";
    std::vector<char> buffer(4 * CFStringGetLength(string) + 1);
    if (!CFStringGetCString(string, buffer.data(), (CFIndex)buffer.size(), kCFStringEncodingUTF8))
        return "<unconvertible>";
    return std::string(buffer.data());
}

// Makes a new array of the given keys (UTF-8 texts).
inline CFArrayRef MakeKeyList(const std::vector<std::string>& keys)
{
    CFMutableArrayRef array = CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
    for (const std::string& key : keys) {
        CFStringRef string = MakeString(key.c_str());
        CFArrayAppendValue(array, string);
        CFRelease(string);
    }
    return array;
}

// Returns the model's keys in model order as UTF-8 texts.
inline std::vector<std::string> ModelKeys(CPPDInformation& model)
{
    std::vector<std::string> keys;
    for (int i = 0; i < model.GetMatchPPDKeyNum(); i++)
        keys.push_back(Text(model.GetKeyAtIndex(i)));
    return keys;
}

// Returns the record of key (UTF-8 text), or NULL.
inline pst_UIHeader HeaderOf(CPPDInformation& model, const char* key)
{
    ScopedCF<CFStringRef> name(MakeString(key));
    return model.GetUIHeader(name.Get());
}

// Returns the choice keywords of a record.
inline std::vector<std::string> ChoiceKeys(pst_UIHeader header)
{
    std::vector<std::string> keys;
    for (int j = 0; header != NULL && j < header->numOption; j++)
        keys.push_back(Text(header->option[j].option_key));
    return keys;
}

// Returns the choice keywords of a record whose isConflict is set.
inline std::vector<std::string> DisabledChoices(pst_UIHeader header)
{
    std::vector<std::string> keys;
    for (int j = 0; header != NULL && j < header->numOption; j++)
        if (header->option[j].isConflict)
            keys.push_back(Text(header->option[j].option_key));
    return keys;
}

// The paper a page format carries, as the printing system stores it.
struct PaperSpec {
    const char* ppdPaperName; // com.apple.print.PaperInfo.ppd.PMPaperName, or NULL
    const char* paperName;    // com.apple.print.PaperInfo.PMPaperName, or NULL
    std::vector<double> rect; // top, left, bottom, right of the unadjusted page; empty for none
    bool withPaperInfo;       // false: the page format holds no paper info ticket
};

// Makes a page format ticket holding a paper info ticket for paper.
inline PMTicketRef MakePageFormat(const PaperSpec& paper)
{
    PMTicketRef pageFormat = NULL;
    EXPECT_EQ(0, PMTicketCreate(kCFAllocatorDefault, kPMPageFormatTicketType, &pageFormat));
    if (pageFormat == NULL || !paper.withPaperInfo)
        return pageFormat;

    PMTicketRef paperInfo = NULL;
    EXPECT_EQ(0, PMTicketCreate(kCFAllocatorDefault, kPMPaperInfoTicketType, &paperInfo));
    if (paper.ppdPaperName != NULL) {
        ScopedCF<CFStringRef> name(MakeString(paper.ppdPaperName));
        EXPECT_EQ(0, PMTicketSetCFString(paperInfo, CFSTR("test"), kPMPPDNameKey, name.Get(), false));
    }
    if (paper.paperName != NULL) {
        ScopedCF<CFStringRef> name(MakeString(paper.paperName));
        EXPECT_EQ(0, PMTicketSetCFString(paperInfo, CFSTR("test"), kPMPaperNameKey, name.Get(), false));
    }
    if (!paper.rect.empty()) {
        ScopedCF<CFMutableArrayRef> rect(CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks));
        for (double edge : paper.rect) {
            ScopedCF<CFNumberRef> number(CFNumberCreate(kCFAllocatorDefault, kCFNumberDoubleType, &edge));
            CFArrayAppendValue(rect.Get(), number.Get());
        }
        EXPECT_EQ(0, PMTicketSetCFArray(paperInfo, CFSTR("test"), kPMUnadjustedPageRectKey, rect.Get(), false));
    }
    EXPECT_EQ(0, PMTicketSetTicket(pageFormat, kPMPaperInfoTicket, paperInfo, 0));
    PMRelease((CFTypeRef)paperInfo);
    return pageFormat;
}

// Makes a printer information ticket naming a PPD file and, when given, the
// installed options (main keyword -> choice keyword).
inline PMTicketRef MakePrinterInfo(const std::string& ppdPath,
                                   const std::map<std::string, std::string>* installed = NULL)
{
    PMTicketRef printerInfo = NULL;
    EXPECT_EQ(0, PMTicketCreate(kCFAllocatorDefault, kPMPrinterInfoTicketType, &printerInfo));
    if (printerInfo == NULL)
        return NULL;
    ScopedCF<CFStringRef> path(MakeString(ppdPath.c_str()));
    EXPECT_EQ(0, PMTicketSetCFString(printerInfo, CFSTR("test"), kPMPrinterPPDPathKey, path.Get(), false));
    if (installed != NULL) {
        ScopedCF<CFMutableDictionaryRef> options(CFDictionaryCreateMutable(
            kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
        for (const auto& entry : *installed) {
            ScopedCF<CFStringRef> key(MakeString(entry.first.c_str()));
            ScopedCF<CFStringRef> value(MakeString(entry.second.c_str()));
            CFDictionarySetValue(options.Get(), key.Get(), value.Get());
        }
        EXPECT_EQ(0, PMTicketSetCFDictionary(printerInfo, CFSTR("test"), kPMInstalledOptionsKey, options.Get(), false));
    }
    return printerInfo;
}

// Owns a ticket and releases it.
struct TicketHolder {
    explicit TicketHolder(PMTicketRef ticket = NULL) : ref(ticket) {}
    ~TicketHolder()
    {
        if (ref != NULL)
            PMRelease((CFTypeRef)ref);
    }
    TicketHolder(const TicketHolder&) = delete;
    TicketHolder& operator=(const TicketHolder&) = delete;
    PMTicketRef ref;
};

// A test that starts in the US region, puts it back, and checks that it
// leaves no CF object and no compiled PPD behind.
class RegionAndLeakTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        PDSetRegionCode(verUS);
        m_liveBefore = PDGetLiveObjectCount();
        m_openBefore = PDGetOpenCompiledPPDCount();
    }
    void TearDown() override
    {
        PDSetRegionCode(verUS);
        EXPECT_EQ(m_openBefore, PDGetOpenCompiledPPDCount()) << "compiled PPDs left open";
        EXPECT_EQ(m_liveBefore, PDGetLiveObjectCount()) << "CF objects left alive";
    }

    long m_liveBefore = 0;
    long m_openBefore = 0;
};

} // namespace modeltest

#endif
