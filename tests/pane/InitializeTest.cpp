// Initialize through the real bundle, its nib and real PPD files: rows,
// hidden keys, the printer match, session values, geometry, the logo and
// the final conflict pass.
#include <gtest/gtest.h>

#include "PaneHarness.h"
#include "TestPNG.h"

// The tests read the session's PPD through libcups, which marks that interface deprecated.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

using namespace pane_test;

namespace
{

// The texts of a menu's items, in order.
std::vector<std::string> MenuTexts(MenuRef menu)
{
    std::vector<std::string> texts;
    // Menu items are numbered from 1, so the bound is inclusive and an empty menu gives an empty
    // list.
    for (MenuItemIndex item = 1; item <= CountMenuItems(menu); item++) {
        PDMenuItemState state;
        // An item whose state cannot be read still adds an entry, which keeps the list as long as
        // the menu and the later texts at their own positions.
        texts.push_back(PDGetMenuItemState(menu, item, &state) == noErr ? ToStdString(state.text) : "<none>");
    }
    return texts;
}

// Rows are numbered without gaps among the offered keys, so a row index differs from a list
// position: list key 5 becomes row 3. The test checks that a built row's control and menu carry
// the row index, while the controls of keys not offered keep their nib IDs.
TEST(InitializeTest, BuildsOneRowPerOfferedKeyAndHidesTheOthers)
{
    PaneDialog dialog(SessionSpec{FixturePath("offered_keys.ppd")});
    ASSERT_TRUE(dialog.ready()) << dialog.error;
    ASSERT_EQ(dialog.Start(), noErr);

    // The PPD offers the list's keys 0, 2, 3 and 5: four rows, in list order.
    static const struct {
        const char* label;
        std::vector<std::string> items;
        // Counts from 1 like the menu items, so 0 matches no item and the whole menu is expected
        // to be enabled.
        int disabledItem; // 0: none
    } rows[] = {
        {"Paper Size", {"Letter", "A4"}, 0},
        {"Paper Type", {"Plain Paper", "Glossy Paper"}, 0},
        {"Two-Sided", {"Off", "Long Edge"}, 0},
        {"Staple", {"None", "Top Left", "Dual"}, 3}, // Dual needs the finisher
    };
    // Asserted rather than expected, because the loop below indexes both the rows and the table up
    // to 4.
    ASSERT_EQ(dialog.RowCount(), 4);
    for (CFIndex j = 0; j < 4; j++) {
        SCOPED_TRACE(testing::Message() << "row " << j);
        pst_PopupCtl row = dialog.Row(j);
        ASSERT_NE(row, nullptr);
        ASSERT_NE(row->menu, nullptr);
        PDControlState control = StateOf(row->ctl);
        EXPECT_EQ(control.id.signature, 0u);
        // The nib ID of 1000 plus list position has been replaced by the row index. The Staple
        // control, for example, goes from 1005 to 3.
        EXPECT_EQ(control.id.id, j) << "got control ID " << control.id.id << ", expected " << j;
        EXPECT_EQ(GetMenuID(row->menu), j);
        // With a range from 1 to the number of items, the control's value is the number of the
        // chosen item.
        EXPECT_EQ(control.minimum, 1);
        EXPECT_EQ(control.maximum, (SInt32)rows[j].items.size());
        EXPECT_EQ(ToStdString(StateOf(row->str).text), rows[j].label);
        EXPECT_EQ(MenuTexts(row->menu), rows[j].items);
        for (MenuItemIndex item = 1; item <= rows[j].items.size(); item++)
            EXPECT_EQ((bool)IsMenuItemEnabled(row->menu, item), item != rows[j].disabledItem) << "item " << item;
    }

    // The keys the PPD lacks keep their nib IDs and are hidden, labels too.
    for (SInt32 position : {1, 4, 6, 7, 8, 9, 10}) {
        SCOPED_TRACE(testing::Message() << "list position " << position);
        // Popups sit at 1000 plus the list position and labels at 2000 plus it, so position 4 is
        // the pair 1004 and 2004. Finding them under these IDs also proves that they were not
        // renumbered.
        ControlRef control = dialog.ControlWithID(0, 1000 + position);
        ControlRef label = dialog.ControlWithID(0, 2000 + position);
        ASSERT_NE(control, nullptr);
        ASSERT_NE(label, nullptr);
        EXPECT_FALSE(StateOf(control).visible);
        EXPECT_FALSE(StateOf(label).visible);
    }

    // The tabs carry the localized titles.
    ControlRef tabs = dialog.ControlWithID(kTabsSignature, 5000);
    ASSERT_NE(tabs, nullptr);
    static const char* const tabTitles[] = {"Paper", "Finishing", "Quality", "Extras"};
    // Tabs are numbered from 1 and the title array from 0, hence the offset.
    for (SInt32 tab = 1; tab <= 4; tab++)
        EXPECT_EQ(ToStdString(PDGetTabTitle(tabs, tab)), tabTitles[tab - 1]) << "tab " << tab;
    EXPECT_EQ(dialog.context()->tabControl, tabs);
    EXPECT_EQ(dialog.context()->printDialog, dialog.session.window);
    // The handler on the parent window is expected after a complete Initialize; the failure tests
    // below check that a failed one leaves no handler behind.
    EXPECT_NE(dialog.context()->parentWindowHandlerRef, nullptr);
}

// A printer that does not match gives -9530 and a PPD without a usable key gives -30870, so the
// status tells the two kinds of failure apart. After either one the pane must have no rows and no
// window handler, and must still take Open, Close and its own destruction without leaking.
TEST(InitializeTest, FailuresBeforeTheRows)
{
    // A served model missing from every window of VQBundledNibFiles.
    BundleCopy unlisted("unlisted");
    ASSERT_TRUE(unlisted.ok());
    ASSERT_TRUE(unlisted.Replace("Info.plist", "<string>Velqo LP-9600 PS</string>",
                                 "<string>Velqo LP-9600 PS</string>\n\t\t<string>Velqo LP-5000 PS</string>"));

    static const struct {
        const char* name;
        const char* ppd;
        const char* model;
        bool postScript;
        std::string bundle;
        OSStatus status;
    } cases[] = {
        {"model in other letter case", "rows.ppd", "velqo lp-7200 ps", true, PANE_BUNDLE_DIR, -9530},
        {"model with a trailing space", "rows.ppd", "Velqo LP-7200 PS ", true, PANE_BUNDLE_DIR, -9530},
        {"not a PostScript driver", "rows.ppd", "", false, PANE_BUNDLE_DIR, -9530},
        {"served but in no window", "rows.ppd", "Velqo LP-5000 PS", true, unlisted.dir, -9530},
        {"no key of the list", "no_keys.ppd", "", true, PANE_BUNDLE_DIR, -30870},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The inner block destroys the dialog before the count is read again, so whatever a
        // half-built pane fails to release shows up as a difference.
        long liveBefore = PDGetLiveObjectCount();
        {
            SessionSpec spec{FixturePath(c.ppd)};
            spec.modelName = c.model;
            spec.postScript = c.postScript;
            PaneDialog dialog(spec, c.bundle);
            ASSERT_TRUE(dialog.ready()) << dialog.error;
            ASSERT_EQ(dialog.Prologue(), noErr);
            OSStatus status = dialog.Initialize();
            EXPECT_EQ(status, c.status) << "got " << status << ", expected " << c.status;
            EXPECT_EQ(dialog.RowCount(), 0);
            EXPECT_EQ(dialog.context()->parentWindowHandler, nullptr);
            // Open and Close still work on the half-built pane.
            EXPECT_EQ(dialog.table()->Open(dialog.pdeContext), noErr);
            EXPECT_EQ(dialog.table()->Close(dialog.pdeContext), noErr);
        }
        EXPECT_EQ(PDGetLiveObjectCount(), liveBefore);
    }
}

// The failure comes after the tab control is embedded but before a row exists. The tab control
// therefore stays visible, while the popups and labels of list positions 0 to 10 must be hidden so
// that no unfilled nib control shows.
TEST(InitializeTest, NoKeyOfTheListHidesEveryRowControl)
{
    PaneDialog dialog(SessionSpec{FixturePath("no_keys.ppd")});
    ASSERT_TRUE(dialog.ready()) << dialog.error;
    ASSERT_EQ(dialog.Prologue(), noErr);
    ASSERT_EQ(dialog.Initialize(), -30870);
    ControlRef tabs = dialog.ControlWithID(kTabsSignature, 5000);
    ASSERT_NE(tabs, nullptr) << "the tab control is embedded before the rows are built";
    EXPECT_TRUE(StateOf(tabs).visible);
    for (SInt32 position = 0; position <= 10; position++) {
        SCOPED_TRACE(testing::Message() << "list position " << position);
        EXPECT_FALSE(StateOf(dialog.ControlWithID(0, 1000 + position)).visible);
        EXPECT_FALSE(StateOf(dialog.ControlWithID(0, 2000 + position)).visible);
    }
}

// Replaces a session value with one of the wrong kind or size.
enum class BadValue { shortPPDData, ppdAsNumber, printerInfoAsString, printerInfoAsData };

// The session is built correctly and then one value is replaced before Prologue and Initialize
// run. A bad PPD reference gives -30870 and a bad printer info ticket gives -9530; in both cases
// no PPD pointer may reach the context.
TEST(InitializeTest, SessionValuesOfTheWrongKindAreRefused)
{
    static const struct {
        const char* name;
        BadValue value;
        OSStatus status;
    } cases[] = {
        {"PPD address in four bytes", BadValue::shortPPDData, -30870},
        {"PPD address as a number", BadValue::ppdAsNumber, -30870},
        {"printer info ticket as a string", BadValue::printerInfoAsString, -9530},
        {"printer info ticket as data", BadValue::printerInfoAsData, -9530},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PaneDialog dialog(SessionSpec{FixturePath("rows.ppd")});
        ASSERT_TRUE(dialog.ready()) << dialog.error;
        PMPrintSession session = dialog.session.session;
        ppd_file_t* ppd = dialog.session.ppd;
        CFTypeRef value = NULL;
        switch (c.value) {
        case BadValue::shortPPDData:
            // Copies the first four bytes of the pointer variable, fewer than a 64-bit address
            // needs, so the length has to be checked before the data is read as a pointer.
            value = CFDataCreate(kCFAllocatorDefault, (const UInt8*)&ppd, 4);
            PMSessionSetDataInSession(session, kPMPPDReferenceKey, value);
            break;
        case BadValue::ppdAsNumber: {
            // The address itself is right and just its container is wrong, so the refusal must
            // come from the type of the value, not from its content.
            SInt64 address = (SInt64)(intptr_t)ppd;
            value = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &address);
            PMSessionSetDataInSession(session, kPMPPDReferenceKey, value);
            break;
        }
        case BadValue::printerInfoAsString:
            value = MakeString("PMPrinterInfoTicket");
            PMSessionSetDataInSession(session, kPDE_PMPrinterInfoTicketRef, value);
            break;
        case BadValue::printerInfoAsData: {
            // Wraps the real ticket reference in a data object, the form the PPD address uses.
            // What is valid for one session key must be refused for the other.
            PMTicketRef ticket = dialog.session.printerInfo;
            value = CFDataCreate(kCFAllocatorDefault, (const UInt8*)&ticket, sizeof(ticket));
            PMSessionSetDataInSession(session, kPDE_PMPrinterInfoTicketRef, value);
            break;
        }
        }
        // Each case above created its value with one reference owned by the test, so this single
        // release balances all four.
        CFRelease(value);
        ASSERT_EQ(dialog.Prologue(), noErr);
        OSStatus status = dialog.Initialize();
        EXPECT_EQ(status, c.status) << "got " << status << ", expected " << c.status;
        EXPECT_EQ(dialog.context()->ppd_CUPS, nullptr);
        EXPECT_EQ(dialog.RowCount(), 0);
    }
}

