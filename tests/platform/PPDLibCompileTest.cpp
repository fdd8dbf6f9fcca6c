// The compiled-PPD library on real PPD files read by libcups: main keys and
// their types, interned choice keywords, headers and choices, the expanded
// constraint list, open failures and context checks.
#include "CompiledPPDSupport.h"

#include <PlatformDriving/PlatformDriving.h>
#include <PlatformDriving/PlatformFiles.h>

#include "DamagedFiles.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace
{

// Checks that a test leaves no compiled PPD open and no object alive.
class CompiledPPDTest : public ::testing::Test
{
  protected:
    // Counts are compared with these baselines and not with zero, so objects that existed before
    // the test do not matter.
    void SetUp() override
    {
        m_openAtStart = PDGetOpenCompiledPPDCount();
        m_liveAtStart = PDGetLiveObjectCount();
    }
    // Runs after the test body has ended, when the OpenCompiledPPD locals have gone out of scope
    // and closed their contexts.
    void TearDown() override
    {
        EXPECT_EQ(m_openAtStart, PDGetOpenCompiledPPDCount()) << "compiled PPDs left open";
        EXPECT_EQ(m_liveAtStart, PDGetLiveObjectCount()) << "objects left alive";
    }
    long m_openAtStart = 0;
    long m_liveAtStart = 0;
};

TEST_F(CompiledPPDTest, MainKeysAreNumberedFromOneInFileOrder)
{
    OpenCompiledPPD ppd(PPDLibFixture("options.ppd"));
    ASSERT_EQ(noErr, ppd.status);
    EXPECT_EQ(m_openAtStart + 1, PDGetOpenCompiledPPDCount());

    // Index 0 means not found. The second row shows that the match is exact: another case, a
    // leading asterisk or a trailing space each make a different key.
    static const struct {
        const char* key;
        Mindex index;
    } cases[] = {
        {"PageSize", 1}, {"InputSlot", 2}, {"MediaType", 3}, {"VQStaple", 4}, {"VQFinish", 5},
        {"pagesize", 0}, {"*PageSize", 0}, {"PageSize ", 0}, {"VQPunch", 0},  {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        Mindex index = ppd.Main(c.key);
        EXPECT_EQ(c.index, index) << "got " << index << ", expected " << c.index;
    }
    EXPECT_GT(ppd.Main("PaperDimension"), 5) << "other main keywords follow the options";
    // A null name is answered like an unknown one.
    EXPECT_EQ(0, ppdGetMainIndex(ppd.context, nullptr));
}

TEST_F(CompiledPPDTest, KeyTypesSeparateOptionsFromOtherKeywords)
{
    OpenCompiledPPD ppd(PPDLibFixture("options.ppd"));
    ASSERT_EQ(noErr, ppd.status);
    // The count is that of selectable choices, so a main keyword outside an OpenUI block has 0
    // even when it carries option keywords, as VQProfile does.
    static const struct {
        const char* key;
        SInt16 type;
        SInt16 choices;
    } cases[] = {
        {"PageSize", kPPDUIKeyType, 2},         {"VQStaple", kPPDUIKeyType, 2},
        {"VQFinish", kPPDUIKeyType, 2},         {"InputSlot", kPPDUIKeyType, 3},
        {"PaperDimension", kPPDMainKeyType, 0}, {"ImageableArea", kPPDMainKeyType, 0},
        {"VQProfile", kPPDMainKeyType, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        Mindex index = ppd.Main(c.key);
        ASSERT_NE(0, index);
        EXPECT_EQ(c.type, ppdGetUIKeyType(ppd.context, index));
        EXPECT_EQ(c.choices, ppdCountUIOptions(ppd.context, index));
        xUIHeader header;
        // A header exists exactly for the option keys: PageSize must give one, and PaperDimension
        // must not.
        EXPECT_EQ(c.type == kPPDUIKeyType, ppdGetUIHeader(ppd.context, index, &header) != 0);
    }
    // Option keywords of other main keywords are interned as well.
    EXPECT_NE(0, ppd.Option("Fine"));
    Str255 title;
    // Titles can be asked for main keywords too, although VQProfile reports no choices.
    ASSERT_EQ(noErr, ppdGetOptionAlias(ppd.context, ppd.Main("VQProfile"), ppd.Option("Draft"), title));
    EXPECT_EQ("Draft Profile", FromPascal(title));

    // Indices outside the tables.
    Mindex pastTheEnd = static_cast<Mindex>(ppd.Main("VQProfile") + 100);
    // Zero is what a failed lookup returns, so callers may well pass it on; the other two lie on
    // either side of the valid range.
    for (Mindex bad : {Mindex(0), Mindex(-1), pastTheEnd}) {
        SCOPED_TRACE(bad);
        xUIHeader header;
        // Stale contents, here and in text below, let the test see that a refused call clears its
        // output and does not just return an error.
        header.numOptions = 99;
        EXPECT_EQ(0, ppdGetUIKeyType(ppd.context, bad));
        EXPECT_EQ(0, ppdCountUIOptions(ppd.context, bad));
        EXPECT_EQ(0, ppdGetUIHeader(ppd.context, bad, &header));
        EXPECT_EQ(0, header.numOptions);
        // The first byte of a Str255 is its length, so this is the string "old" and a cleared one
        // has 0 in that byte.
        Str255 text = {3, 'o', 'l', 'd'};
        EXPECT_NE(noErr, ppdGetMainAlias(ppd.context, bad, text));
        EXPECT_EQ(0, text[0]);
    }
}

TEST_F(CompiledPPDTest, HeadersAndChoicesDescribeEachOption)
{
    OpenCompiledPPD ppd(PPDLibFixture("options.ppd"));
    ASSERT_EQ(noErr, ppd.status);
    Mindex inputSlot = ppd.Main("InputSlot");
    xUIHeader header;
    ASSERT_NE(0, ppdGetUIHeader(ppd.context, inputSlot, &header));
    EXPECT_EQ(inputSlot, header.mainKeyIndex);
    EXPECT_EQ(3, header.numOptions);
    // The default is stored as a keyword index, not as a position, and so goes through
    // OptionString.
    EXPECT_EQ("Auto", ppd.OptionString(header.defaultOption));

    static const char* const choices[] = {"Auto", "Manual", "None"};
    static const char* const titles[] = {"Automatic", "Manual Feed", "No Tray"};
    // Positions count from 0, while main key and keyword indices count from 1. The PPD's order of
    // choices decides the position.
    for (SInt16 position = 0; position < 3; ++position) {
        SCOPED_TRACE(position);
        xUIOption option;
        ASSERT_EQ(noErr, ppdGetIndUIOption(ppd.context, inputSlot, position, &option));
        EXPECT_EQ(choices[position], ppd.OptionString(option.optionKeyIndex));
        EXPECT_FALSE(option.forbidden);
        Str255 title;
        ASSERT_EQ(noErr, ppdGetOptionAlias(ppd.context, inputSlot, option.optionKeyIndex, title));
        EXPECT_EQ(titles[position], FromPascal(title));
    }
    xUIOption option;
    // A stale index that the refused call below must reset to 0.
    option.optionKeyIndex = 7;
    // With three options the positions are 0 to 2, so 3 is the first one out of range.
    EXPECT_EQ(paramErr, ppdGetIndUIOption(ppd.context, inputSlot, 3, &option));
    EXPECT_EQ(0, option.optionKeyIndex);
    EXPECT_EQ(paramErr, ppdGetIndUIOption(ppd.context, inputSlot, -1, &option));

    Str255 title;
    ASSERT_EQ(noErr, ppdGetMainAlias(ppd.context, inputSlot, title));
    EXPECT_EQ("Paper Source", FromPascal(title));
    // A choice of another key has no title under this one.
    title[0] = 1;
    // "Thick" is a known keyword but belongs to MediaType. The status is not looked at; what
    // counts is that the title no longer shows its earlier length of 1.
    ppdGetOptionAlias(ppd.context, inputSlot, ppd.Option("Thick"), title);
    EXPECT_EQ(0, title[0]);
}

// The keys look their choices up by index: a key that meets keywords in
// another order than the key that met them first still finds each one, with
// its own title, and the installed options still forbid the right choices.
TEST_F(CompiledPPDTest, ChoicesReusingEarlierKeywordsKeepTheirKeysTitles)
{
    OpenCompiledPPD ppd(PPDLibFixture("reused-choices.ppd"));
    ASSERT_EQ(noErr, ppd.status);
    // The ticket names the same PPD file as the open context, and setInstallableOptions takes the
    // installed options from it.
    PMTicketRef printerInfo = CreatePrinterInfoTicket(PPDLibFixture("reused-choices.ppd"));
    ASSERT_EQ(noErr, setInstallableOptions(ppd.context, printerInfo));
    // The flags are checked after the ticket is gone, so they have to live in the context.
    PMRelease(printerInfo);
    // The same keyword appears under several keys: "High" is "Large Feeder", "Dark" or "Fast"
    // depending on the key, and is forbidden under VQDensity alone. Neither a title nor a flag may
    // therefore be stored by keyword only.
    static const struct {
        const char* key;
        const char* choice;
        const char* title;
        bool forbidden;
    } cases[] = {
        {"VQFeeder", "Low", "Small Feeder", false},
        {"VQFeeder", "Mid", "Medium Feeder", false},
        {"VQFeeder", "High", "Large Feeder", false},
        {"VQDensity", "High", "Dark", true},
        {"VQDensity", "Mid", "Normal", false},
        {"VQDensity", "Auto", "Automatic", false},
        {"VQDensity", "Low", "Light", false},
        {"VQSpeed", "High", "Fast", false},
        {"VQSpeed", "Low", "Slow", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.choice);
        Mindex key = ppd.Main(c.key);
        Oindex choice = ppd.Option(c.choice);
        // 0 would mean the name was not found, and a negative index would be just as unusable.
        ASSERT_GT(key, 0);
        ASSERT_GT(choice, 0);
        Str255 title;
        ASSERT_EQ(noErr, ppdGetOptionAlias(ppd.context, key, choice, title));
        EXPECT_EQ(c.title, FromPascal(title));
        bool found = false;
        // ppdGetIndUIOption takes a position and not a keyword index, so the choice is found by
        // walking the key's options.
        for (SInt16 i = 0; i < ppdCountUIOptions(ppd.context, key); ++i) {
            xUIOption option;
            if (ppdGetIndUIOption(ppd.context, key, i, &option) == noErr && option.optionKeyIndex == choice) {
                found = true;
                EXPECT_EQ(c.forbidden, option.forbidden != 0) << "got " << int(option.forbidden);
            }
        }
        EXPECT_TRUE(found) << "the choice is among the key's options";
    }
    Str255 title;
    // "Mid" is interned and has titles under other keys, so the refusal is about the pair of key
    // and keyword, not about an unknown word. The same holds for "Auto" below.
    EXPECT_EQ(paramErr, ppdGetOptionAlias(ppd.context, ppd.Main("VQSpeed"), ppd.Option("Mid"), title))
        << "a keyword the key does not have";
    EXPECT_EQ(paramErr, ppdGetOptionAlias(ppd.context, ppd.Main("VQFeeder"), ppd.Option("Auto"), title));
}

TEST_F(CompiledPPDTest, EachChoiceKeywordHasOneIndexAcrossKeys)
{
    OpenCompiledPPD ppd(PPDLibFixture("options.ppd"));
    ASSERT_EQ(noErr, ppd.status);
    Oindex autoIndex = ppd.Option("Auto");
    ASSERT_GT(autoIndex, 0);
    // Auto stands first under both keys, and both entries must carry the one shared index.
    xUIOption slotAuto, mediaAuto;
    ASSERT_EQ(noErr, ppdGetIndUIOption(ppd.context, ppd.Main("InputSlot"), 0, &slotAuto));
    ASSERT_EQ(noErr, ppdGetIndUIOption(ppd.context, ppd.Main("MediaType"), 0, &mediaAuto));
    EXPECT_EQ(autoIndex, slotAuto.optionKeyIndex);
    EXPECT_EQ(autoIndex, mediaAuto.optionKeyIndex);

    // Every Oindex from 1 names a distinct keyword that maps back to it.
    std::set<std::string> seen;
    // Relies on OptionString giving an empty string for an index past the last one. The walk stops
    // at the first gap, so the size check below also proves that the indices are consecutive.
    for (Oindex index = 1;; ++index) {
        std::string keyword = ppd.OptionString(index);
        if (keyword.empty())
            break;
        // insert reports false in second when the keyword is already in the set, which would mean
        // two indices for one word.
        EXPECT_TRUE(seen.insert(keyword).second) << keyword << " interned twice";
        EXPECT_EQ(index, ppd.Option(keyword)) << keyword;
    }
    EXPECT_EQ(13u, seen.size()) << "A4 Letter Auto Manual None Thick Off True False Glossy Matte Fine Draft";
    // The lookup is case-sensitive: "Auto" is known and "auto" is not.
    EXPECT_EQ(0, ppd.Option("auto"));
    EXPECT_EQ(0, ppd.Option("Foil"));
    EXPECT_EQ(0, ppdGetOptionIndex(ppd.context, nullptr));
    // Filled with a one-character string so that clearing by the refused call can be seen.
    Str255 text = {1, 'x'};
    EXPECT_EQ(paramErr, ppdGetOptionString(ppd.context, 0, text));
    EXPECT_EQ(0, text[0]);
}

// The constraint list as (key, choice, key, choice) keyword tuples.
std::vector<std::tuple<std::string, std::string, std::string, std::string>>
ConstraintKeywords(const OpenCompiledPPD& ppd)
{
    std::vector<std::tuple<std::string, std::string, std::string, std::string>> entries;
    // A handle is a pointer to a pointer, so both levels are checked before use. The list is not
    // disposed here; asking again yields the same handle, as the test below checks.
    UIConstraintListHandle list = getUIConstraintListH(ppd.context);
    if (list == nullptr || *list == nullptr)
        return entries;
    // Turns an index back into a name by trying the five option keys. Any other index becomes "?",
    // which matches no expected entry and so shows up as a failure.
    auto keyName = [&](Mindex index) {
        for (const char* key : {"PageSize", "InputSlot", "MediaType", "VQStaple", "VQFinish"})
            if (ppd.Main(key) == index)
                return std::string(key);
        return std::string("?");
    };
    for (SInt16 i = 0; i < (*list)->numConstraints; ++i) {
        const UIConstraint& entry = (*list)->constraint[i];
        entries.emplace_back(keyName(entry.mainKeyIndex), ppd.OptionString(entry.optionKeyIndex),
                             keyName(entry.invalMainKeyIndex), ppd.OptionString(entry.invalOptionKeyIndex));
    }
    return entries;
}

TEST_F(CompiledPPDTest, ConstraintListHoldsWholePairsOnly)
{
    OpenCompiledPPD ppd(PPDLibFixture("options.ppd"));
    ASSERT_EQ(noErr, ppd.status);
    using Entry = std::tuple<std::string, std::string, std::string, std::string>;
    // The order counts, as entries are compared one by one. The last four are a cross product,
    // {Auto, Thick} of MediaType with {Auto, Manual} of InputSlot, 2 * 2 = 4, with the left side
    // changing slowest. InputSlot also has the choice None, which takes no part in the expansion.
    const std::vector<Entry> expected = {
        Entry{"VQStaple", "True", "InputSlot", "Manual"}, Entry{"MediaType", "Thick", "VQStaple", "True"},
        Entry{"MediaType", "Auto", "InputSlot", "Auto"},  Entry{"MediaType", "Auto", "InputSlot", "Manual"},
        Entry{"MediaType", "Thick", "InputSlot", "Auto"}, Entry{"MediaType", "Thick", "InputSlot", "Manual"},
    };
    std::vector<Entry> got = ConstraintKeywords(ppd);
    // Fatal on purpose: the loop indexes both vectors by the expected size and would run past a
    // shorter result.
    ASSERT_EQ(expected.size(), got.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i], got[i]) << "got " << std::get<0>(got[i]) << " " << std::get<1>(got[i]) << " / "
                                       << std::get<2>(got[i]) << " " << std::get<3>(got[i]);
    }
    EXPECT_EQ(getUIConstraintListH(ppd.context), getUIConstraintListH(ppd.context)) << "the handle is stable";
}

// The custom page size's range is the PPD's, width then length; a PPD without
// a custom page size has none.
TEST_F(CompiledPPDTest, CustomPageSizeRangeIsThePPDs)
{
    // Element 0 is the width and element 1 the length. The first PPD thus allows widths of 216 to
    // 612 and lengths of 360 to 1008.
    static const struct {
        std::string ppd;
        SInt16 offered;
        double minimum[2], maximum[2];
    } cases[] = {
        {FixturePath("host", "paper-sizes.ppd"), 1, {216, 360}, {612, 1008}},
        {FixturePath("model", "mapping.ppd"), 1, {72, 72}, {1000, 1200}},
        {PPDLibFixture("options.ppd"), 0, {0, 0}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ppd);
        OpenCompiledPPD ppd(c.ppd);
        ASSERT_EQ(noErr, ppd.status);
        // Starts at -1 so that the zeros expected for a PPD without a custom size must have been
        // written by the call.
        double minimum[2] = {-1, -1}, maximum[2] = {-1, -1};
        SInt16 offered = ppdGetCustomPageSizeRange(ppd.context, minimum, maximum);
        EXPECT_EQ(c.offered, offered) << "got " << offered << ", expected " << c.offered;
        for (int i = 0; i < 2; i++) {
            // Exact comparison of doubles works here because the limits are whole numbers, which a
            // double holds exactly.
            EXPECT_EQ(c.minimum[i], minimum[i]) << "minimum " << i;
            EXPECT_EQ(c.maximum[i], maximum[i]) << "maximum " << i;
        }
        // Without both out-parameters nothing is answered.
        EXPECT_EQ(0, ppdGetCustomPageSizeRange(ppd.context, minimum, nullptr));
        // The minimum held the range from the call before, so a zero shows that a refused call
        // still clears the array it was given.
        EXPECT_EQ(0, minimum[0]);
    }
}

TEST_F(CompiledPPDTest, FileSpecNamesThePPD)
{
    OpenCompiledPPD ppd(PPDLibFixture("options.ppd"));
    ASSERT_EQ(noErr, ppd.status);
    // A successful open sets -1, in contrast to the 0 a failed one leaves. The name is the last
    // part of the path, without its directory.
    EXPECT_EQ(-1, ppd.spec.vRefNum);
    EXPECT_EQ("options.ppd", FromPascal(ppd.spec.name));
}

TEST_F(CompiledPPDTest, FailedOpensBuildNothing)
{
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char directory[] = "/tmp/ppdlib-dir-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(directory));
    // The errors tell three situations apart: no ticket at all gives paramErr, a ticket without a
    // usable path gives kPPDLibNoPPDErr, and a path that leads to no readable PPD gives
    // kPPDLibOpenErr.
    const struct {
        const char* label;
        int ticketKind; // 0: path ticket, 1: no path key, 2: path is a number, 3: NULL ticket
        std::string path;
        OSStatus expected;
    } cases[] = {
        {"no PPD path in the ticket", 1, "", kPPDLibNoPPDErr},
        {"PPD path of the wrong type", 2, "", kPPDLibNoPPDErr},
        {"NULL ticket", 3, "", paramErr},
        {"missing file", 0, PPDLibFixture("no-such.ppd"), kPPDLibOpenErr},
        {"not a PPD", 0, PPDLibFixture("not-a-ppd.ppd"), kPPDLibOpenErr},
        {"a directory", 0, directory, kPPDLibOpenErr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        PMTicketRef ticket = nullptr;
        if (c.ticketKind != 3)
            ticket = CreatePrinterInfoTicket(c.path);
        // Starts from the same empty path as kind 1, then stores an empty array under the path
        // key, so the key is present with a value that is not a string.
        if (c.ticketKind == 2) {
            CFArrayRef wrongType = CFArrayCreate(kCFAllocatorDefault, nullptr, 0, &kCFTypeArrayCallBacks);
            PMTicketSetCFArray(ticket, nullptr, kPMPrinterPPDPathKey, wrongType, false);
            CFRelease(wrongType);
        }
        FSSpec spec;
        // A stale number, like the context below, so that the zero checked afterwards has to come
        // from the failed open.
        spec.vRefNum = 5;
        PPDContext context = reinterpret_cast<PPDContext>(&spec); // stale value, must be cleared
        OSStatus status = ppdOpenCompiledPPDFromTicket(ticket, &context, &spec);
        EXPECT_EQ(c.expected, status) << "got " << status << ", expected " << c.expected;
        EXPECT_EQ(nullptr, context);
        EXPECT_EQ(0, spec.vRefNum);
        EXPECT_EQ(m_openAtStart, PDGetOpenCompiledPPDCount());
        // The NULL ticket case has nothing to release.
        if (ticket != nullptr)
            PMRelease(ticket);
    }
    rmdir(directory);
}

// libcups would wait for ever on a FIFO and read a device without end: a PPD
// that is not a regular file within its cap is refused at once, the file and
// why on the console; a link to a good PPD is compiled.
TEST_F(CompiledPPDTest, APPDThatIsNotARegularFileWithinItsCapIsRefusedAtOnce)
{
    // Held for the whole test, so that an open which blocks on a FIFO or reads on without end is
    // cut short instead of stalling the run.
    HangGuard guard;
    char directory[] = "/tmp/ppdlib-damaged-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(directory));
    const std::string path = std::string(directory) + "/printer.ppd";
    for (const FileDamageCase& c : FileDamageCases()) {
        SCOPED_TRACE(c.name);
        std::ifstream source(PPDLibFixture("options.ppd"), std::ios::binary);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before DamageFile works on it.
        std::ofstream(path, std::ios::binary) << source.rdbuf();
        DamageFile(path, c.damage, PDGetFileSizeCap(kPDFilePPD));
        // Writing and damaging the file come first, so the console records checked below stem from
        // the open alone.
        PDResetRecords();
        {
            // The inner scope closes the PPD before its file is removed.
            OpenCompiledPPD ppd(path);
            if (c.damage == FileDamage::LinkToGoodFile) {
                EXPECT_EQ(noErr, ppd.status);
                // VQFinish is the last of the five option keys, so finding it at 5 shows that
                // reading did not stop early.
                EXPECT_EQ(5, ppd.Main("VQFinish")) << "the linked PPD is read whole";
                // The spec takes the name of the link and not of the file it points to.
                EXPECT_EQ("printer.ppd", FromPascal(ppd.spec.name));
                EXPECT_EQ(0, PDGetConsoleMessageCount());
            } else {
                EXPECT_EQ(kPPDLibOpenErr, ppd.status);
                EXPECT_EQ(nullptr, ppd.context);
                std::string message = OnlyConsoleMessage();
                EXPECT_EQ("", MissingFromRefusal(message, path, c.damage, PDGetFileSizeCap(kPDFilePPD))) << message;
            }
        }
        // The damage may have put a folder at this path, and remove_all handles files and folders
        // alike.
        std::filesystem::remove_all(path);
        // The good file behind the link is a sibling with this suffix. Where there is none, remove
        // does nothing; where there is one, it must go or rmdir would fail on a directory that is
        // not empty.
        std::filesystem::remove(path + ".good");
    }
    rmdir(directory);
    PDResetRecords();
}

TEST_F(CompiledPPDTest, ClosedOrNullContextsAreRefused)
{
    // Keeps the pointer's value beyond the scope that closes the context, so the loop below can
    // pass in a context that was once valid.
    PPDContext closed = nullptr;
    {
        OpenCompiledPPD ppd(PPDLibFixture("options.ppd"));
        ASSERT_EQ(noErr, ppd.status);
        closed = ppd.context;
        // A second open of the same file yields a context of its own, counted separately: two
        // above the baseline. Closing it leaves the first one open.
        PPDContext second = nullptr;
        PMTicketRef ticket = CreatePrinterInfoTicket(PPDLibFixture("options.ppd"));
        // The file spec is optional; passing null for it does not make the open fail.
        ASSERT_EQ(noErr, ppdOpenCompiledPPDFromTicket(ticket, &second, nullptr));
        EXPECT_EQ(m_openAtStart + 2, PDGetOpenCompiledPPDCount());
        EXPECT_EQ(noErr, ppdCloseCompiledPPDFromTicket(second, nullptr));
        EXPECT_EQ(paramErr, ppdCloseCompiledPPDFromTicket(second, nullptr)) << "closing twice";
        PMRelease(ticket);
    }
    // The first context was closed when its OpenCompiledPPD left the scope, not by an explicit
    // call.
    EXPECT_EQ(m_openAtStart, PDGetOpenCompiledPPDCount());

    // A closed context and a null one must get the same answers: lookups and counts give 0, calls
    // with a status give an error, and out-parameters are cleared. A closed context must therefore
    // be recognised without reading through its pointer.
    for (PPDContext context : {closed, PPDContext(nullptr)}) {
        SCOPED_TRACE(context == nullptr ? "NULL" : "closed");
        Str255 text = {1, 'x'};
        xUIHeader header;
        xUIOption option;
        EXPECT_EQ(0, ppdGetMainIndex(context, PascalString("PageSize")));
        EXPECT_EQ(0, ppdGetOptionIndex(context, PascalString("A4")));
        EXPECT_EQ(0, ppdGetUIKeyType(context, 1));
        EXPECT_EQ(0, ppdCountUIOptions(context, 1));
        EXPECT_EQ(0, ppdGetUIHeader(context, 1, &header));
        EXPECT_NE(noErr, ppdGetIndUIOption(context, 1, 0, &option));
        EXPECT_NE(noErr, ppdGetOptionString(context, 1, text));
        EXPECT_NE(noErr, ppdGetMainAlias(context, 1, text));
        EXPECT_NE(noErr, ppdGetOptionAlias(context, 1, 1, text));
        EXPECT_EQ(0, text[0]);
        EXPECT_EQ(nullptr, getUIConstraintListH(context));
        // All four start at 1, so the sum below begins at 2 and reaches 0 through clearing.
        double minimum[2] = {1, 1}, maximum[2] = {1, 1};
        EXPECT_EQ(0, ppdGetCustomPageSizeRange(context, minimum, maximum));
        EXPECT_EQ(0, minimum[1] + maximum[1]) << "out-parameters cleared";
        EXPECT_EQ(paramErr, setInstallableOptions(context, nullptr));
        EXPECT_EQ(paramErr, ppdCloseCompiledPPDFromTicket(context, nullptr));
    }
}

// Writes a PPD with two options of `choices` choices each, constrained
// against each other with empty choices on both sides.
std::string WriteCrossProductPPD(const std::string& directory, int choices)
{
    std::string path = directory + "/cross-" + std::to_string(choices) + ".ppd";
    std::ofstream out(path);
    out << "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n*LanguageVersion: English\n"
           "*PCFileName: \"CROSS.PPD\"\n*Manufacturer: \"Velqo\"\n*Product: \"(Cross)\"\n*ModelName: \"Cross\"\n"
           "*NickName: \"Cross\"\n*PSVersion: \"(3010) 0\"\n";
    // Both options use the same keywords C0 to C<choices - 1>. None of them is "None" or "False",
    // so no choice is left out when the constraint is expanded.
    for (const char* option : {"VQLeft", "VQRight"}) {
        out << "*OpenUI *" << option << ": PickOne\n*Default" << option << ": C0\n";
        for (int i = 0; i < choices; ++i)
            out << "*" << option << " C" << i << ": \"\"\n";
        out << "*CloseUI: *" << option << "\n";
    }
    // Without choices on either side, the line stands for every pair, so it expands to choices *
    // choices entries.
    out << "*UIConstraints: *VQLeft *VQRight\n";
    // The stream is closed when the function returns, so the caller finds a complete file.
    return path;
}

TEST_F(CompiledPPDTest, ConstraintListThatOverflowsItsCountIsRefused)
{
    char directory[] = "/tmp/ppdlib-cross-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(directory));
    // A signed 16-bit count ends at 32,767: 100 * 100 = 10,000 fits, while 200 * 200 = 40,000 does
    // not and would wrap to a negative number.
    std::string fits = WriteCrossProductPPD(directory, 100);      // 10,000 entries
    std::string overflows = WriteCrossProductPPD(directory, 200); // 40,000 entries
    {
        OpenCompiledPPD ppd(fits);
        ASSERT_EQ(noErr, ppd.status);
        UIConstraintListHandle list = getUIConstraintListH(ppd.context);
        ASSERT_NE(nullptr, list);
        EXPECT_EQ(10000, (*list)->numConstraints);
    }
    {
        OpenCompiledPPD ppd(overflows);
        EXPECT_EQ(kPPDLibOpenErr, ppd.status);
        // The whole PPD is refused. A shortened list would silently drop constraints.
        EXPECT_EQ(nullptr, ppd.context);
        EXPECT_EQ(m_openAtStart, PDGetOpenCompiledPPDCount());
    }
    // Both files must be gone before rmdir, which removes empty directories only.
    unlink(fits.c_str());
    unlink(overflows.c_str());
    rmdir(directory);
}

#if defined(__SANITIZE_ADDRESS__)
// GCC defines this macro when building with AddressSanitizer.
constexpr bool kSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang answers through __has_feature. The test is nested because a preprocessor without that
// macro could not parse the call on the same line as the defined check.
constexpr bool kSanitizerBuild = true;
#else
constexpr bool kSanitizerBuild = false;
#endif
#else
constexpr bool kSanitizerBuild = false;
#endif

// Writes a PPD of `options` options VQOpt<i>, each with `choices` choices
// C<j> (the same keywords for every option), and `mainKeywords` other main
// keywords VQMain<k> with the option keyword C0, into directory.
std::string WriteManyOptionsPPD(const std::string& directory, int options, int choices, int mainKeywords)
{
    // The three counts are part of the name, so different cases get different files: two options
    // of 20,000 choices give "many-2x20000-0.ppd".
    std::string path = directory + "/many-" + std::to_string(options) + "x" + std::to_string(choices) + "-" +
                       std::to_string(mainKeywords) + ".ppd";
    std::ofstream out(path);
    out << "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n*LanguageVersion: English\n"
           "*PCFileName: \"MANY.PPD\"\n*Manufacturer: \"Velqo\"\n*Product: \"(Many)\"\n*ModelName: \"Many\"\n"
           "*NickName: \"Many\"\n*PSVersion: \"(3010) 0\"\n";
    for (int i = 0; i < options; ++i) {
        // C0 is named as the default of each option, so choices must be at least 1 for the default
        // to exist.
        out << "*OpenUI *VQOpt" << i << ": PickOne\n*DefaultVQOpt" << i << ": C0\n";
        for (int j = 0; j < choices; ++j)
            out << "*VQOpt" << i << " C" << j << ": \"\"\n";
        out << "*CloseUI: *VQOpt" << i << "\n";
    }
    // These lines stand outside any OpenUI block, so they add main keys without adding options.
    // They all reuse the keyword C0 and leave the keyword table as it is.
    for (int k = 0; k < mainKeywords; ++k)
        out << "*VQMain" << k << " C0: \"\"\n";
    return path;
}

// Main keys, choice keywords and titles each have 16-bit indices: a PPD with
// more of any than an index reaches is refused whole, never compiled with
// indices that wrap; one just inside the range compiles in full.
TEST_F(CompiledPPDTest, TablesBeyondTheirIndicesAreRefused)
{
    // The limit of 32,767 lies between the 32,000 and 33,000 cases. Two keys with 20,000 choices
    // have 40,000 between them and still compile, because shared keywords are interned once and
    // use 20,000 indices.
    static const struct {
        const char* name;
        int options;
        int choices;
        int mainKeywords;
        OSStatus status;
        bool manyChoices; // libcups grows an option's choices one realloc at a time
    } cases[] = {
        {"32,000 choices of one key", 1, 32000, 0, noErr, true},
        {"33,000 choices of one key", 1, 33000, 0, kPPDLibOpenErr, true},
        {"two keys sharing 20,000 choice keywords", 2, 20000, 0, noErr, true},
        {"32,000 main keywords", 1, 1, 32000, noErr, false},
        {"33,000 main keywords", 1, 1, 33000, kPPDLibOpenErr, false},
    };
    char directory[] = "/tmp/ppdlib-many-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(directory));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Under AddressSanitizer every realloc moves the block, which makes
        // reading tens of thousands of choices take minutes: the plain build
        // runs those cases.
        if (c.manyChoices && kSanitizerBuild)
            continue;
        // Written after the skip above, so a skipped case leaves no file behind to stop the final
        // rmdir.
        std::string path = WriteManyOptionsPPD(directory, c.options, c.choices, c.mainKeywords);
        {
            OpenCompiledPPD ppd(path);
            EXPECT_EQ(c.status, ppd.status) << "got " << ppd.status << ", expected " << c.status;
            if (ppd.status == noErr) {
                // Options are numbered from 0, so this is "VQOpt0" for one option and "VQOpt1" for
                // two.
                std::string lastKey = "VQOpt" + std::to_string(c.options - 1);
                Mindex last = ppdGetMainIndex(ppd.context, PascalString(lastKey));
                // 0 would mean the key is missing, and a negative number would mean its index had
                // wrapped.
                ASSERT_GT(last, 0);
                EXPECT_EQ(c.choices, ppdCountUIOptions(ppd.context, last));
                xUIOption option;
                // Looks at the last choice because a wrapped or truncated table goes wrong at its
                // end first. For 32,000 choices the position is 31,999, which still fits an
                // SInt16.
                ASSERT_EQ(noErr, ppdGetIndUIOption(ppd.context, last, static_cast<SInt16>(c.choices - 1), &option));
                Str255 keyword;
                ASSERT_EQ(noErr, ppdGetOptionString(ppd.context, option.optionKeyIndex, keyword));
                // For 32,000 choices this must read "C31999"; an index that had wrapped would lead
                // to another keyword or to none.
                EXPECT_EQ("C" + std::to_string(c.choices - 1), FromPascal(keyword));
            } else {
                EXPECT_EQ(nullptr, ppd.context);
            }
        }
        unlink(path.c_str());
    }
    rmdir(directory);
}

} // namespace
