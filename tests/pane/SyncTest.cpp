// Sync through the real bundle: rows and the print settings ticket's PPD
// dictionary in both directions, on a PPD with popup and check-box rows.
#include <gtest/gtest.h>

#include "PaneHarness.h"

// The tests read the session's PPD through libcups, which marks that interface deprecated.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

using namespace pane_test;

namespace
{

// rows.ppd gives four rows: PageSize (Letter, A4, A5; default Letter),
// MediaType (Plain, Glossy, Thick; default Glossy), Collate (False, True;
// default True) and VQTonerSave (True, False; default False).
enum { kPageSizeRow, kMediaTypeRow, kCollateRow, kTonerSaveRow };

class SyncTest : public ::testing::Test
{
  protected:
    // A failed ASSERT here keeps the test body from running, so the tests can use the four row
    // numbers and dict without checking them again. The dictionary is fetched after Start and is
    // borrowed, so the fixture never releases it.
    void SetUp() override
    {
        ASSERT_TRUE(dialog.ready()) << dialog.error;
        ASSERT_EQ(dialog.Start(), noErr);
        ASSERT_EQ(dialog.RowCount(), 4);
        dict = dialog.session.SettingsDict();
        ASSERT_NE(dict, nullptr);
    }

    SInt32 Value(CFIndex row)
    {
        return GetControl32BitValue(dialog.Row(row)->ctl);
    }
    // Puts the value straight into the control without acting out a user's choice. The ticket and
    // the marks are checked only after a later Sync picks the value up.
    void SetValue(CFIndex row, SInt32 value)
    {
        SetControl32BitValue(dialog.Row(row)->ctl, value);
    }
    // Returns a marker in angle brackets for an absent entry or one of another type, so a failed
    // comparison says which it was. The type is checked before the cast because some tests store a
    // number or foreign entries.
    std::string Entry(const char* key)
    {
        CFStringRef keyString = MakeString(key);
        CFTypeRef value = CFDictionaryGetValue(dict, keyString);
        CFRelease(keyString);
        if (value == NULL)
            return "<missing>";
        return CFGetTypeID(value) == CFStringGetTypeID() ? ToStdString((CFStringRef)value) : "<not a string>";
    }
    // Replaces any entry already under the key. The key is released at once, as some callers do
    // with the value, so this relies on the dictionary holding its own references.
    void SetEntry(const char* key, CFTypeRef value)
    {
        CFStringRef keyString = MakeString(key);
        CFDictionarySetValue(dict, keyString, value);
        CFRelease(keyString);
    }
    std::string Marked(const char* key)
    {
        ppd_choice_t* choice = ppdFindMarkedChoice(dialog.session.ppd, key);
        return choice != NULL ? choice->choice : "<none>";
    }