// Two dialogs that differ just in the right edge of the parent pane are compared, so expected
// positions are differences and need not repeat the nib's coordinates.
TEST(InitializeTest, NarrowParentPaneNarrowsAndShiftsEverything)
{
    // The nib's tab control spans left 10 to right 410; moved by the parent's
    // left edge (10) it ends at 420, past a parent ending at 400.
    SessionSpec narrowSpec{FixturePath("rows.ppd")};
    // A Rect lists top, left, bottom, right, so this pane runs from left 10 to right 400.
    narrowSpec.paneBounds = {0, 10, 300, 400};
    SessionSpec wideSpec = narrowSpec;
    wideSpec.paneBounds = {0, 10, 300, 1000};
    PaneDialog narrow(narrowSpec);
    PaneDialog wide(wideSpec, PANE_BUNDLE_DIR);
    ASSERT_TRUE(narrow.ready()) << narrow.error;
    ASSERT_TRUE(wide.ready()) << wide.error;
    ASSERT_EQ(narrow.Start(), noErr);
    ASSERT_EQ(wide.Start(), noErr);

    Rect narrowTabs = StateOf(narrow.context()->tabControl).bounds;
    Rect wideTabs = StateOf(wide.context()->tabControl).bounds;
    EXPECT_EQ(wideTabs.right - wideTabs.left, 400) << "a wide parent leaves the tab control alone";
    EXPECT_EQ(narrowTabs.left, wideTabs.left);
    // The tab control starts at 10 + 10 = 20, which is 10 inside the pane's left edge, so it has
    // to end at 400 - 10 = 390. Its width shrinks from 400 to 370.
    EXPECT_EQ(narrowTabs.right, 400 - (narrowTabs.left - 10))
        << "ends as far inside the right edge as it starts inside the left";

    ASSERT_EQ(narrow.RowCount(), wide.RowCount());
    for (CFIndex j = 0; j < narrow.RowCount(); j++) {
        SCOPED_TRACE(testing::Message() << "row " << j);
        // Each pair holds the narrow dialog's control first and the wide dialog's second, once for
        // the popup and once for its label.
        ControlRef controls[2][2] = {{narrow.Row(j)->ctl, wide.Row(j)->ctl}, {narrow.Row(j)->str, wide.Row(j)->str}};
        for (auto& pair : controls) {
            // A row may come without a label, in which case there is nothing to compare.
            if (pair[0] == NULL)
                continue;
            // The shift equals what the tab control lost on its right: 420 - 390 = 30.
            EXPECT_EQ(StateOf(pair[0]).bounds.left, StateOf(pair[1]).bounds.left - 30);
        }
    }
    ASSERT_NE(narrow.context()->image[0], nullptr);
    // The logo is placed relative to the same tab control, so it has to move by the same 30 as the
    // rows.
    EXPECT_EQ(StateOf(narrow.context()->image[0]).bounds.left, StateOf(wide.context()->image[0]).bounds.left - 30);
}

