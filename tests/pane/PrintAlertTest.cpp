// The print-time check through the real bundle: Print with a conflict left
// beeps, shows the caution alert naming one pair and holds printing back.
#include <gtest/gtest.h>

#include "PaneHarness.h"

// The tests read the session's PPD through libcups, which marks that interface deprecated.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

using namespace pane_test;

namespace
{

// alert.ppd's choices as menu items.
enum { kLetter = 1, kA4 = 2 };
enum { kAuto = 1, kManual = 2 };
enum { kPlain = 1, kTransparency = 2, kLabels = 3, kGlossy = 4 };
enum { kNone = 1, kNoTumble = 2, kTumble = 3 };

struct Choice {
    const char* key;
    MenuItemIndex item;
};

// The localized text of key in a loaded bundle's strings table.
std::string Localized(const PaneDialog& dialog, const char* key)
{
    CFStringRef keyString = MakeString(key);
    CFStringRef text =
        CFBundleCopyLocalizedString(CFPlugInGetBundle(dialog.bundle->plugIn), keyString, keyString, NULL);
    std::string result = ToStdString(text);
    CFRelease(keyString);
    if (text != NULL)
        CFRelease(text);
    return result;
}

// Chooses an item of the row whose key has that position in the model.
void ChooseAll(PaneDialog& dialog, const std::vector<std::string>& keys, const std::vector<Choice>& choices)
{
    for (const Choice& choice : choices) {
        size_t row = 0;
        while (row < keys.size() && keys[row] != choice.key)
            row++;
        ASSERT_LT(row, keys.size()) << choice.key;
        ASSERT_EQ(PDChoosePopupItem(dialog.Row((CFIndex)row)->ctl, choice.item, NULL, NULL), noErr) << choice.key;
    }
}

// The explanation the alert should show: the localized message, then the
// two "  text: text" lines; empty when no pair is named.
std::string Explanation(const PaneDialog& dialog, const char* key, const char* option, const char* invalKey,
                        const char* invalOption)
{
    if (key == NULL)
        return "";
    return Localized(dialog, "Alert Message") + "\n  " + key + ": " + option + "\n  " + invalKey + ": " + invalOption;
}

// Starts and ends every test with no beeps, alerts or prints recorded.
class PrintAlertTest : public ::testing::Test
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

struct AlertCase {
    const char* name;
    bool cupsPath;
    bool reordered; // the bundle lists MediaType, Duplex, PageSize, InputSlot first
    std::vector<Choice> choices;
    const char* pair[4]; // key, choice, other key, its choice; {NULL}: empty explanation
};

TEST_F(PrintAlertTest, PrintWithAConflictShowsOnePair)
{
    // A bundle whose list starts MediaType, Duplex, PageSize, InputSlot.
    BundleCopy reordered("reordered");
    ASSERT_TRUE(reordered.ok());
    ASSERT_TRUE(reordered.Replace("Info.plist", "<string>PageSize</string>", "<string>VQKeyA</string>"));
    ASSERT_TRUE(reordered.Replace("Info.plist", "<string>InputSlot</string>", "<string>VQKeyB</string>"));
    ASSERT_TRUE(reordered.Replace("Info.plist", "<string>MediaType</string>", "<string>PageSize</string>"));
    ASSERT_TRUE(reordered.Replace("Info.plist", "<string>Duplex</string>", "<string>InputSlot</string>"));
    ASSERT_TRUE(reordered.Replace("Info.plist", "<string>VQKeyA</string>", "<string>MediaType</string>"));
    ASSERT_TRUE(reordered.Replace("Info.plist", "<string>VQKeyB</string>", "<string>Duplex</string>"));

    static const AlertCase cases[] = {
        {"A4 against Manual Feed, stated from PageSize",
         true,
         false,
         {{"PageSize", kA4}, {"InputSlot", kManual}},
         {"Paper Size", "A4 Sheet", "Paper Source", "Manual Feed"}},
        {"PageSize is named before the pane's other keys",
         true,
         true,
         {{"MediaType", kTransparency}, {"Duplex", kNoTumble}, {"PageSize", kA4}, {"InputSlot", kManual}},
         {"Paper Size", "A4 Sheet", "Paper Source", "Manual Feed"}},
        {"InputSlot is named before the pane's other keys",
         true,
         true,
         {{"MediaType", kLabels}, {"InputSlot", kManual}},
         {"Paper Source", "Manual Feed", "Paper Type", "Labels"}},
        {"two pane keys stated both ways",
         true,
         false,
         {{"MediaType", kTransparency}, {"Duplex", kNoTumble}},
         {"Paper Type", "Transparency", "Two-Sided", "Long Edge"}},
        {"stated only from the second key's side: looked up the other way",
         true,
         false,
         {{"MediaType", kGlossy}, {"Duplex", kTumble}},
         {"Paper Type", "Glossy Paper", "Two-Sided", "Short Edge"}},
        {"compiled PPD: the first flagged key in the pane's order",
         false,
         false,
         {{"MediaType", kTransparency}, {"Duplex", kNoTumble}},
         {"Paper Type", "Transparency", "Two-Sided", "Long Edge"}},
        {"compiled PPD: PageSize against InputSlot",
         false,
         false,
         {{"PageSize", kA4}, {"InputSlot", kManual}},
         {"Paper Size", "A4 Sheet", "Paper Source", "Manual Feed"}},
        {"compiled PPD: a constraint counts from its first side",
         false,
         false,
         {{"MediaType", kGlossy}, {"Duplex", kTumble}},
         {"Two-Sided", "Short Edge", "Paper Type", "Glossy Paper"}},
    };
    for (const AlertCase& c : cases) {
        SCOPED_TRACE(c.name);
        PDResetRecords();
        SessionSpec spec{FixturePath("alert.ppd")};
        spec.cupsPath = c.cupsPath;
        PaneDialog dialog(spec, c.reordered ? reordered.dir : PANE_BUNDLE_DIR);
        ASSERT_TRUE(dialog.ready()) << dialog.error;
        ASSERT_EQ(dialog.Start(), noErr);
        std::vector<std::string> keys = c.reordered
                                            ? std::vector<std::string>{"MediaType", "Duplex", "PageSize", "InputSlot"}
                                            : std::vector<std::string>{"PageSize", "InputSlot", "MediaType", "Duplex"};
        ChooseAll(dialog, keys, c.choices);

        EXPECT_EQ(PDSendCommand(dialog.session.window, kHICommandOK), noErr) << "the command is consumed";
        EXPECT_EQ(PDGetBeepCount(), 1);
        EXPECT_EQ(PDGetPrintCount(), 0) << "printing is held back";
        ASSERT_EQ(PDGetAlertCount(), 1);
        AlertType type = -1;
        CFStringRef title = NULL, message = NULL;
        ASSERT_EQ(PDGetAlert(0, &type, &title, &message), noErr);
        EXPECT_EQ(type, kAlertCautionAlert);
        EXPECT_EQ(ToStdString(title), Localized(dialog, "Alert Title"));
        EXPECT_EQ(ToStdString(message), Explanation(dialog, c.pair[0], c.pair[1], c.pair[2], c.pair[3]));
    }
}

TEST_F(PrintAlertTest, ConflictOutsideThePaneStillHoldsPrintingBackAndIsNamed)
{
    // VQColor against VQFinish: neither is a key of the pane, and both are
    // named by the PPD's own texts, with no place in this dialog to change them.
    SessionSpec spec{FixturePath("alert.ppd")};
    spec.installed = {{"VQColor", "Color"}, {"VQFinish", "On"}};
    PaneDialog dialog(spec);
    ASSERT_TRUE(dialog.ready()) << dialog.error;
    ASSERT_EQ(dialog.Start(), noErr);
    EXPECT_NE(ppdConflicts(dialog.session.ppd), 0);
    EXPECT_EQ(PDSendCommand(dialog.session.window, kHICommandOK), noErr);
    EXPECT_EQ(PDGetBeepCount(), 1);
    EXPECT_EQ(PDGetPrintCount(), 0);
    ASSERT_EQ(PDGetAlertCount(), 1);
    AlertType type = -1;
    CFStringRef title = NULL, message = NULL;
    ASSERT_EQ(PDGetAlert(0, &type, &title, &message), noErr);
    EXPECT_EQ(ToStdString(message), Explanation(dialog, "Color Mode (not in this dialog)", "Color",
                                                "Gloss Finish (not in this dialog)", "On"));
}

// one_sided.ppd: constraints stated from one side only and partners the pane
// has no row for.  Whenever Print is held back, the alert names a pair.
TEST_F(PrintAlertTest, HeldBackPrintAlwaysNamesAPair)
{
    static const std::vector<std::string> keys = {"InputSlot", "MediaType", "Duplex", "VQStapling"};
    static const struct {
        const char* name;
        bool cupsPath;
        KeywordPairs installed;
        std::vector<Choice> choices;
        const char* pair[4];
    } cases[] = {
        {"asked from the key on the constraint's second side",
         true,
         {},
         {{"MediaType", 2}, {"InputSlot", 2}},
         {"Paper Source", "Manual Feed", "Paper Type", "Transparency"}},
        {"compiled PPD: the same constraint from its first side",
         false,
         {},
         {{"MediaType", 2}, {"InputSlot", 2}},
         {"Paper Type", "Transparency", "Paper Source", "Manual Feed"}},
        {"a partner without a row, on the constraint's first side",
         true,
         {{"VQColor", "Color"}},
         {{"Duplex", 2}},
         {"Two-Sided", "Short Edge", "Color Mode (not in this dialog)", "Color"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PDResetRecords();
        SessionSpec spec{FixturePath("one_sided.ppd")};
        spec.cupsPath = c.cupsPath;
        spec.installed = c.installed;
        PaneDialog dialog(spec);
        ASSERT_TRUE(dialog.ready()) << dialog.error;
        ASSERT_EQ(dialog.Start(), noErr);
        ChooseAll(dialog, keys, c.choices);

        EXPECT_EQ(PDSendCommand(dialog.session.window, kHICommandOK), noErr);
        EXPECT_EQ(PDGetPrintCount(), 0) << "printing is held back";
        ASSERT_EQ(PDGetAlertCount(), 1);
        AlertType type = -1;
        CFStringRef title = NULL, message = NULL;
        ASSERT_EQ(PDGetAlert(0, &type, &title, &message), noErr);
        EXPECT_EQ(ToStdString(message), Explanation(dialog, c.pair[0], c.pair[1], c.pair[2], c.pair[3]));
    }
}

TEST_F(PrintAlertTest, PrintRepeatsTheCheckUntilTheConflictIsGone)
{
    for (const bool cupsPath : {true, false}) {
        SCOPED_TRACE(cupsPath ? "CUPS" : "compiled PPD");
        PDResetRecords();
        SessionSpec spec{FixturePath("alert.ppd")};
        spec.cupsPath = cupsPath;
        PaneDialog dialog(spec);
        ASSERT_TRUE(dialog.ready()) << dialog.error;
        ASSERT_EQ(dialog.Start(), noErr);
        WindowRef window = dialog.session.window;

        // Without a conflict Print prints.
        PDSendCommand(window, kHICommandOK);
        EXPECT_EQ(PDGetPrintCount(), 1);
        EXPECT_EQ(PDGetBeepCount(), 0);

        ChooseAll(dialog, {"PageSize", "InputSlot", "MediaType", "Duplex"},
                  {{"MediaType", kTransparency}, {"Duplex", kNoTumble}});
        // Other commands pass untouched even with a conflict.
        PDSendCommand(window, kHICommandCancel);
        EXPECT_EQ(PDGetCancelCount(), 1);
        EXPECT_EQ(PDGetBeepCount(), 0);

        // Each Print repeats beep and alert while the conflict remains.
        PDSendCommand(window, kHICommandOK);
        PDSendCommand(window, kHICommandOK);
        EXPECT_EQ(PDGetBeepCount(), 2);
        EXPECT_EQ(PDGetAlertCount(), 2);
        EXPECT_EQ(PDGetPrintCount(), 1);

        ChooseAll(dialog, {"PageSize", "InputSlot", "MediaType", "Duplex"}, {{"Duplex", kNone}});
        PDSendCommand(window, kHICommandOK);
        EXPECT_EQ(PDGetPrintCount(), 2);
        EXPECT_EQ(PDGetBeepCount(), 2);

        // After Terminate the handler is gone: Print prints whatever the marks.
        ChooseAll(dialog, {"PageSize", "InputSlot", "MediaType", "Duplex"}, {{"Duplex", kNoTumble}});
        ASSERT_EQ(dialog.table()->Terminate(dialog.pdeContext, noErr), noErr);
        dialog.terminated = true;
        PDSendCommand(window, kHICommandOK);
        EXPECT_EQ(PDGetPrintCount(), 3);
        EXPECT_EQ(PDGetBeepCount(), 2);
    }
}

TEST_F(PrintAlertTest, AlertTitleFallsBackToItsKey)
{
    // A strings table without "Alert Title": the key itself is the title.
    BundleCopy copy("alerttexts");
    ASSERT_TRUE(copy.ok());
    ASSERT_TRUE(copy.Replace("Resources/English.lproj/Localizable.strings", "\"Alert Title\"", "\"Unused Title\""));
    PaneDialog dialog(SessionSpec{FixturePath("alert.ppd")}, copy.dir);
    ASSERT_TRUE(dialog.ready()) << dialog.error;
    ASSERT_EQ(dialog.Start(), noErr);
    ChooseAll(dialog, {"PageSize", "InputSlot", "MediaType", "Duplex"},
              {{"MediaType", kTransparency}, {"Duplex", kNoTumble}});
    PDSendCommand(dialog.session.window, kHICommandOK);
    ASSERT_EQ(PDGetAlertCount(), 1);
    AlertType type = -1;
    CFStringRef title = NULL, message = NULL;
    ASSERT_EQ(PDGetAlert(0, &type, &title, &message), noErr);
    EXPECT_EQ(ToStdString(title), "Alert Title");
}

} // namespace