    // GoogleTest makes a new fixture object for each test, so every test gets a fresh dialog and
    // ticket.
    PaneDialog dialog{SessionSpec{FixturePath("rows.ppd")}};
    CFMutableDictionaryRef dict = NULL;
};

TEST_F(SyncTest, EmptyTicketGivesEveryRowItsDefault)
{
    EXPECT_EQ(Value(kPageSizeRow), 1);
    // Popup values count from 1 in the order of the key's choices: Glossy is the second of three.
    EXPECT_EQ(Value(kMediaTypeRow), 2);
    EXPECT_EQ(Value(kCollateRow), 1);
    EXPECT_EQ(Value(kTonerSaveRow), 0);
    EXPECT_EQ(CFDictionaryGetCount(dict), 0) << "reading the ticket writes nothing into it";
}

// Each case puts a single entry in the ticket and first sets the row to a value other than the
// expected one. A sync that left the row alone would therefore fail in every case.
TEST_F(SyncTest, TicketToPaneTakesUsableEntriesElseTheDefault)
{
    SInt32 number = 3;
    CFNumberRef wrongType = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &number);
    CFStringRef texts[] = {MakeString("A5"),   MakeString("Tabloid"), MakeString("thick"), MakeString("Thick"),
                           MakeString("true"), MakeString("True"),    MakeString("False")};
    static const struct {
        const char* name;
        const char* key;
        int text; // index into texts; -1: the number
        CFIndex row;
        SInt32 before;
        // A popup entry must match a choice exactly, or the default is taken: "thick" gives 2,
        // Glossy. A check box is set only by the exact text "True": "true" clears Collate to 0
        // although its default is True. The number given to VQTonerSave leads to its default,
        // False.
        SInt32 expected;
    } cases[] = {
        {"a choice of the key", "PageSize", 0, kPageSizeRow, 2, 3},
        {"a choice the key lacks", "PageSize", 1, kPageSizeRow, 2, 1},
        {"a choice in other letter case", "MediaType", 2, kMediaTypeRow, 3, 2},
        {"an entry that is no string", "MediaType", -1, kMediaTypeRow, 3, 2},
        {"exact choice", "MediaType", 3, kMediaTypeRow, 1, 3},
        {"check box: true in lower case", "Collate", 4, kCollateRow, 1, 0},
        {"check box: True", "VQTonerSave", 5, kTonerSaveRow, 0, 1},
        {"check box: False", "Collate", 6, kCollateRow, 1, 0},
        {"check box: no string, default False", "VQTonerSave", -1, kTonerSaveRow, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the previous case's entry, so the row sees only its own and the count below must
        // be 1.
        CFDictionaryRemoveAllValues(dict);
        // Both branches are cast because number and string references are different pointer types
        // with no common one.
        SetEntry(c.key, c.text < 0 ? (CFTypeRef)wrongType : (CFTypeRef)texts[c.text]);
        SetValue(c.row, c.before);
        EXPECT_EQ(dialog.Sync(1), noErr);
        EXPECT_EQ(Value(c.row), c.expected) << "got " << Value(c.row) << ", expected " << c.expected;
        EXPECT_EQ(CFDictionaryGetCount(dict), 1) << "the ticket is read, not changed";
    }
    // The loop uses only EXPECT checks, so these releases are reached even after a failed case.
    for (CFStringRef text : texts)
        CFRelease(text);
    CFRelease(wrongType);
}

// PageSize starts with a text that is none of its choices, to show that the row's value replaces
// it, while ForeignKey shows that entries without a row are left alone.
TEST_F(SyncTest, PaneToTicketWritesEveryRowAndKeepsForeignEntries)
{
    CFStringRef kept = MakeString("kept");
    SetEntry("ForeignKey", kept);
    SetEntry("PageSize", kept);
    CFRelease(kept);

    SetValue(kPageSizeRow, 2);
    SetValue(kMediaTypeRow, 3);
    SetValue(kCollateRow, 0);
    SetValue(kTonerSaveRow, 1);
    EXPECT_EQ(dialog.Sync(0), noErr);
    EXPECT_EQ(Entry("PageSize"), "A4");
    EXPECT_EQ(Entry("MediaType"), "Thick");
    EXPECT_EQ(Entry("Collate"), "False");
    EXPECT_EQ(Entry("VQTonerSave"), "True");
    EXPECT_EQ(Entry("ForeignKey"), "kept");
    EXPECT_EQ(Entry("InputSlot"), "<missing>") << "a key without a row is not written";
    // Four rows plus ForeignKey; PageSize was overwritten, not added a second time.
    EXPECT_EQ(CFDictionaryGetCount(dict), 5);
    // Both directions end by marking the rows into the PPD.
    EXPECT_EQ(Marked("PageSize"), "A4");
    EXPECT_EQ(Marked("Collate"), "False");

    // Back from the ticket, nothing changes.
    EXPECT_EQ(dialog.Sync(1), noErr);
    EXPECT_EQ(Value(kPageSizeRow), 2);
    EXPECT_EQ(Value(kMediaTypeRow), 3);
    EXPECT_EQ(Value(kCollateRow), 0);
    EXPECT_EQ(Value(kTonerSaveRow), 1);
    EXPECT_EQ(Entry("ForeignKey"), "kept");
}

// Directions other than 0 and 1 move nothing between rows and ticket, yet still return noErr and
// mark the rows' current values into the PPD.
TEST_F(SyncTest, OtherDirectionsOnlyMark)
{
    SetValue(kPageSizeRow, 3);
    SetValue(kCollateRow, 0);
    for (Boolean direction : {(Boolean)2, (Boolean)255}) {
        // Boolean is a character type, so without the cast the message would show a character
        // instead of the number.
        SCOPED_TRACE(testing::Message() << "direction " << (int)direction);
        EXPECT_EQ(dialog.Sync(direction), noErr);
        EXPECT_EQ(Value(kPageSizeRow), 3);
        // The ticket was empty at the start, so a count of 0 means that nothing was written. Page
        // size staying at 3 means that the default was not read in either.
        EXPECT_EQ(CFDictionaryGetCount(dict), 0);
        EXPECT_EQ(Marked("PageSize"), "A5");
        EXPECT_EQ(Marked("Collate"), "False");
    }
    // A check box in its mixed state stands for "True".
    SetControlMaximum(dialog.Row(kCollateRow)->ctl, 2);
    SetValue(kCollateRow, 2);
    EXPECT_EQ(dialog.Sync(2), noErr);
    EXPECT_EQ(Marked("Collate"), "True");
}

// Puts a plain string where the session keeps its print settings ticket. Both directions must then
// fail before they touch a row or the PPD.
TEST_F(SyncTest, MissingPrintSettingsTicket)
{
    // This changes the control but not the marks, so the PPD still has Letter from Start. Had a
    // failing sync gone on to mark, it would show A5 below.
    SetValue(kPageSizeRow, 3);
    CFStringRef notATicket = MakeString("no ticket");
    PMSessionSetDataInSession(dialog.session.session, kPDE_PMPrintSettingsTicketRef, notATicket);
    CFRelease(notATicket);
    EXPECT_EQ(dialog.Sync(1), -30891);
    EXPECT_EQ(dialog.Sync(0), -30891);
    EXPECT_EQ(Value(kPageSizeRow), 3);
    EXPECT_EQ(Marked("PageSize"), "Letter") << "nothing is marked";
}

// What is written follows the check box alone and is not looked up among the key's choices:
// VQTonerSave offers Off and On but gets "True" when checked.
TEST(SyncCheckBoxTest, CheckBoxRowsWriteTrueOrFalseWhateverTheKeysChoices)
{
    // checkbox_odd.ppd: Collate offers only True, VQTonerSave offers Off and On.
    PaneDialog dialog(SessionSpec{FixturePath("checkbox_odd.ppd")});
    ASSERT_TRUE(dialog.ready()) << dialog.error;
    ASSERT_EQ(dialog.Start(), noErr);
    ASSERT_EQ(dialog.RowCount(), 2);
    EXPECT_EQ(GetControl32BitValue(dialog.Row(0)->ctl), 1) << "default True";
    // Only a default named True checks the box, so a default of On leaves it clear.
    EXPECT_EQ(GetControl32BitValue(dialog.Row(1)->ctl), 0) << "default On is not True";

    SetControl32BitValue(dialog.Row(1)->ctl, 1);
    EXPECT_EQ(dialog.Sync(0), noErr);
    CFMutableDictionaryRef dict = dialog.session.SettingsDict();
    EXPECT_EQ(ToStdString((CFStringRef)CFDictionaryGetValue(dict, CFSTR("Collate"))), "True");
    EXPECT_EQ(ToStdString((CFStringRef)CFDictionaryGetValue(dict, CFSTR("VQTonerSave"))), "True");
}

// The ticket's own entry comes first, then the page setup's paper, then the key's default. The
// paper is used only when the entry is absent: with paper A4 and the entry Tabloid the row goes to
// Letter, not A4.
TEST(SyncPageFormatTest, WithoutAPageSizeEntryThePageSetupsPaperStands)
{
    // page_format_paper.ppd: PageSize Letter (default), A4, A5; MediaType
    // Plain (default), Transparency; A4 conflicts with Transparency.
    static const struct {
        const char* paper;          // the page format's paper
        const char* ticketPageSize; // NULL: no entry
        const char* shown;          // the PageSize row's choice after Initialize
    } cases[] = {
        {"A4", NULL, "A4"},          {"A5", NULL, "A5"},
        {"Letter", NULL, "Letter"},  {"A4", "A5", "A5"}, // the ticket's own entry wins
        {"A4", "Tabloid", "Letter"},                     // an entry naming no choice takes the default
    };
    // In the PPD's order, so a row value of 2 is choices[1], A4.
    static const char* const choices[] = {"Letter", "A4", "A5"};
    for (const bool cupsPath : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "paper " << c.paper << ", ticket " << (c.ticketPageSize ? c.ticketPageSize : "(none)")
                         << (cupsPath ? " (CUPS)" : " (compiled PPD)"));
            SessionSpec spec{FixturePath("page_format_paper.ppd")};
            spec.cupsPath = cupsPath;
            spec.paperName = c.paper;
            // NULL leaves the settings empty, so the ticket has no PageSize entry; an entry with
            // an unknown name is a different case.
            if (c.ticketPageSize != NULL)
                spec.settings = {{"PageSize", c.ticketPageSize}};
            PaneDialog dialog(spec);
            ASSERT_TRUE(dialog.ready()) << dialog.error;
            ASSERT_EQ(dialog.Start(), noErr);
            ASSERT_EQ(dialog.RowCount(), 2);
            SInt32 value = GetControl32BitValue(dialog.Row(0)->ctl);
            // Guards the array index in the next check.
            ASSERT_TRUE(value >= 1 && value <= 3) << value;
            EXPECT_STREQ(choices[value - 1], c.shown);
            // The marks in the session's PPD are compared only on the CUPS path; on the other path
            // the row's value is the evidence.
            if (cupsPath) {
                EXPECT_STREQ(ppdFindMarkedChoice(dialog.session.ppd, "PageSize")->choice, c.shown);
            }
            // A second sync from the ticket keeps it.
            EXPECT_EQ(dialog.Sync(1), noErr);
            // Without an entry the second sync must find the page setup's paper again instead of
            // going to Letter.
            EXPECT_EQ(GetControl32BitValue(dialog.Row(0)->ctl), value);
        }
    }
}