TEST(InitializeTest, LogoFollowsOpenAndClose)
{
    PaneDialog dialog(SessionSpec{FixturePath("rows.ppd")});
    ASSERT_TRUE(dialog.ready()) << dialog.error;
    // Prologue and Initialize are called one by one, so the logo's hidden state can be checked
    // before an Open has run.
    ASSERT_EQ(dialog.Prologue(), noErr);
    ASSERT_EQ(dialog.Initialize(), noErr);
    ControlRef logo = dialog.context()->image[0];
    ASSERT_NE(logo, nullptr);
    PDControlState state = StateOf(logo);
    EXPECT_EQ(state.kind.kind, (OSType)kHIImageViewKind);
    EXPECT_NE(state.image, nullptr);
    EXPECT_FALSE(state.visible) << "hidden until Open";
    EXPECT_EQ(GetControlOwner(logo), dialog.session.window);

    // Open marks the rows into the PPD again, Close marks nothing; the
    // paper size row is changed behind the pane's back before each call.
    static const struct {
        const char* call;
        bool visible;
        // The popup value is the number of the paper size item: 1 is Letter, 2 is A4 and 3 is A5.
        SInt32 pageSizeValue;
        // The choice marked after the call. The second Open marks A5; the two Close steps then set
        // the row to 1 and 2, yet A5 stays marked until the last Open takes over Letter.
        const char* marked;
    } steps[] = {{"Open", true, 2, "A4"},
                 {"Open", true, 3, "A5"},
                 {"Close", false, 1, "A5"},
                 {"Close", false, 2, "A5"},
                 {"Open", true, 1, "Letter"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << step.call << " with paper size " << step.pageSizeValue);
        // Setting the value directly is not a hit on the control and so marks nothing by itself.
        // Whatever mark is found below was made by the call under test.
        SetControl32BitValue(dialog.Row(0)->ctl, step.pageSizeValue);
        OSStatus status = std::string(step.call) == "Open" ? dialog.table()->Open(dialog.pdeContext)
                                                           : dialog.table()->Close(dialog.pdeContext);
        EXPECT_EQ(status, noErr);
        EXPECT_EQ((bool)StateOf(logo).visible, step.visible);
        EXPECT_STREQ(ppdFindMarkedChoice(dialog.session.ppd, "PageSize")->choice, step.marked);
    }
}

