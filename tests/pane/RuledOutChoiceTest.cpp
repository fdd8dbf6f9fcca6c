// Choices that the printer's installed options rule out, through the real
// bundle on both paths: a ticket value naming one falls back to the key's
// default, the first-conflict fix passes over them, and a row left on one is
// in conflict (bold italic, Print held back with an alert naming the option);
// a row with no choice left is disabled and holds no conflict.
#include <gtest/gtest.h>

#include "PaneHarness.h"

using namespace pane_test;

namespace
{

// ruled_out.ppd's rows and their choices as control values.
enum { kInputSlotRow, kMediaTypeRow, kDuplexRow, kCollateRow };
enum { kTray1 = 1, kTray2 = 2, kManual = 3 };
enum { kPlain = 1, kLabels = 2 };
enum { kLongEdge = 1, kOff = 2 };

struct RuledOutCase {
    const char* name;
    KeywordPairs settings;
    KeywordPairs installed;
    SInt32 values[4];      // InputSlot, MediaType, Duplex, Collate after Initialize
    const char* boldRows;  // 'B' for each row in bold italic, '-' otherwise
    const char* alertPair; // the alert's two lines; NULL: Print prints
};

class RuledOutChoiceTest : public ::testing::TestWithParam<bool>
{
  protected:
    void SetUp() override
    {
        PDResetRecords();
    }
    void TearDown() override
    {
        PDResetRecords();
    }
};

TEST_P(RuledOutChoiceTest, RuledOutChoicesAreNeverFree)
{
    static const RuledOutCase cases[] = {
        {"a ticket value the installed options rule out falls back to the default",
         {{"InputSlot", "Tray2"}, {"Duplex", "None"}, {"Collate", "True"}},
         {},
         {kManual, kPlain, kOff, 0},
         "----",
         NULL},
        {"with the option installed the ticket value stands",
         {{"InputSlot", "Tray2"}, {"Duplex", "None"}, {"Collate", "True"}},
         {{"VQOptionalTray", "True"}},
         {kTray2, kPlain, kOff, 1},
         "----",
         NULL},
        {"the first-conflict fix passes over a ruled-out choice",
         {{"InputSlot", "Tray1"}, {"MediaType", "Labels"}, {"Duplex", "None"}},
         {},
         {kManual, kLabels, kOff, 0},
         "----",
         NULL},
        {"a row on a ruled-out choice is moved by the first-conflict fix",
         {},
         {},
         {kManual, kPlain, kOff, 0},
         "----",
         NULL},
        {"a ruled-out default gives way to the first free choice, not item 1",
         {{"InputSlot", "Tray1"}, {"MediaType", "Labels"}},
         {},
         {kManual, kLabels, kOff, 0},
         "----",
         NULL},
        {"the same with the installed option named in the printer's ticket",
         {{"InputSlot", "Tray1"}, {"MediaType", "Labels"}},
         {{"VQDuplexUnit", "False"}, {"VQOptionalTray", "False"}},
         {kManual, kLabels, kOff, 0},
         "----",
         NULL},
        {"with the duplex unit installed the default stands",
         {{"InputSlot", "Tray1"}, {"MediaType", "Labels"}},
         {{"VQDuplexUnit", "True"}},
         {kManual, kLabels, kLongEdge, 0},
         "----",
         NULL},
    };
    for (const RuledOutCase& c : cases) {
        SCOPED_TRACE(c.name);
        PDResetRecords();
        SessionSpec spec{FixturePath("ruled_out.ppd")};
        spec.cupsPath = GetParam();
        spec.settings = c.settings;
        spec.installed = c.installed;
        PaneDialog dialog(spec);
        ASSERT_TRUE(dialog.ready()) << dialog.error;
        ASSERT_EQ(dialog.Start(), noErr);
        ASSERT_EQ(dialog.RowCount(), 4);

        std::string bold;
        for (CFIndex j = 0; j < 4; j++) {
            EXPECT_EQ(GetControl32BitValue(dialog.Row(j)->ctl), c.values[j]) << "row " << j;
            bold += IsBoldItalic(dialog.Row(j)->ctl) ? 'B' : '-';
        }
        EXPECT_EQ(bold, c.boldRows);

        EXPECT_EQ(PDSendCommand(dialog.session.window, kHICommandOK), noErr);
        if (c.alertPair == NULL) {
            EXPECT_EQ(PDGetPrintCount(), 1);
            EXPECT_EQ(PDGetAlertCount(), 0);
            continue;
        }
        EXPECT_EQ(PDGetPrintCount(), 0) << "printing is held back";
        EXPECT_EQ(PDGetBeepCount(), 1);
        ASSERT_EQ(PDGetAlertCount(), 1);
        AlertType type = -1;
        CFStringRef title = NULL, message = NULL;
        ASSERT_EQ(PDGetAlert(0, &type, &title, &message), noErr);
        std::string text = ToStdString(message);
        std::string::size_type lines = text.find('\n');
        ASSERT_NE(lines, std::string::npos) << text;
        EXPECT_EQ(text.substr(lines + 1), c.alertPair);
    }
}

// Sync from a ticket later on applies the same rule as at Initialize.
TEST_P(RuledOutChoiceTest, SyncFromTheTicketRefusesARuledOutChoice)
{
    SessionSpec spec{FixturePath("ruled_out.ppd")};
    spec.cupsPath = GetParam();
    PaneDialog dialog(spec);
    ASSERT_TRUE(dialog.ready()) << dialog.error;
    ASSERT_EQ(dialog.Start(), noErr);
    ASSERT_EQ(dialog.RowCount(), 4);

    ASSERT_EQ(PDChoosePopupItem(dialog.Row(kInputSlotRow)->ctl, kTray1, NULL, NULL), noErr);
    CFMutableDictionaryRef dict = dialog.session.SettingsDict();
    CFDictionarySetValue(dict, CFSTR("InputSlot"), CFSTR("Tray2"));
    CFDictionarySetValue(dict, CFSTR("Collate"), CFSTR("True"));
    ASSERT_EQ(dialog.Sync(1), noErr);
    EXPECT_EQ(GetControl32BitValue(dialog.Row(kInputSlotRow)->ctl), kManual) << "the key's default";
    EXPECT_EQ(GetControl32BitValue(dialog.Row(kCollateRow)->ctl), 0) << "the key's default";
    EXPECT_FALSE(IsBoldItalic(dialog.Row(kInputSlotRow)->ctl));
}

// ruled_out_unnamed.ppd's rows in model order.
enum { kUnnamedMediaTypeRow, kOutputBinRow, kStaplingRow, kHalftoneRow };

// '+' for each enabled item of the row's menu, '-' for each disabled one.
std::string EnabledItems(ControlRef control)
{
    MenuRef menu = GetControlPopupMenuHandle(control);
    std::string items;
    for (UInt16 i = 1; menu != NULL && i <= CountMenuItems(menu); i++)
        items += IsMenuItemEnabled(menu, i) ? '+' : '-';
    return items;
}

// The text of the control's help tag, empty when it has none.
std::string HelpText(ControlRef control)
{
    HMHelpContentRec help = {};
    if (HMGetControlHelpContent(control, &help) != noErr ||
        help.content[kHMMinimumContentIndex].contentType != kHMCFStringContent)
        return std::string();
    return ToStdString(help.content[kHMMinimumContentIndex].u.tagCFString);
}

// Constraints that name a row's key without a choice, against an installed
// option on either side: the key's choices but None, Off and False (in any
// letter case) are ruled out; a row left with none is disabled, says why and
// takes no part in the constraints (not marked, not sent in the ticket).
TEST_P(RuledOutChoiceTest, AKeyNamedWithoutAChoiceHasEveryChoiceButTheOffOnesRuledOut)
{
    static const struct {
        const char* name;
        KeywordPairs installed;
        SInt32 values[4];     // MediaType, OutputBin, VQStapling, VQHalftone after Initialize
        const char* items[3]; // OutputBin's, VQStapling's and VQHalftone's items
        bool halftoneEnabled;
        const char* boldRows; // with Transparency chosen, against Halftone's Fine
        bool prints;
    } cases[] = {
        {"nothing installed", {}, {1, 1, 1, 1}, {"+--", "+-", "--"}, false, "----", true},
        {"mailbox and screen kit installed",
         {{"VQMailbox", "Bins"}, {"VQScreenKit", "True"}},
         {1, 2, 2, 1},
         {"+++", "++", "++"},
         true,
         "B--B",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PDResetRecords();
        SessionSpec spec{FixturePath("ruled_out_unnamed.ppd")};
        spec.cupsPath = GetParam();
        spec.installed = c.installed;
        spec.settings = {{"OutputBin", "Upper"}, {"VQStapling", "TopLeft"}};
        PaneDialog dialog(spec);
        ASSERT_TRUE(dialog.ready()) << dialog.error;
        ASSERT_EQ(dialog.Start(), noErr);
        ASSERT_EQ(dialog.RowCount(), 4);

        for (CFIndex j = 0; j < 4; j++)
            EXPECT_EQ(GetControl32BitValue(dialog.Row(j)->ctl), c.values[j]) << "row " << j;
        EXPECT_EQ(EnabledItems(dialog.Row(kOutputBinRow)->ctl), c.items[0]);
        EXPECT_EQ(EnabledItems(dialog.Row(kStaplingRow)->ctl), c.items[1]);
        EXPECT_EQ(EnabledItems(dialog.Row(kHalftoneRow)->ctl), c.items[2]);
        ControlRef halftone = dialog.Row(kHalftoneRow)->ctl;
        EXPECT_EQ(IsControlEnabled(halftone) != 0, c.halftoneEnabled);
        EXPECT_EQ(HelpText(halftone).empty(), c.halftoneEnabled) << HelpText(halftone);
        EXPECT_TRUE(HelpText(dialog.Row(kOutputBinRow)->ctl).empty());

        ASSERT_EQ(dialog.Sync(0), noErr);
        CFMutableDictionaryRef dict = dialog.session.SettingsDict();
        EXPECT_EQ(CFDictionaryContainsKey(dict, CFSTR("VQHalftone")) != 0, c.halftoneEnabled);
        EXPECT_TRUE(CFDictionaryContainsKey(dict, CFSTR("OutputBin")));

        ASSERT_EQ(PDChoosePopupItem(dialog.Row(kUnnamedMediaTypeRow)->ctl, 2, NULL, NULL), noErr);
        std::string bold;
        for (CFIndex j = 0; j < 4; j++)
            bold += IsBoldItalic(dialog.Row(j)->ctl) ? 'B' : '-';
        EXPECT_EQ(bold, c.boldRows);

        EXPECT_EQ(PDSendCommand(dialog.session.window, kHICommandOK), noErr);
        EXPECT_EQ(PDGetPrintCount(), c.prints ? 1 : 0);
        EXPECT_EQ(PDGetAlertCount(), c.prints ? 0 : 1);
    }
}

INSTANTIATE_TEST_SUITE_P(BothPaths, RuledOutChoiceTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("CUPS") : std::string("CompiledPPD");
                         });

} // namespace