// The page setup's custom size stays marked in the CUPS PPD with its
// dimensions through every later marking: a choice on another row, a menu
// opened, PageSize set away and back, a sync either way.
TEST(SyncPageFormatTest, TheCustomSizeStaysMarkedWithItsDimensions)
{
    SessionSpec spec{std::string(PANE_FIXTURES_DIR) + "/host/paper-sizes.ppd"};
    // The name is not among the PPD's page sizes, so the paper can only be shown as Custom, with
    // the width and length given in points.
    spec.paperName = "w600h900";
    spec.paperWidth = 600;
    spec.paperLength = 900;
    PaneDialog dialog(spec);
    ASSERT_TRUE(dialog.ready()) << dialog.error;
    ASSERT_EQ(dialog.Start(), noErr);
    ASSERT_EQ(dialog.RowCount(), 2);
    ControlRef pageSize = dialog.Row(0)->ctl;
    ControlRef mediaType = dialog.Row(1)->ctl;
    // paper-sizes.ppd: PageSize Custom, Letter, A4, A4Full, Tabloid; MediaType Plain, Labels.
    const SInt32 kCustomItem = 1, kLetterItem = 2;

    enum Action { kNothing, kChooseMediaType, kOpenPageSizeMenu, kChooseLetter, kChooseCustom, kSyncOut, kSyncIn };
    // The steps run in this order on one dialog, each starting from the state the last one left.
    // "Custom again" is a real test only because Letter was marked just before, and the sync from
    // the ticket reads what the sync to it wrote.
    static const struct {
        const char* name;
        Action action;
        const char* marked; // PageSize's marked choice afterwards
    } kSteps[] = {
        {"Initialize", kNothing, "Custom"},
        {"MediaType set", kChooseMediaType, "Custom"},
        {"PageSize menu opened", kOpenPageSizeMenu, "Custom"},
        {"Letter", kChooseLetter, "Letter"},
        {"Custom again", kChooseCustom, "Custom"},
        {"sync to the ticket", kSyncOut, "Custom"},
        {"sync from the ticket", kSyncIn, "Custom"},
    };
    for (const auto& step : kSteps) {
        SCOPED_TRACE(step.name);
        switch (step.action) {
        case kNothing:
            break;
        case kChooseMediaType:
            EXPECT_EQ(PDChoosePopupItem(mediaType, 2, NULL, NULL), noErr);
            break;
        case kOpenPageSizeMenu:
            // The menu is opened without choosing anything, yet the Custom mark and its dimensions
            // must be the same afterwards.
            EXPECT_EQ(PDOpenPopupMenu(pageSize, NULL, NULL), noErr);
            break;
        case kChooseLetter:
            EXPECT_EQ(PDChoosePopupItem(pageSize, kLetterItem, NULL, NULL), noErr);
            break;
        case kChooseCustom:
            // The menu item carries no dimensions, so 600 by 900 has to come back from what the
            // pane kept while Letter was chosen.
            EXPECT_EQ(PDChoosePopupItem(pageSize, kCustomItem, NULL, NULL), noErr);
            break;
        case kSyncOut:
            EXPECT_EQ(dialog.Sync(0), noErr);
            break;
        case kSyncIn:
            EXPECT_EQ(dialog.Sync(1), noErr);
            break;
        }
        ppd_choice_t* markedChoice = ppdFindMarkedChoice(dialog.session.ppd, "PageSize");
        // Stops here if nothing is marked, because the next check follows the pointer.
        ASSERT_NE(markedChoice, nullptr);
        EXPECT_STREQ(markedChoice->choice, step.marked);
        // After the Letter step there are no custom dimensions to compare.
        if (std::string(step.marked) != "Custom")
            continue;
        EXPECT_EQ(GetControl32BitValue(pageSize), kCustomItem);
        // With a NULL name libcups returns the size that is currently marked, so this reads the
        // result of the marking and not the size of a given name.
        ppd_size_t* markedSize = ppdPageSize(dialog.session.ppd, NULL);
        ASSERT_NE(markedSize, nullptr);
        EXPECT_STREQ(markedSize->name, "Custom");
        EXPECT_EQ(markedSize->width, 600) << "got " << markedSize->width << ", expected 600";
        EXPECT_EQ(markedSize->length, 900) << "got " << markedSize->length << ", expected 900";
    }
    // The entry carries the dimensions in its name, which is how the sync from the ticket could
    // restore them.
    CFStringRef written = (CFStringRef)CFDictionaryGetValue(dialog.session.SettingsDict(), CFSTR("PageSize"));
    EXPECT_EQ(ToStdString(written), "Custom.600x900");
}