// A missing, unreadable or oversized image costs the pane just its logo and leaves a console
// message, while Initialize succeeds. A missing placeholder makes Initialize fail instead. In each
// case the rows exist already, and Open, Close and destruction must cope with the empty logo slot.
TEST(InitializeTest, BrokenLogoResources)
{
    // Without the image the pane has no logo, and says so; without the
    // placeholder construction stops after the rows.  The placeholder is 120
    // x 40 in both windows.
    std::vector<UInt8> wide = MakeTestPNG(121, 40);
    std::vector<UInt8> tall = MakeTestPNG(120, 41);
    std::vector<UInt8> fits = MakeTestPNG(120, 40);
    static const char* const kNoReport = nullptr;
    const struct {
        const char* name;
        const char* file;
        // How the bundle copy is altered follows from the fields: a non-empty png replaces the
        // file, otherwise a null from removes it, and otherwise from is replaced by to.
        const char* from;
        const char* to;
        std::vector<UInt8> png;
        bool fails;
        bool shown;
        const char* report;
    } cases[] = {
        {"no VQLG.png", "Resources/VQLG.png", NULL, NULL, {}, false, false, "the logo VQLG.png could not be loaded"},
        {"VQLG.png not a PNG", "Resources/VQLG.png", "PNG", "GIF", {}, false, false, "could not be loaded"},
        {"VQLG.png wider than its place", "Resources/VQLG.png", NULL, NULL, wide, false, false,
         "the logo VQLG.png is larger than its place in the pane"},
        {"VQLG.png taller than its place", "Resources/VQLG.png", NULL, NULL, tall, false, false,
         "larger than its place"},
        {"VQLG.png as large as its place", "Resources/VQLG.png", NULL, NULL, fits, false, true, kNoReport},
        {"no placeholder 3001",
         "Resources/English.lproj/PrintSetting.nib",
         "id=\"3001\"",
         "id=\"3002\"",
         {},
         true,
         false,
         kNoReport},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BundleCopy copy("logo");
        ASSERT_TRUE(copy.ok());
        // This test has to come first, because the cases with a PNG also have a null from and
        // would otherwise have their file removed.
        if (!c.png.empty()) {
            ASSERT_TRUE(copy.Write(c.file, std::string(c.png.begin(), c.png.end())));
        } else if (c.from == NULL) {
            ASSERT_TRUE(copy.Remove(c.file));
        } else {
            // Both windows of the nib lose their placeholder.
            ASSERT_TRUE(copy.Replace(c.file, c.from, c.to));
            // The result is not asserted this time: the text "PNG" in the image case need not
            // occur twice.
            copy.Replace(c.file, c.from, c.to);
        }
        long liveBefore = PDGetLiveObjectCount();
        // Clears earlier console messages, so the text collected below comes from this case alone.
        PDResetRecords();
        {
            PaneDialog dialog(SessionSpec{FixturePath("rows.ppd")}, copy.dir);
            ASSERT_TRUE(dialog.ready()) << dialog.error;
            ASSERT_EQ(dialog.Prologue(), noErr);
            OSStatus status = dialog.Initialize();
            // The table says just whether Initialize fails, not with which status, so a successful
            // case needs noErr and the failing one any other value.
            EXPECT_EQ(status != noErr, c.fails) << "status " << status;
            EXPECT_GT(dialog.RowCount(), 0) << "the rows are built before the logo";
            // The array of image slots exists even when no logo was made. An empty first slot, not
            // a missing array, means that there is no logo.
            ASSERT_NE(dialog.context()->image, nullptr);
            EXPECT_EQ(dialog.context()->image[0] != nullptr, c.shown);
            if (c.fails) {
                EXPECT_EQ(dialog.context()->parentWindowHandler, nullptr) << "no alert handler after a failure";
                EXPECT_EQ(dialog.context()->alertTitle, nullptr);
            }
            EXPECT_EQ(dialog.table()->Open(dialog.pdeContext), noErr);
            EXPECT_EQ(dialog.table()->Close(dialog.pdeContext), noErr);
        }
        std::string console;
        // The messages are joined into one string, so a report is found whatever its position
        // among them. This has to happen before the second reset below discards them.
        for (long i = 0; i < PDGetConsoleMessageCount(); ++i)
            console += std::string(PDGetConsoleMessage(i)) + "\n";
        // Compares pointers, not texts: the null constant marks the cases in which no message may
        // mention the logo at all.
        if (c.report == kNoReport)
            EXPECT_EQ(console.find("logo"), std::string::npos) << console;
        else
            EXPECT_NE(console.find(c.report), std::string::npos) << "got " << console << ", expected " << c.report;
        PDResetRecords();
        EXPECT_EQ(PDGetLiveObjectCount(), liveBefore);
    }
}

