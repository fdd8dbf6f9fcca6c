// The compiled-PPD library on a libcups record the host lends it: the record
// is compiled instead of the file while the file is unchanged, the host's
// marks and the library's tables stay apart both ways, the record stays the
// host's to close, and loans are refused or ended as the driving surface says.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include "CompiledPPDSupport.h"

#include <PlatformDriving/PlatformDriving.h>

#include <cstdio>
#include <cstdlib>
#include <cups/ppd.h>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// A text of what ppdOpenCompiledPPDFromTicket answers for path, after
// setInstallableOptions with installed (none when NULL); empty when it fails.
std::string CompiledView(const std::string& path, CFDictionaryRef installed = nullptr)
{
    OpenCompiledPPD compiled(path);
    if (compiled.status != noErr)
        return std::string();
    std::string view = DescribeCompiledPPD(compiled.context);
    if (installed != nullptr) {
        PMTicketRef ticket = CreatePrinterInfoTicket(path, installed);
        if (setInstallableOptions(compiled.context, ticket) != noErr)
            view += "setInstallableOptions failed\n";
        PMRelease(ticket);
        view += "after installing\n" + DescribeCompiledPPD(compiled.context);
    }
    return view;
}

// Calls visit on every user-interface option of ppd, subgroups included.
template <typename Visit> void ForEachOption(ppd_file_t* ppd, Visit visit)
{
    for (int g = 0; g < ppd->num_groups; ++g) {
        ppd_group_t& group = ppd->groups[g];
        for (int o = 0; o < group.num_options; ++o)
            visit(group.options[o]);
        for (int s = 0; s < group.num_subgroups; ++s)
            for (int o = 0; o < group.subgroups[s].num_options; ++o)
                visit(group.subgroups[s].options[o]);
    }
}

// The marked choice of every option of ppd ("" for none) and libcups's
// conflict count.
std::map<std::string, std::string> MarksOf(ppd_file_t* ppd)
{
    std::map<std::string, std::string> marks;
    ForEachOption(ppd, [&](ppd_option_t& option) {
        ppd_choice_t* marked = ppdFindMarkedChoice(ppd, option.keyword);
        marks[option.keyword] = marked != nullptr ? marked->choice : "";
    });
    marks["(conflicts)"] = std::to_string(ppdConflicts(ppd));
    return marks;
}

// An installed-options dictionary from pairs of C strings.
CFDictionaryRef CreateInstalled(std::initializer_list<std::pair<const char*, const char*>> pairs)
{
    CFMutableDictionaryRef installed = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                 &kCFTypeDictionaryValueCallBacks);
    for (const auto& pair : pairs) {
        CFStringRef key = CFStringCreateWithCString(kCFAllocatorDefault, pair.first, kCFStringEncodingUTF8);
        CFStringRef value = CFStringCreateWithCString(kCFAllocatorDefault, pair.second, kCFStringEncodingUTF8);
        CFDictionarySetValue(installed, key, value);
        CFRelease(key);
        CFRelease(value);
    }
    return installed;
}

// Checks that a test leaves no loan, no compiled PPD and no object behind,
// and gives each test a fresh folder for the PPD copies it writes.
class LentPPDTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_lentAtStart = PDGetLentParsedPPDCount();
        m_openAtStart = PDGetOpenCompiledPPDCount();
        m_liveAtStart = PDGetLiveObjectCount();
        char pattern[] = "/tmp/ppdlib-lent-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        m_folder = pattern;
    }
    void TearDown() override
    {
        for (const std::string& file : m_files)
            unlink(file.c_str());
        rmdir(m_folder.c_str());
        EXPECT_EQ(m_lentAtStart, PDGetLentParsedPPDCount()) << "records left lent";
        EXPECT_EQ(m_openAtStart, PDGetOpenCompiledPPDCount()) << "compiled PPDs left open";
        EXPECT_EQ(m_liveAtStart, PDGetLiveObjectCount()) << "objects left alive";
    }
    // Copies a fixture into the test's folder under name; its path.
    std::string CopyFixture(const char* fixture, const std::string& name)
    {
        std::string path = m_folder + "/" + name;
        std::ifstream in(PPDLibFixture(fixture), std::ios::binary);
        std::ofstream out(path, std::ios::binary);
        out << in.rdbuf();
        m_files.push_back(path);
        return path;
    }
    long m_lentAtStart = 0;
    long m_openAtStart = 0;
    long m_liveAtStart = 0;
    std::string m_folder;
    std::vector<std::string> m_files;
};

// The main-key title of key in a compiled opening of path.
std::string CompiledTitle(const std::string& path, const char* key)
{
    OpenCompiledPPD compiled(path);
    Str255 text = {0};
    if (compiled.status != noErr || ppdGetMainAlias(compiled.context, compiled.Main(key), text) != noErr)
        return "(none)";
    return FromPascal(text);
}

