// The option model built from compiled PPDs (the printing system's compiled
// PPD library, fed the fixture files), and its own constraint evaluation.
#include "ModelTestHelpers.h"

using namespace modeltest;

namespace
{

// Restores the system region and checks that each test leaves no CF object
// and no compiled PPD behind.
class CompiledModel : public RegionAndLeakTest
{
  protected:
    // Builds model from a fixture with the given keys, paper and installed
    // options; returns the builder's status.
    static OSStatus Build(CPPDInformation& model, const char* fixture, const std::vector<std::string>& keys,
                          const PaperSpec& paper = {NULL, NULL, {}, false},
                          const std::map<std::string, std::string>* installed = NULL)
    {
        // The tickets and the key list last just for this call. The tests read titles and record
        // selections after these holders are gone, so the model has to work without them.
        TicketHolder printerInfo(MakePrinterInfo(FixturePath(fixture), installed));
        TicketHolder pageFormat(MakePageFormat(paper));
        ScopedCF<CFArrayRef> keyList(MakeKeyList(keys));
        return model.InitMember_NonCUPS(keyList.Get(), printerInfo.ref, pageFormat.ref);
    }
};

// The library's indices of a fixture's keys and choices, read from a compiled
// PPD of its own.
class CompiledIndices
{
  public:
    explicit CompiledIndices(const char* fixture)
    {
        TicketHolder printerInfo(MakePrinterInfo(FixturePath(fixture)));
        // An ASSERT macro returns from its function, which a constructor does not allow, so a
        // failed open is recorded with EXPECT and construction goes on.
        EXPECT_EQ(0, ppdOpenCompiledPPDFromTicket(printerInfo.ref, &m_context, &m_spec));
    }
    ~CompiledIndices()
    {
        // m_context starts as NULL and is set by the open, so an open that produced no context is
        // not closed here. The close takes the same m_spec that the open filled.
        if (m_context != NULL)
            ppdCloseCompiledPPDFromTicket(m_context, &m_spec);
    }
    Mindex Main(const char* key) const
    {
        // The tests compare this index with one the model got from its own opening of the same
        // fixture, so both openings must number the keys alike. The temporary vector lives until
        // the end of the full expression, which keeps the pointer valid during the call.
        return ppdGetMainIndex(m_context, Pascal(key).data());
    }
    Oindex Option(const char* choice) const
    {
        // The choice is looked up by its keyword alone; no key is passed to say whose choice is
        // meant.
        return ppdGetOptionIndex(m_context, Pascal(choice).data());
    }