// A ticket's custom size wins over the page setup's paper and is marked in
// the CUPS PPD with its own dimensions.
TEST(SyncPageFormatTest, TheTicketsCustomSizeIsMarkedWithItsDimensions)
{
    static const struct {
        const char* paper;
        const char* ticket;
        // In points, 72 to the inch: "Custom.5x6in" gives 5 x 72 = 360 by 6 x 72 = 432. Without a
        // unit the numbers are already points.
        float width, length;
    } cases[] = {
        {"A4", "Custom.500x700", 500, 700},
        {"w600h900", "Custom.300x400", 300, 400},
        {"w600h900", "Custom.5x6in", 360, 432},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.paper) + ", ticket " + c.ticket);
        SessionSpec spec{std::string(PANE_FIXTURES_DIR) + "/host/paper-sizes.ppd"};
        spec.paperName = c.paper;
        // Only the custom paper needs its dimensions spelled out; for A4 the spec keeps its own
        // defaults.
        if (spec.paperName == "w600h900") {
            spec.paperWidth = 600;
            spec.paperLength = 900;
        }
        spec.settings = {{"PageSize", c.ticket}};
        PaneDialog dialog(spec);
        ASSERT_TRUE(dialog.ready()) << dialog.error;
        ASSERT_EQ(dialog.Start(), noErr);
        ppd_size_t* markedSize = ppdPageSize(dialog.session.ppd, NULL);
        ASSERT_NE(markedSize, nullptr);
        EXPECT_STREQ(markedSize->name, "Custom");
        // Exact comparison works here because whole numbers of this size are represented exactly
        // in a float.
        EXPECT_EQ(markedSize->width, c.width) << "got " << markedSize->width << ", expected " << c.width;
        EXPECT_EQ(markedSize->length, c.length) << "got " << markedSize->length << ", expected " << c.length;
    }
}