// Runs one pane with a gap through building, choosing, opening menus, syncing and the summary, on
// both paths. A row index has to keep meaning the same key throughout; if the gap were closed, the
// Duplex row would mark and write the settings of its neighbour.
TEST(InitializeTest, WindowLackingAKeysControlLeavesOnlyThatKeyWithoutARow)
{
    // Without control 1002 the model's key 1, MediaType, gets no row: its
    // slot stays empty and every other row stays on its own key.
    BundleCopy copy("missingrow");
    ASSERT_TRUE(copy.ok());
    const std::string nib = "Resources/English.lproj/PrintSetting.nib";
    // Renumbering makes the control impossible to find under 1000 plus MediaType's list position
    // 2, and leaves its label 2002 in place. The label then has to be hidden although its key is
    // offered.
    ASSERT_TRUE(copy.Replace(nib, "id=\"1002\"", "id=\"1102\""));
    copy.Replace(nib, "id=\"1002\"", "id=\"1102\"");
    static const struct {
        CFIndex row;
        const char* key;
        const char* label;
        UInt16 items;
    } rows[] = {{0, "PageSize", "Paper Size", 2}, {2, "Duplex", "Two-Sided", 2}, {3, "VQStapling", "Staple", 3}};
    long liveBefore = PDGetLiveObjectCount();
    for (const bool cupsPath : {true, false}) {
        SCOPED_TRACE(cupsPath ? "CUPS" : "compiled PPD");
        SessionSpec spec{FixturePath("offered_keys.ppd")};
        spec.cupsPath = cupsPath;
        // A value stored beforehand for the key without a row. It has to be unchanged after the
        // pane writes its settings, which shows that the key was left alone.
        spec.settings = {{"MediaType", "Glossy"}};
        PaneDialog dialog(spec, copy.dir);
        ASSERT_TRUE(dialog.ready()) << dialog.error;
        ASSERT_EQ(dialog.Start(), noErr);
        // The count includes the empty slot, so code that walks the rows has to test each one for
        // null.
        ASSERT_EQ(dialog.RowCount(), 4);
        EXPECT_EQ(dialog.Row(1), nullptr);
        EXPECT_FALSE(StateOf(dialog.ControlWithID(0, 2002)).visible) << "the label of a key without a row";
        for (const auto& r : rows) {
            SCOPED_TRACE(r.key);
            pst_PopupCtl row = dialog.Row(r.row);
            ASSERT_NE(row, nullptr);
            // The IDs keep the gap as well: Duplex has 2 and Staple has 3, although just three
            // rows exist.
            EXPECT_EQ(StateOf(row->ctl).id.id, r.row);
            EXPECT_EQ(GetMenuID(row->menu), r.row);
            EXPECT_EQ(CountMenuItems(row->menu), r.items);
            EXPECT_EQ(ToStdString(StateOf(row->str).text), r.label);
        }

        // The Duplex row marks and writes Duplex; the key without a row is
        // neither read nor written, and the marking skips it.
        EXPECT_EQ(PDChoosePopupItem(dialog.Row(2)->ctl, 2, NULL, NULL), noErr);
        EXPECT_EQ(PDChoosePopupItem(dialog.Row(3)->ctl, 2, NULL, NULL), noErr);
        if (cupsPath) {
            EXPECT_STREQ(ppdFindMarkedChoice(dialog.session.ppd, "Duplex")->choice, "DuplexNoTumble");
            EXPECT_STREQ(ppdFindMarkedChoice(dialog.session.ppd, "VQStapling")->choice, "TopLeft");
        }
        // Opening a menu checks its choices for conflicts, which has to work with the empty slot 1
        // lying before this row.
        EXPECT_EQ(PDOpenPopupMenu(dialog.Row(3)->ctl, NULL, NULL), noErr);
        // Passing 0 writes the rows' choices into the settings dictionary, and passing 1 further
        // down reads the dictionary back into the rows.
        EXPECT_EQ(dialog.Sync(0), noErr);
        CFMutableDictionaryRef dict = dialog.session.SettingsDict();
        static const struct {
            CFStringRef key;
            const char* value;
        } written[] = {{CFSTR("PageSize"), "Letter"},
                       {CFSTR("MediaType"), "Glossy"},
                       {CFSTR("Duplex"), "DuplexNoTumble"},
                       {CFSTR("VQStapling"), "TopLeft"}};
        for (const auto& w : written)
            EXPECT_EQ(ToStdString((CFStringRef)CFDictionaryGetValue(dict, w.key)), w.value) << w.value;
        // Changing one setting between the two calls shows the reading direction: the Duplex row
        // has to move from item 2 to item 1, "None", while the Staple row stays at item 2,
        // "TopLeft".
        CFDictionarySetValue(dict, CFSTR("Duplex"), CFSTR("None"));
        EXPECT_EQ(dialog.Sync(1), noErr);
        EXPECT_EQ(GetControl32BitValue(dialog.Row(2)->ctl), 1);
        EXPECT_EQ(GetControl32BitValue(dialog.Row(3)->ctl), 2);

        // The summary lists the three rows with their own choices.
        CFArrayRef titles = NULL, summaries = NULL;
        EXPECT_EQ(dialog.table()->GetSummaryText(dialog.pdeContext, &titles, &summaries), noErr);
        std::vector<std::string> pairs;
        // The two arrays run in parallel, a title and its summary sharing one index.
        for (CFIndex k = 0; k < CFArrayGetCount(titles); k++)
            pairs.push_back(ToStdString((CFStringRef)CFArrayGetValueAtIndex(titles, k)) + "=" +
                            ToStdString((CFStringRef)CFArrayGetValueAtIndex(summaries, k)));
        // Two-Sided reads "Off" because the second Sync has just taken "None" from the dictionary.
        // Paper Type is absent because its key has no row.
        EXPECT_EQ(pairs, (std::vector<std::string>{"Paper Size=Letter", "Two-Sided=Off", "Staple=Top Left"}));
        // Both arrays belong to the caller, and the live object count after the loop would show
        // one left unreleased.
        CFRelease(titles);
        CFRelease(summaries);
    }
    EXPECT_EQ(PDGetLiveObjectCount(), liveBefore);
}