  private:
    // Builds a Pascal string: a length byte, then the characters without a terminator of their
    // own. "KeyA" becomes 4, K, e, y, A, followed by zeros. The text must be at most 255 bytes,
    // the most that one length byte can state and that fits behind it in the 256-byte buffer.
    static std::vector<unsigned char> Pascal(const char* text)
    {
        std::vector<unsigned char> out(256, 0);
        size_t length = strlen(text);
        out[0] = (unsigned char)length;
        memcpy(out.data() + 1, text, length);
        return out;
    }
    PPDContext m_context = NULL;
    FSSpec m_spec = {};
};

// Records each (key, choice) in order, as the pane marks its rows; returns
// the count of the last call.
SInt16 SelectAll(CPPDInformation& model, const std::vector<std::pair<std::string, std::string>>& choices)
{
    // An empty list makes no call and returns -1, which cannot be mistaken for 0, the count of a
    // model without conflicts.
    SInt16 count = -1;
    for (const auto& choice : choices) {
        ScopedCF<CFStringRef> key(MakeString(choice.first.c_str()));
        ScopedCF<CFStringRef> option(MakeString(choice.second.c_str()));
        // The count is of keys in conflict after this selection, and each call replaces the one
        // before. With KeyA=a1 recorded it is 0; adding KeyB=b1 makes it 2, since both keys are
        // then flagged.
        count = model.SetSelectionToPPDContext(key.Get(), option.Get());
    }
    return count;
}

TEST_F(CompiledModel, BuildsRecordsFromTheLibrarysTables)
{
    CPPDInformation model;
    ASSERT_EQ(0, Build(model, "mapping.ppd", {"PageSize", "InputSlot", "Collate"}));
    EXPECT_EQ(kCFStringEncodingMacRoman, model.GetPPDEncodings());
    static const struct {
        const char* key;
        const char* title;
        const char* defaultChoice;
        std::vector<std::string> choices;
        std::vector<std::string> titles;
    } kExpected[] = {
        {"PageSize", "Media Size", "Letter", {"Custom", "Letter", "A4"}, {"Custom", "US Letter", "A4"}},
        {"InputSlot", "Paper Source", "Tray1", {"Tray1", "Manual"}, {"Tray 1", "Manual Feed"}},
        {"Collate", "Collate", "False", {"True", "False"}, {"On", "Off"}},
    };
    // The records follow the order of the keys passed to the builder. This is an ASSERT because
    // the loop below looks each of them up.
    ASSERT_EQ((std::vector<std::string>{"PageSize", "InputSlot", "Collate"}), ModelKeys(model));
    for (const auto& expected : kExpected) {
        SCOPED_TRACE(expected.key);
        pst_UIHeader header = HeaderOf(model, expected.key);
        ASSERT_NE(nullptr, header);
        EXPECT_EQ(expected.key, Text(header->ui_key));
        EXPECT_EQ(expected.title, Text(header->ui_string));
        EXPECT_EQ(expected.defaultChoice, Text(header->default_option));
        EXPECT_EQ(expected.choices, ChoiceKeys(header));
        std::vector<std::string> titles;
        for (int j = 0; j < header->numOption; j++)
            titles.push_back(Text(header->option[j].option_string));
        EXPECT_EQ(expected.titles, titles);
        // The build names no paper and no installed options, so no choice of these keys is ruled
        // out. The selection is unflagged because nothing has been recorded yet.
        EXPECT_TRUE(DisabledChoices(header).empty());
        EXPECT_EQ(0, header->order);
        EXPECT_EQ(0, header->selection.flagConstraint);
    }
}

// Of the eight keys asked for, three entries remain: PageSize from the fourth position and
// MediaType from the sixth and the eighth. An unknown or empty key is skipped without failing the
// build.
TEST_F(CompiledModel, KeysAreLookedUpAsSpelledAndOthersLeftOut)
{
    // Allocated on the heap so that the test can destroy the model itself and then check the count
    // of open PPDs.
    CPPDInformation* model = new CPPDInformation();
    ASSERT_EQ(
        0, Build(*model, "mapping.ppd",
                 {"NoSuchKey", "*PageSize", "PaperDimension", "PageSize", "pagesize", "MediaType", "", "MediaType"}));
    // No asterisk is added or removed; PaperDimension is no user-interface
    // key; the library's lookups are exact in letter case.
    EXPECT_EQ((std::vector<std::string>{"PageSize", "MediaType", "MediaType"}), ModelKeys(*model));
    // A key asked for twice keeps both positions in the model, but both lead to one record. The
    // destructor must therefore not free a record once per position.
    EXPECT_EQ(model->GetUIHeader(model->GetKeyAtIndex(1)), model->GetUIHeader(model->GetKeyAtIndex(2)));
    EXPECT_EQ(nullptr, HeaderOf(*model, "PaperDimension"));
    EXPECT_EQ(PDGetOpenCompiledPPDCount(), m_openBefore + 1);
    delete model; // frees the shared record once and closes the PPD once
    EXPECT_EQ(PDGetOpenCompiledPPDCount(), m_openBefore);
}

TEST_F(CompiledModel, RegionChoosesTheTitleEncodingWhenItHoldsTheTitles)
{
    static const char kJapaneseTitle[] = "\xe7\x94\xa8\xe7\xb4\x99\xe3\x81\xae\xe7\xa8\xae\xe9\xa1\x9e";
    static const char kJapaneseChoice[] = "\xe6\x99\xae\xe9\x80\x9a\xe7\xb4\x99";
    // The literal is split because a hex escape takes in all hex digits that follow it. Unsplit,
    // the d of "dia" would be read as part of the last escape.
    static const char kAccentedTitle[] = "M\xc3\xa9"
                                         "dia";
    static const char kAccentedChoice[] = "Papier glac\xc3\xa9";
    // The encoding depends on the region and the PPD together. verJapan gives MacJapanese for
    // shiftjis.ppd but UTF-8 for latin1-noencoding.ppd, while verUS gives UTF-8 for the first and
    // MacRoman for the second.
    static const struct {
        long region;
        const char* fixture;
        CFStringEncoding encoding;
        const char* title; // the key's title, first choice's or second choice's
        int choice;        // -1: the key's title
    } kCases[] = {
        {verJapan, "shiftjis.ppd", kCFStringEncodingMacJapanese, kJapaneseTitle, -1},
        {verJapan, "shiftjis.ppd", kCFStringEncodingMacJapanese, kJapaneseChoice, 0},
        // A script that lacks a character of the PPD's titles: the library
        // hands them out in UTF-8 and the model reads them so.
        {verUS, "shiftjis.ppd", kCFStringEncodingUTF8, kJapaneseTitle, -1},
        {1, "shiftjis.ppd", kCFStringEncodingUTF8, kJapaneseChoice, 0},
        {verUS, "latin1-noencoding.ppd", kCFStringEncodingMacRoman, kAccentedTitle, -1},
        {3, "latin1-noencoding.ppd", kCFStringEncodingMacRoman, kAccentedChoice, 1},
        {verJapan, "latin1-noencoding.ppd", kCFStringEncodingUTF8, kAccentedTitle, -1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.fixture) + " region " + std::to_string(c.region) + " choice " +
                     std::to_string(c.choice));
        // The region has to be set before the build, which settles the encoding and reads the
        // titles with it.
        PDSetRegionCode(c.region);
        CPPDInformation model;
        ASSERT_EQ(0, Build(model, c.fixture, {"MediaType"}));
        EXPECT_EQ(c.encoding, model.GetPPDEncodings());
        pst_UIHeader header = HeaderOf(model, "MediaType");
        ASSERT_NE(nullptr, header);
        ASSERT_EQ(2, header->numOption);
        // A negative choice selects the key's own title; 0 and 1 select a choice's title. The
        // ASSERT on two choices above keeps both indices in range.
        CFStringRef title = c.choice < 0 ? header->ui_string : header->option[c.choice].option_string;
        EXPECT_EQ(c.title, Text(title));
        EXPECT_EQ("Plain", Text(header->option[0].option_key)) << "keywords are UTF-8 in every region";
    }
}