// Parses installable.ppd at path and retitles its InputSlot "Lent Paper
// Source" in the record only: a title that shows whether the record or the
// file was compiled.  NULL when it cannot be read.
ppd_file_t* OpenWithOwnTitle(const std::string& path)
{
    ppd_file_t* ppd = ppdOpenFile(path.c_str());
    ppd_option_t* slot = ppd != nullptr ? ppdFindOption(ppd, "InputSlot") : nullptr;
    if (slot == nullptr) {
        if (ppd != nullptr)
            ppdClose(ppd);
        return nullptr;
    }
    snprintf(slot->text, sizeof slot->text, "Lent Paper Source");
    return ppd;
}

TEST_F(LentPPDTest, LentRecordIsCompiledInsteadOfTheFile)
{
    std::string path = CopyFixture("installable.ppd", "installable.ppd");
    ppd_file_t* ppd = OpenWithOwnTitle(path);
    ASSERT_NE(nullptr, ppd);

    EXPECT_EQ("Paper Source", CompiledTitle(path, "InputSlot")) << "nothing lent: the file is parsed";
    ASSERT_EQ(noErr, PDLendParsedPPD(path.c_str(), ppd));
    EXPECT_EQ(m_lentAtStart + 1, PDGetLentParsedPPDCount());
    EXPECT_EQ("Lent Paper Source", CompiledTitle(path, "InputSlot"));
    EXPECT_EQ("Lent Paper Source", CompiledTitle(path, "InputSlot")) << "the loan outlasts an opening";

    ASSERT_EQ(noErr, PDTakeBackParsedPPD(ppd));
    EXPECT_EQ(m_lentAtStart, PDGetLentParsedPPDCount());
    EXPECT_EQ("Paper Source", CompiledTitle(path, "InputSlot")) << "taken back: the file is parsed";
    ppdClose(ppd);
}

// The file a loan was made for must still be the file compiled: a file
// rewritten since, or another file with the same text, is parsed afresh.
TEST_F(LentPPDTest, ChangedOrOtherFileIsParsedAfresh)
{
    std::string path = CopyFixture("installable.ppd", "installable.ppd");
    std::string twin = CopyFixture("installable.ppd", "twin.ppd");
    ppd_file_t* ppd = OpenWithOwnTitle(path);
    ASSERT_NE(nullptr, ppd);
    ASSERT_EQ(noErr, PDLendParsedPPD(path.c_str(), ppd));

    EXPECT_EQ("Paper Source", CompiledTitle(twin, "InputSlot")) << "same text, another file";
    {
        std::ofstream append(path, std::ios::app);
        append << "*% Rewritten after the loan.\n";
    }
    EXPECT_EQ("Paper Source", CompiledTitle(path, "InputSlot")) << "rewritten after the loan";

    // Lending again records the file as it is now.
    ASSERT_EQ(noErr, PDLendParsedPPD(path.c_str(), ppd));
    EXPECT_EQ(m_lentAtStart + 1, PDGetLentParsedPPDCount()) << "one loan per record";
    EXPECT_EQ("Lent Paper Source", CompiledTitle(path, "InputSlot"));
    EXPECT_EQ(noErr, PDTakeBackParsedPPD(ppd));
    ppdClose(ppd);
}

// The host marks its record (defaults, installed options, the user's
// choices): the compiled tables are those of the file as written, before and
// after setInstallableOptions, whatever is marked.
TEST_F(LentPPDTest, HostMarksDoNotReachTheCompiledTables)
{
    const std::string examples = std::string(PANE_SOURCE_DIR) + "/examples/";
    // Every PPD here has an option with a choice besides its default.
    const std::string paths[] = {
        PPDLibFixture("installable.ppd"), PPDLibFixture("options.ppd"), PPDLibFixture("latin1.ppd"),
        PPDLibFixture("sjis.ppd"),        examples + "VelqoLP7200.ppd", examples + "VelqoLP9600.ppd",
        examples + "VelqoLP3100J.ppd",
    };
    CFDictionaryRef installed =
        CreateInstalled({{"VQTray", "True"}, {"VQMemory", "256MB"}, {"VQOptionalTray", "True"}});
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        std::string fromFile = CompiledView(path, installed);
        ASSERT_FALSE(fromFile.empty());

        // The defaults marked, then every option on a choice other than its
        // default.
        ppd_file_t* ppd = ppdOpenFile(path.c_str());
        ASSERT_NE(nullptr, ppd);
        ppdMarkDefaults(ppd);
        int changed = 0;
        ForEachOption(ppd, [&](ppd_option_t& option) {
            for (int c = 0; c < option.num_choices; ++c) {
                if (strcmp(option.defchoice, option.choices[c].choice) != 0) {
                    ppdMarkOption(ppd, option.keyword, option.choices[c].choice);
                    ++changed;
                    return;
                }
            }
        });
        EXPECT_GT(changed, 0) << "the marks differ from the defaults";
        ASSERT_EQ(noErr, PDLendParsedPPD(path.c_str(), ppd));
        std::string fromRecord = CompiledView(path, installed);
        EXPECT_EQ(noErr, PDTakeBackParsedPPD(ppd));
        ppdClose(ppd);
        EXPECT_EQ(fromFile, fromRecord);
    }
    CFRelease(installed);
}