// The paper comes from the page setup alone, with no PageSize entry in the ticket, and must still
// count in the PPD's constraints. Choosing Transparency against A4 marks both rows and holds
// printing back, on both paths.
TEST(SyncPageFormatTest, AConflictWithThePageSetupsPaperIsShown)
{
    for (const bool cupsPath : {true, false}) {
        SCOPED_TRACE(cupsPath ? "CUPS" : "compiled PPD");
        SessionSpec spec{FixturePath("page_format_paper.ppd")};
        spec.cupsPath = cupsPath;
        spec.paperName = "A4";
        PaneDialog dialog(spec);
        ASSERT_TRUE(dialog.ready()) << dialog.error;
        ASSERT_EQ(dialog.Start(), noErr);
        // Value 2 is A4. Without it there would be no conflict, and the checks below would say
        // nothing about the page setup's paper.
        ASSERT_EQ(GetControl32BitValue(dialog.Row(0)->ctl), 2);
        EXPECT_EQ(PDChoosePopupItem(dialog.Row(1)->ctl, 2, NULL, NULL), noErr); // Transparency
        EXPECT_TRUE(IsBoldItalic(dialog.Row(0)->ctl));
        EXPECT_TRUE(IsBoldItalic(dialog.Row(1)->ctl));
        // The counters are compared with their values before the command, so records left by
        // earlier tests do not matter.
        long printsBefore = PDGetPrintCount();
        long alertsBefore = PDGetAlertCount();
        PDSendCommand(dialog.session.window, kHICommandOK);
        EXPECT_EQ(PDGetPrintCount(), printsBefore) << "printing must be held back";
        EXPECT_EQ(PDGetAlertCount(), alertsBefore + 1);
        // Clears this pass's alert and other records before the next path, or the next test, runs.
        PDResetRecords();
    }
}

} // namespace