// At the end of Initialize a conflict among the starting values is resolved by moving the first
// key in conflict to a choice without one, while its partner stays. In conflict_third_free.ppd row
// 0 ends at item 3 and row 1 keeps item 2. Where no choice is free, the conflict remains and both
// rows must show it.
TEST(InitializeTest, FinalPassMovesTheFirstConflictingKeyToAFreeChoice)
{
    static const struct {
        const char* ppd;
        CFIndex row;       // the first key in conflict
        SInt32 value;      // its value after Initialize
        CFIndex otherRow;  // the partner row
        SInt32 otherValue; // left as it was
        bool conflictLeft; // the PPD still conflicts afterwards
    } cases[] = {
        {"conflict_first_free.ppd", 0, 1, 1, 2, false},
        {"conflict_third_free.ppd", 0, 3, 1, 2, false},
        {"conflict_all_choices.ppd", 0, 1, 1, 2, true},
        // Check boxes: 1 stands for "True" and 0 for "False", whatever the
        // order of the key's choices.
        {"conflict_checkbox_true_first.ppd", 0, 0, 1, 2, false},
        {"conflict_checkbox_false_first.ppd", 0, 1, 1, 2, false},
    };
    for (const bool cupsPath : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.ppd << (cupsPath ? " (CUPS)" : " (compiled PPD)"));
            SessionSpec spec{FixturePath(c.ppd)};
            spec.cupsPath = cupsPath;
            PaneDialog dialog(spec);
            ASSERT_TRUE(dialog.ready()) << dialog.error;
            ASSERT_EQ(dialog.Start(), noErr);
            // Each of these PPDs offers two keys, so row 0 is the key to be moved and row 1 is its
            // partner.
            ASSERT_EQ(dialog.RowCount(), 2);
            SInt32 value = GetControl32BitValue(dialog.Row(c.row)->ctl);
            EXPECT_EQ(value, c.value) << "got " << value << ", expected " << c.value;
            EXPECT_EQ(GetControl32BitValue(dialog.Row(c.otherRow)->ctl), c.otherValue);
            if (cupsPath) {
                // libcups returns the number of conflicts among the marked choices, which is
                // reduced to yes or no here. The session's PPD is asked on the CUPS path alone;
                // the font checks below cover both paths.
                EXPECT_EQ(ppdConflicts(dialog.session.ppd) != 0, c.conflictLeft);
            }
            // The marking after the pass styled both rows by the conflict left.
            EXPECT_EQ(IsBoldItalic(dialog.Row(c.row)->ctl), c.conflictLeft);
            EXPECT_EQ(IsBoldItalic(dialog.Row(c.otherRow)->ctl), c.conflictLeft);
        }
    }
}