// A missing ticket or key list counts as nothing to do, not as an error: the status is 0 and the
// model stays empty. The encoding then comes from the region alone, as there are no titles to test
// it against.
TEST_F(CompiledModel, MissingInputsBuildNothingButSetTheEncoding)
{
    PDSetRegionCode(verJapan);
    ScopedCF<CFArrayRef> keys(MakeKeyList({"MediaType"}));
    TicketHolder printerInfo(MakePrinterInfo(FixturePath("shiftjis.ppd")));
    CPPDInformation noTicket;
    EXPECT_EQ(0, noTicket.InitMember_NonCUPS(keys.Get(), NULL, NULL));
    CPPDInformation noKeys;
    EXPECT_EQ(0, noKeys.InitMember_NonCUPS(NULL, printerInfo.ref, NULL));
    for (CPPDInformation* model : {&noTicket, &noKeys}) {
        EXPECT_EQ(kCFStringEncodingMacJapanese, model->GetPPDEncodings());
        EXPECT_EQ(0, model->GetMatchPPDKeyNum());
        EXPECT_EQ(nullptr, HeaderOf(*model, "MediaType"));
    }
    // Both models still exist here, so the unchanged count shows that neither holds a PPD open,
    // not even the one that was given a valid printer ticket.
    EXPECT_EQ(m_openBefore, PDGetOpenCompiledPPDCount());
}

// Unlike missing arguments, a ticket that leads to no usable PPD gives an error status. A PPD that
// is named but cannot be opened and a ticket that names none are told apart by their codes.
TEST_F(CompiledModel, PPDTheLibraryCannotOpenBuildsNothing)
{
    static const struct {
        const char* name;
        const char* path; // NULL: the ticket names no PPD
        OSStatus status;
    } kCases[] = {
        {"missing file", "no-such-file.ppd", kPPDLibOpenErr},
        {"not a PPD", "", kPPDLibOpenErr}, // the fixtures folder itself
        {"no PPD named", NULL, kPPDLibNoPPDErr},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TicketHolder printerInfo;
        if (c.path != NULL) {
            printerInfo.ref = MakePrinterInfo(FixturePath(c.path));
        } else {
            // A new printer info ticket with nothing put into it stands for a printer whose ticket
            // names no PPD.
            ASSERT_EQ(0, PMTicketCreate(kCFAllocatorDefault, kPMPrinterInfoTicketType, &printerInfo.ref));
        }
        ScopedCF<CFArrayRef> keys(MakeKeyList({"PageSize"}));
        CPPDInformation* model = new CPPDInformation();
        OSStatus status = model->InitMember_NonCUPS(keys.Get(), printerInfo.ref, NULL);
        EXPECT_EQ(c.status, status) << "got " << status << ", expected " << c.status;
        EXPECT_EQ(0, model->GetMatchPPDKeyNum());
        // The count is checked twice: here for a PPD left open by the failed build, and after the
        // delete for a close that had no matching open.
        EXPECT_EQ(m_openBefore, PDGetOpenCompiledPPDCount());
        delete model; // nothing to close
        EXPECT_EQ(m_openBefore, PDGetOpenCompiledPPDCount());
    }
}