// Opening, installing options on and closing compiled PPDs of a lent record
// leave its marks as the host set them, and leave it open for the host.
TEST_F(LentPPDTest, CompilingLeavesTheRecordAndItsMarksToTheHost)
{
    std::string path = PPDLibFixture("installable.ppd");
    ppd_file_t* ppd = ppdOpenFile(path.c_str());
    ASSERT_NE(nullptr, ppd);
    ppdMarkDefaults(ppd);
    ppdMarkOption(ppd, "InputSlot", "Lower"); // against the lower tray's default
    ppdMarkOption(ppd, "VQQuality", "Best");
    std::map<std::string, std::string> before = MarksOf(ppd);
    EXPECT_EQ("Lower", before["InputSlot"]);

    ASSERT_EQ(noErr, PDLendParsedPPD(path.c_str(), ppd));
    CFDictionaryRef installed = CreateInstalled({{"VQTray", "True"}, {"VQMemory", "256MB"}});
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        PMTicketRef ticket = CreatePrinterInfoTicket(path, installed);
        PPDContext context = nullptr;
        FSSpec spec;
        ASSERT_EQ(noErr, ppdOpenCompiledPPDFromTicket(ticket, &context, &spec));
        EXPECT_EQ(m_openAtStart + 1, PDGetOpenCompiledPPDCount());
        EXPECT_EQ(noErr, setInstallableOptions(context, ticket));
        EXPECT_EQ(noErr, ppdCloseCompiledPPDFromTicket(context, &spec));
        PMRelease(ticket);
        EXPECT_EQ(m_openAtStart, PDGetOpenCompiledPPDCount());
        EXPECT_EQ(before, MarksOf(ppd)) << "the record's marks are the host's";
    }
    CFRelease(installed);

    // Still open: the host reads it and closes it once (a second close by
    // the library would be a double free).
    ppd_option_t* quality = ppdFindOption(ppd, "VQQuality");
    ASSERT_NE(nullptr, quality);
    EXPECT_STREQ("Quality", quality->text);
    EXPECT_EQ(noErr, PDTakeBackParsedPPD(ppd));
    ppdClose(ppd);
}

// A context compiled from a lent record keeps its own copies of all it
// answers: once the host has taken the record back and closed it, the
// context (its keywords, titles and the constraints the installed options
// read) answers as one compiled from the file.
TEST_F(LentPPDTest, CompiledTablesOutliveTheLentRecord)
{
    std::string path = PPDLibFixture("installable.ppd");
    ppd_file_t* ppd = ppdOpenFile(path.c_str());
    ASSERT_NE(nullptr, ppd);
    ASSERT_EQ(noErr, PDLendParsedPPD(path.c_str(), ppd));
    CFDictionaryRef installed = CreateInstalled({{"VQTray", "True"}});
    PMTicketRef ticket = CreatePrinterInfoTicket(path, installed);
    PPDContext context = nullptr;
    FSSpec spec;
    ASSERT_EQ(noErr, ppdOpenCompiledPPDFromTicket(ticket, &context, &spec));
    EXPECT_EQ(noErr, PDTakeBackParsedPPD(ppd));
    ppdClose(ppd);

    std::string view = DescribeCompiledPPD(context);
    EXPECT_EQ(noErr, setInstallableOptions(context, ticket));
    view += "after installing\n" + DescribeCompiledPPD(context);
    EXPECT_EQ(noErr, ppdCloseCompiledPPDFromTicket(context, &spec));
    EXPECT_EQ(CompiledView(path, installed), view) << "compiled from the file, nothing lent";
    PMRelease(ticket);
    CFRelease(installed);
}

TEST_F(LentPPDTest, BadLoansAreRefused)
{
    std::string path = PPDLibFixture("installable.ppd");
    ppd_file_t* ppd = ppdOpenFile(path.c_str());
    ASSERT_NE(nullptr, ppd);
    static const struct {
        const char* label;
        std::string path;
        bool withRecord;
    } cases[] = {
        {"NULL path", "", true},
        {"no record", path, false},
        {"missing file", PPDLibFixture("no-such.ppd"), true},
        {"a directory", FixturePath("ppdlib", ""), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        OSStatus status = PDLendParsedPPD(c.path.empty() ? nullptr : c.path.c_str(), c.withRecord ? ppd : nullptr);
        EXPECT_EQ(paramErr, status) << "got " << status << ", expected " << paramErr;
        EXPECT_EQ(m_lentAtStart, PDGetLentParsedPPDCount());
    }
    EXPECT_EQ(paramErr, PDTakeBackParsedPPD(ppd)) << "never lent";
    EXPECT_EQ(paramErr, PDTakeBackParsedPPD(nullptr));
    ASSERT_EQ(noErr, PDLendParsedPPD(path.c_str(), ppd));
    EXPECT_EQ(noErr, PDTakeBackParsedPPD(ppd));
    EXPECT_EQ(paramErr, PDTakeBackParsedPPD(ppd)) << "taken back twice";
    ppdClose(ppd);
}

} // namespace