TEST(InitializeTest, FinalPassMovesTheFirstConflictingKeyThatHasARow)
{
    // conflict_first_free.ppd: the defaults MediaType Transparency and Duplex
    // DuplexNoTumble conflict.  Without MediaType's control (1002) the
    // MediaType key has no row and keeps its default on both paths, so the
    // pass moves Duplex, the first conflicting key it can move, to "None".
    BundleCopy copy("missingconflictrow");
    ASSERT_TRUE(copy.ok());
    const std::string nib = "Resources/English.lproj/PrintSetting.nib";
    // The first Replace must succeed for the test to mean anything. The second repeats the change
    // for another window of the nib, and its result is not needed.
    ASSERT_TRUE(copy.Replace(nib, "id=\"1002\"", "id=\"1102\""));
    copy.Replace(nib, "id=\"1002\"", "id=\"1102\"");
    for (const bool cupsPath : {true, false}) {
        SCOPED_TRACE(cupsPath ? "CUPS" : "compiled PPD");
        SessionSpec spec{FixturePath("conflict_first_free.ppd")};
        spec.cupsPath = cupsPath;
        PaneDialog dialog(spec, copy.dir);
        ASSERT_TRUE(dialog.ready()) << dialog.error;
        ASSERT_EQ(dialog.Start(), noErr);
        ASSERT_EQ(dialog.RowCount(), 2);
        // MediaType keeps slot 0 without a control, so Duplex stays at row 1 and the pass has to
        // step over the null row to reach it.
        EXPECT_EQ(dialog.Row(0), nullptr);
        ASSERT_NE(dialog.Row(1), nullptr);
        EXPECT_EQ(GetControl32BitValue(dialog.Row(1)->ctl), 1);
        EXPECT_FALSE(IsBoldItalic(dialog.Row(1)->ctl));
        if (cupsPath) {
            EXPECT_EQ(ppdConflicts(dialog.session.ppd), 0);
            EXPECT_STREQ(ppdFindMarkedChoice(dialog.session.ppd, "MediaType")->choice, "Transparency");
        }
        // Printing is measured as a difference, because the counter may already hold prints from
        // before this point.
        long printsBefore = PDGetPrintCount();
        // The command goes to the dialog window, as the Print button's would, so a handler the
        // pane installed there could still stop it if a conflict were left.
        PDSendCommand(dialog.session.window, kHICommandOK);
        EXPECT_EQ(PDGetPrintCount(), printsBefore + 1) << "no conflict is left to hold printing back";
        // Choosing the conflicting duplex again shows the conflict.
        EXPECT_EQ(PDChoosePopupItem(dialog.Row(1)->ctl, 2, NULL, NULL), noErr);
        // The unmoved default Transparency still counts as chosen although no row shows it, so
        // item 2, DuplexNoTumble, conflicts again on both paths and the Duplex row turns bold
        // italic.
        EXPECT_TRUE(IsBoldItalic(dialog.Row(1)->ctl));
    }
}

} // namespace