TEST_F(CompiledModel, SecondBuildIsRefused)
{
    CPPDInformation model;
    ASSERT_EQ(0, Build(model, "mapping.ppd", {"PageSize"}));
    // The refusal must come without side effects: the first build's PageSize stays the model's one
    // key, InputSlot is not added, and the count of open PPDs stays one above the start.
    EXPECT_EQ(paramErr, Build(model, "mapping.ppd", {"InputSlot"}));
    EXPECT_EQ((std::vector<std::string>{"PageSize"}), ModelKeys(model));
    EXPECT_EQ(m_openBefore + 1, PDGetOpenCompiledPPDCount());
}

TEST_F(CompiledModel, InstalledOptionsDisableChoices)
{
    static const std::map<std::string, std::string> kDuplexUnit = {{"Option1", "True"}};
    // Option1 decides which side of Duplex is ruled out: at its default the two duplex choices are
    // disabled, and with True it is None instead. Envelope is disabled in both rows, so it does
    // not depend on Option1.
    static const struct {
        const char* name;
        const std::map<std::string, std::string>* installed;
        std::vector<std::string> duplexDisabled;
        std::vector<std::string> inputSlotDisabled;
    } kCases[] = {
        {"defaults", NULL, {"DuplexNoTumble", "DuplexTumble"}, {"Envelope"}},
        {"duplex unit installed", &kDuplexUnit, {"None"}, {"Envelope"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CPPDInformation model;
        ASSERT_EQ(0, Build(model, "installable.ppd", {"Duplex", "InputSlot"}, {NULL, NULL, {}, false}, c.installed));
        EXPECT_EQ(c.duplexDisabled, DisabledChoices(HeaderOf(model, "Duplex")));
        EXPECT_EQ(c.inputSlotDisabled, DisabledChoices(HeaderOf(model, "InputSlot")));
    }
}

// ---- Constraint evaluation ---------------------------------------------------

// A choice the installed options rule out is in conflict with them: flagged
// when selected, conflicted when tested, and reported with the installed
// option as its partner; a free choice of the same key is not.
TEST_F(CompiledModel, RuledOutChoiceConflictsWithTheInstalledOption)
{
    static const std::map<std::string, std::string> kDuplexUnit = {{"Option1", "True"}};
    static const struct {
        const char* name;
        const std::map<std::string, std::string>* installed;
        const char* ruledOut;
        const char* partnerChoice;
        const char* partnerText;
        const char* free;
    } kCases[] = {
        {"duplex unit at its default", NULL, "DuplexNoTumble", "False", "Not Installed", "None"},
        {"duplex unit named as installed", &kDuplexUnit, "None", "True", "Installed", "DuplexNoTumble"},
    };
    CompiledIndices index("installable.ppd");
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CPPDInformation model;
        ASSERT_EQ(0, Build(model, "installable.ppd", {"Duplex", "InputSlot"}, {NULL, NULL, {}, false}, c.installed));
        // These two calls come before any selection is recorded, so the answer rests on the
        // installed options alone.
        EXPECT_TRUE(model.IsPPDChoiceConflicted(CFSTR("Duplex"), ScopedCF<CFStringRef>(MakeString(c.ruledOut)).Get()));
        EXPECT_FALSE(model.IsPPDChoiceConflicted(CFSTR("Duplex"), ScopedCF<CFStringRef>(MakeString(c.free)).Get()));

        // Both Duplex and Option1 take part in the conflict, but the count is 1: Option1 is not
        // among the keys the model was built with, and just the model's keys are counted.
        EXPECT_EQ(1, SelectAll(model, {{"Duplex", c.ruledOut}, {"InputSlot", "Tray1"}}));
        pst_UIHeader duplex = HeaderOf(model, "Duplex");
        EXPECT_TRUE(duplex->selection.flagConstraint);
        // The partner is stored as the library's indices, not as text, which is how it can name an
        // installed option that has no record in the model.
        EXPECT_EQ(index.Main("Option1"), duplex->selection.invalMIndex);
        EXPECT_EQ(index.Option(c.partnerChoice), duplex->selection.invalOIndex);
        EXPECT_TRUE(model.IsPPDConflicted());
        CFStringRef key = NULL, option = NULL, invalKey = NULL, invalOption = NULL;
        // The outputs are titles for display, not keywords: "Two-Sided" for Duplex and "Duplex
        // Unit" for Option1. The caller owns the strings and releases them below, skipping NULL
        // because CFRelease does not accept it.
        ASSERT_TRUE(model.GetConflictedItem(&key, &option, &invalKey, &invalOption));
        EXPECT_EQ("Two-Sided", Text(key));
        EXPECT_EQ("Duplex Unit", Text(invalKey));
        EXPECT_EQ(c.partnerText, Text(invalOption));
        for (CFStringRef text : {key, option, invalKey, invalOption}) {
            if (text != NULL)
                CFRelease(text);
        }

        // Just Duplex is recorded anew; InputSlot keeps Tray1 from the earlier call. The free
        // choice clears the flag, and the count returns to 0.
        EXPECT_EQ(0, SelectAll(model, {{"Duplex", c.free}}));
        EXPECT_FALSE(model.IsPPDConflicted());
    }
}

// A constraint from an installed option to a key without a choice rules the
// key's choices but None out, and the conflict names the installed option.
TEST_F(CompiledModel, ConstraintWithoutAChoiceNamesTheInstalledOptionAsPartner)
{
    static const std::map<std::string, std::string> kStacker = {{"Option3", "Stacker"}};
    CompiledIndices index("installable.ppd");
    CPPDInformation model;
    ASSERT_EQ(0, Build(model, "installable.ppd", {"Duplex", "InputSlot"}, {NULL, NULL, {}, false}, &kStacker));
    // The same two choices are disabled when no installed options are given, so this list alone
    // does not show that Option3 had an effect. The partner indices checked below do.
    EXPECT_EQ(std::vector<std::string>({"DuplexNoTumble", "DuplexTumble"}), DisabledChoices(HeaderOf(model, "Duplex")));

    EXPECT_EQ(1, SelectAll(model, {{"Duplex", "DuplexTumble"}, {"InputSlot", "Tray1"}}));
    pst_UIHeader duplex = HeaderOf(model, "Duplex");
    EXPECT_TRUE(duplex->selection.flagConstraint);
    EXPECT_EQ(index.Main("Option3"), duplex->selection.invalMIndex);
    EXPECT_EQ(index.Option("Stacker"), duplex->selection.invalOIndex);
}

// The tests below rely on these constraints of conflicts.ppd: a1 with b1 in both directions, c1
// against b2, d1 against a2 and against c2, and e1 against page size A4. The choices a2, b2, c2,
// d2 and e2 with Letter violate none of them. PageSize is left out of the list, so the paper comes
// from the page format.
const std::vector<std::string> kConflictKeys = {"KeyA", "KeyB", "KeyC", "KeyD", "KeyE"};

TEST_F(CompiledModel, ConstraintInBothDirectionsFlagsBothKeys)
{
    CompiledIndices index("conflicts.ppd");
    CPPDInformation model;
    ASSERT_EQ(0, Build(model, "conflicts.ppd", kConflictKeys, {"Letter", NULL, {}, true}));
    // With a1 recorded and no choice yet for KeyB, the constraint has no partner to match. A key
    // without a recorded choice causes no conflict.
    EXPECT_EQ(0, SelectAll(model, {{"KeyA", "a1"}}));
    EXPECT_EQ(2, SelectAll(model, {{"KeyB", "b1"}, {"KeyC", "c2"}, {"KeyD", "d2"}, {"KeyE", "e2"}}));

    pst_UIHeader a = HeaderOf(model, "KeyA");
    pst_UIHeader b = HeaderOf(model, "KeyB");
    ASSERT_TRUE(a != NULL && b != NULL);
    // mIndex and oIndex hold the key's own selection, invalMIndex and invalOIndex its partner's.
    // The two records mirror each other because the constraint is listed both ways.
    EXPECT_EQ(index.Main("KeyA"), a->selection.mIndex);
    EXPECT_EQ(index.Option("a1"), a->selection.oIndex);
    EXPECT_TRUE(a->selection.flagConstraint);
    EXPECT_EQ(index.Main("KeyB"), a->selection.invalMIndex);
    EXPECT_EQ(index.Option("b1"), a->selection.invalOIndex);
    EXPECT_TRUE(b->selection.flagConstraint);
    EXPECT_EQ(index.Main("KeyA"), b->selection.invalMIndex);
    EXPECT_EQ(index.Option("a1"), b->selection.invalOIndex);
    EXPECT_FALSE(HeaderOf(model, "KeyC")->selection.flagConstraint);
    EXPECT_TRUE(model.IsPPDConflicted());
}

TEST_F(CompiledModel, OneDirectionFlagsOneKeyAndReevaluationClearsIt)
{
    CompiledIndices index("conflicts.ppd");
    CPPDInformation model;
    ASSERT_EQ(0, Build(model, "conflicts.ppd", kConflictKeys, {"Letter", NULL, {}, true}));
    // b2 and c1 exclude each other, yet the count is 1. The flag goes to the key a constraint
    // starts from, here KeyC, and KeyB as its target stays unflagged.
    EXPECT_EQ(1, SelectAll(model, {{"KeyA", "a2"}, {"KeyB", "b2"}, {"KeyC", "c1"}, {"KeyD", "d2"}, {"KeyE", "e2"}}));
    pst_UIHeader c = HeaderOf(model, "KeyC");
    EXPECT_TRUE(c->selection.flagConstraint);
    EXPECT_FALSE(HeaderOf(model, "KeyB")->selection.flagConstraint);
    EXPECT_EQ(index.Main("KeyB"), c->selection.invalMIndex);
    EXPECT_EQ(index.Option("b2"), c->selection.invalOIndex);

    // Another choice for B re-evaluates C too; its old partner stays recorded.
    EXPECT_EQ(0, SelectAll(model, {{"KeyB", "b1"}}));
    EXPECT_FALSE(c->selection.flagConstraint);
    // Clearing a conflict resets the flag but not the partner indices, so these mean something
    // just while flagConstraint is set.
    EXPECT_EQ(index.Option("b2"), c->selection.invalOIndex);
    EXPECT_FALSE(model.IsPPDConflicted());
}

TEST_F(CompiledModel, TwoViolatedEntriesLeaveTheLaterPartner)
{
    CompiledIndices index("conflicts.ppd");
    CPPDInformation model;
    ASSERT_EQ(0, Build(model, "conflicts.ppd", kConflictKeys, {"Letter", NULL, {}, true}));
    // d1 violates two constraints, but the count is 1 because it counts flagged keys, not violated
    // entries. A record has room for one partner, so the entry evaluated later overwrites the
    // earlier one.
    EXPECT_EQ(1, SelectAll(model, {{"KeyA", "a2"}, {"KeyB", "b2"}, {"KeyC", "c2"}, {"KeyD", "d1"}, {"KeyE", "e2"}}));
    pst_UIHeader d = HeaderOf(model, "KeyD");
    EXPECT_TRUE(d->selection.flagConstraint);
    EXPECT_EQ(index.Main("KeyC"), d->selection.invalMIndex) << "(D d1, A a2) comes first, (D d1, C c2) later";
    EXPECT_EQ(index.Option("c2"), d->selection.invalOIndex);
}

TEST_F(CompiledModel, PageSizeOfThePageFormatIsAPartner)
{
    CompiledIndices index("conflicts.ppd");
    // The paper is found by either name, the PPD's or the paper's. Without a page format paper
    // there is no page-size partner, and e1 is free just as it is with Letter.
    static const struct {
        const char* name;
        PaperSpec paper;
        bool flagged;
    } kCases[] = {
        {"A4 by PPD name", {"A4", NULL, {}, true}, true},
        {"A4 by paper name", {NULL, "A4", {}, true}, true},
        {"Letter", {"Letter", NULL, {}, true}, false},
        {"no paper", {NULL, NULL, {}, false}, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CPPDInformation model;
        ASSERT_EQ(0, Build(model, "conflicts.ppd", kConflictKeys, c.paper));
        // The other four choices are free of conflicts among themselves, so a count of 1 can come
        // from KeyE alone.
        EXPECT_EQ(c.flagged ? 1 : 0,
                  SelectAll(model, {{"KeyA", "a2"}, {"KeyB", "b2"}, {"KeyC", "c2"}, {"KeyD", "d2"}, {"KeyE", "e1"}}));
        pst_UIHeader e = HeaderOf(model, "KeyE");
        EXPECT_EQ(c.flagged, (bool)e->selection.flagConstraint);
        if (!c.flagged)
            continue;
        EXPECT_EQ(index.Main("PageSize"), e->selection.invalMIndex);
        EXPECT_EQ(index.Option("A4"), e->selection.invalOIndex);
        CFStringRef key = NULL, option = NULL, invalKey = NULL, invalOption = NULL;
        ASSERT_TRUE(model.GetConflictedItem(&key, &option, &invalKey, &invalOption));
        EXPECT_EQ("Key E", Text(key));
        EXPECT_EQ("Choice e1", Text(option));
        EXPECT_EQ("Media Size", Text(invalKey)) << "the PageSize key's title";
        EXPECT_EQ("A4", Text(invalOption));
        for (CFStringRef text : {key, option, invalKey, invalOption})
            if (text != NULL)
                CFRelease(text);
    }
}

// A page format's paper that is no PPD size but that the custom range holds
// is the custom size in the page-size record: without a PageSize key of the
// model, a constraint against PageSize Custom holds; with one, its choice is
// the paper.
TEST_F(CompiledModel, PageFormatsCustomSizeIsThePageSizeRecords)
{
    CompiledIndices index("../host/paper-sizes.ppd");
    static const struct {
        const char* name;
        PaperSpec paper;
        const char* keyword; // GetPageFormatCustomSize, NULL for none
    } kCases[] = {
        {"custom size", {"w600h900", NULL, {0, 0, 900, 600}, true}, "Custom.600x900"},
        {"by its paper name", {NULL, "w600h900", {0, 0, 900, 600}, true}, "Custom.600x900"},
        {"outside the range", {"w700h1300", NULL, {0, 0, 1300, 700}, true}, NULL},
        {"a PPD size", {"A4", NULL, {0, 0, 842, 595}, true}, NULL},
        {"no page rectangle", {"w600h900", NULL, {}, true}, NULL},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CPPDInformation model;
        ASSERT_EQ(0, Build(model, "../host/paper-sizes.ppd", {"MediaType"}, c.paper));
        std::string keyword = c.keyword != NULL ? c.keyword : "(none)";
        std::string got = model.GetPageFormatCustomSize() != NULL ? Text(model.GetPageFormatCustomSize()) : "(none)";
        EXPECT_EQ(keyword, got) << "got " << got << ", expected " << keyword;
        SInt16 conflicts = SelectAll(model, {{"MediaType", "Labels"}});
        // PageSize is not a key of this model, so a violated constraint flags MediaType alone and
        // the count is 1, not 2.
        SInt16 expected = c.keyword != NULL ? 1 : 0;
        EXPECT_EQ(expected, conflicts) << "got " << conflicts << ", expected " << expected;
        CPPDInformation withRow;
        ASSERT_EQ(0, Build(withRow, "../host/paper-sizes.ppd", {"PageSize", "MediaType"}, c.paper));
        // Once the model has a PageSize key, its choice replaces the page format's paper. Letter
        // gives 0 even in the rows with a custom size.
        EXPECT_EQ(0, SelectAll(withRow, {{"PageSize", "Letter"}, {"MediaType", "Labels"}}))
            << "the PageSize key's Letter is the paper";
        // The reverse holds as well: Custom gives 2 in each row, even where the page format says
        // A4. PageSize is now counted because it is a key of the model.
        EXPECT_EQ(2, SelectAll(withRow, {{"PageSize", "Custom"}, {"MediaType", "Labels"}})) << "both keys";
        // This record belongs to the model without a PageSize key, so its partner can only have
        // come from the page format.
        pst_UIHeader media = HeaderOf(model, "MediaType");
        if (c.keyword != NULL) {
            EXPECT_EQ(index.Main("PageSize"), media->selection.invalMIndex);
            EXPECT_EQ(index.Option("Custom"), media->selection.invalOIndex);
        }
    }
}

TEST_F(CompiledModel, ConflictedItemIsTheFirstFlaggedKeyInModelOrder)
{
    // Both rows record the same selections in the same order and flag both KeyA and KeyB. Just the
    // key order given to the builder differs, and that decides which of the two is reported.
    static const struct {
        std::vector<std::string> keys;
        const char* key;
        const char* option;
        const char* invalKey;
        const char* invalOption;
    } kCases[] = {
        {kConflictKeys, "Key A", "Choice a1", "Key B", "Choice b1"},
        {{"KeyB", "KeyA", "KeyC", "KeyD", "KeyE"}, "Key B", "Choice b1", "Key A", "Choice a1"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.key);
        CPPDInformation model;
        ASSERT_EQ(0, Build(model, "conflicts.ppd", c.keys, {"Letter", NULL, {}, true}));
        EXPECT_EQ(2,
                  SelectAll(model, {{"KeyA", "a1"}, {"KeyB", "b1"}, {"KeyC", "c2"}, {"KeyD", "d2"}, {"KeyE", "e2"}}));
        CFStringRef key = NULL, option = NULL, invalKey = NULL, invalOption = NULL;
        ASSERT_TRUE(model.GetConflictedItem(&key, &option, &invalKey, &invalOption));
        EXPECT_EQ(c.key, Text(key));
        EXPECT_EQ(c.option, Text(option));
        EXPECT_EQ(c.invalKey, Text(invalKey));
        EXPECT_EQ(c.invalOption, Text(invalOption));
        for (CFStringRef text : {key, option, invalKey, invalOption})
            if (text != NULL)
                CFRelease(text);
    }
}

TEST_F(CompiledModel, NoConflictLeavesTheOutputsUntouched)
{
    CPPDInformation model;
    ASSERT_EQ(0, Build(model, "conflicts.ppd", kConflictKeys, {"Letter", NULL, {}, true}));
    EXPECT_EQ(0, SelectAll(model, {{"KeyA", "a2"}, {"KeyB", "b2"}, {"KeyC", "c2"}, {"KeyD", "d2"}, {"KeyE", "e2"}}));
    // The outputs start as recognisable constants instead of NULL, so that writing NULL would be
    // noticed too. The comparisons below are of pointers, which works because equal CFSTR literals
    // within one source file are the same object. As constants they need no release.
    CFStringRef key = CFSTR("k"), option = CFSTR("o"), invalKey = CFSTR("ik"), invalOption = CFSTR("io");
    EXPECT_FALSE(model.GetConflictedItem(&key, &option, &invalKey, &invalOption));
    EXPECT_EQ(CFSTR("k"), key);
    EXPECT_EQ(CFSTR("o"), option);
    EXPECT_EQ(CFSTR("ik"), invalKey);
    EXPECT_EQ(CFSTR("io"), invalOption);
    EXPECT_FALSE(model.IsPPDConflicted());
}

TEST_F(CompiledModel, ChoiceTestChangesNoSelection)
{
    CPPDInformation model;
    // The page size is A4 here, which makes e1 a conflicting choice to test, while the recorded e2
    // leaves the starting state free of conflicts.
    ASSERT_EQ(0, Build(model, "conflicts.ppd", kConflictKeys, {"A4", NULL, {}, true}));
    EXPECT_EQ(0, SelectAll(model, {{"KeyA", "a2"}, {"KeyB", "b2"}, {"KeyC", "c2"}, {"KeyD", "d2"}, {"KeyE", "e2"}}));
    static const struct {
        const char* key;
        const char* choice;
        bool conflicted;
    } kCases[] = {
        {"KeyC", "c1", true},                              // with B=b2
        {"KeyC", "c2", false},      {"KeyB", "b1", false}, // (B b1, A a1) but A is a2
        {"KeyD", "d1", true},                              // with A=a2 and C=c2
        {"KeyE", "e1", true},                              // with the page size A4
        {"KeyA", "a1", false},                             // (A a1, B b1) but B is b2
        {"NoSuchKey", "a1", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.choice);
        ScopedCF<CFStringRef> key(MakeString(c.key));
        ScopedCF<CFStringRef> choice(MakeString(c.choice));
        bool got = model.IsPPDChoiceConflicted(key.Get(), choice.Get());
        EXPECT_EQ(c.conflicted, got) << "got " << got << ", expected " << c.conflicted;
    }
    // Three of the tests above answered true. If one of them had left its choice or a flag behind,
    // the model would now report a conflict.
    EXPECT_FALSE(model.IsPPDConflicted());
    pst_UIHeader c = HeaderOf(model, "KeyC");
    ScopedCF<CFStringRef> c2(MakeString("c2"));
    EXPECT_EQ(model.FindPPDKeyPairsMatch(CFSTR("KeyC"), c2.Get()), 1);
    EXPECT_FALSE(c->selection.flagConstraint);
}

TEST_F(CompiledModel, KeyOutsideTheModelIsNotStoredButAllAreReevaluated)
{
    CPPDInformation model;
    ASSERT_EQ(0, Build(model, "conflicts.ppd", {"KeyA", "KeyC"}, {"Letter", NULL, {}, true}));
    // B is not in the model, so B=b2 is no partner for C=c1.
    EXPECT_EQ(0, SelectAll(model, {{"KeyB", "b2"}, {"KeyA", "a2"}, {"KeyC", "c1"}}));
    EXPECT_EQ(nullptr, HeaderOf(model, "KeyB"));
    EXPECT_FALSE(HeaderOf(model, "KeyC")->selection.flagConstraint);
}

} // namespace
