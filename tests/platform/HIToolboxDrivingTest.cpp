// The driving surface: popup choices in the platform's order of events,
// clicks on check boxes and tabs, and the records of alerts and beeps.
#include <Carbon/Carbon.h>
#include <PlatformDriving/PlatformDriving.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// What the handlers and the open-menu callback saw, in order.
struct Trace {
    // The tests compare this list as a whole, so a missing, extra or misplaced step fails them.
    std::vector<std::string> steps;
    // Describe reads this control's value, so it has to be set before a control event can arrive;
    // SetUp does so before installing the handlers.
    ControlRef popup = nullptr;
};

// Builds "menu 4" for an opening menu, "menu 5" for a closed one and "cntl 1 value 3" for a hit.
// The value is read while the handler runs, which shows whether it was set before the hit was
// sent.
std::string Describe(EventRef event, Trace* trace)
{
    std::string text = GetEventClass(event) == kEventClassMenu ? "menu " : "cntl ";
    text += std::to_string(GetEventKind(event));
    if (GetEventClass(event) == kEventClassControl)
        text += " value " + std::to_string(GetControlValue(trace->popup));
    return text;
}

// Answers eventNotHandledErr so that recording an event does not consume it and later handlers
// still get their turn.
OSStatus TracingHandler(EventHandlerCallRef, EventRef event, void* userData)
{
    static_cast<Trace*>(userData)->steps.push_back(Describe(event, static_cast<Trace*>(userData)));
    return eventNotHandledErr;
}

// Writes into the same list as TracingHandler, so its place between "menu 4" and "menu 5" proves
// that the callback runs while the menu is open.
void WhileOpen(MenuRef menu, void* userData)
{
    static_cast<Trace*>(userData)->steps.push_back("open with " + std::to_string(CountMenuItems(menu)) + " items");
}

// The count of 2 passed to InstallEventHandler in SetUp has to follow the length of this array.
const EventTypeSpec kMenuSpecs[] = {{kEventClassMenu, kEventMenuOpening}, {kEventClassMenu, kEventMenuClosed}};
const EventTypeSpec kHitSpec = {kEventClassControl, kEventControlHit};

// Gives each test a window with a three-item popup whose menu and control both report to one
// trace. Disposing of the window is the whole cleanup, and TearDown checks that nothing outlives
// it.
class DrivingTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Taken before anything is created, so that TearDown compares with the state before the
        // window existed.
        liveAtStart = PDGetLiveObjectCount();
        PDResetRecords();
        PDResetEventLog();
        Rect bounds = {0, 0, 200, 300};
        ASSERT_EQ(noErr, CreateNewWindow(kDocumentWindowClass, kWindowNoAttributes, &bounds, &window));
        ASSERT_EQ(noErr, CreatePopupButtonControl(window, &bounds, nullptr, 0, false, 0, 0, 0, &popup));
        // The menu belongs to the popup and is not released here; it goes when the window is
        // disposed of.
        MenuRef menu = GetControlPopupMenuHandle(popup);
        for (const char* text : {"Auto", "Tray 1", "Manual"}) {
            CFStringRef string = CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
            ASSERT_EQ(noErr, AppendMenuItemTextWithCFString(menu, string, 0, 0, nullptr));
            // The string came from a Create call, so this reference has to be given back; the item
            // keeps its text without it.
            CFRelease(string);
        }
        // Items are numbered from 1 and the popup's value is the number of the chosen item, so the
        // range 1 to 3 has to match the three items added above.
        SetControlMinimum(popup, 1);
        SetControlMaximum(popup, 3);
        trace.popup = popup;
        // Menu events arrive at the menu's target and hits at the control's. Passing the same
        // trace to both handlers is what lets a test check the order across the two.
        ASSERT_EQ(noErr, InstallEventHandler(GetMenuEventTarget(menu), TracingHandler, 2, kMenuSpecs, &trace, nullptr));
        ASSERT_EQ(noErr,
                  InstallEventHandler(GetControlEventTarget(popup), TracingHandler, 1, &kHitSpec, &trace, nullptr));
    }
    void TearDown() override
    {
        DisposeWindow(window);
        PDResetRecords();
        // Compared after the window is gone; a difference means that the test or the platform
        // layer kept an object.
        EXPECT_EQ(liveAtStart, PDGetLiveObjectCount()) << "objects left alive";
    }

    long liveAtStart = 0;
    WindowRef window = nullptr;
    ControlRef popup = nullptr;
    Trace trace;
};

TEST_F(DrivingTest, ChoosingAPopupItemOpensCallsBackClosesThenSetsAndHits)
{
    ASSERT_EQ(noErr, PDChoosePopupItem(popup, 3, WhileOpen, &trace));

    // "value 3" in the last step shows that the new value was already in place when the hit
    // handler ran.
    EXPECT_EQ((std::vector<std::string>{"menu 4", "open with 3 items", "menu 5", "cntl 1 value 3"}), trace.steps);
    EXPECT_EQ(3, GetControlValue(popup));

    // The log names the targets: the menu's, then the control's.
    ASSERT_EQ(3, PDGetEventLogCount());
    // The trace has four steps but the log three entries, because the callback is not an event: 0
    // is the opening, 1 the closing, 2 the hit.
    EXPECT_EQ(GetMenuEventTarget(GetControlPopupMenuHandle(popup)), PDGetEventLogTarget(0));
    EXPECT_EQ((UInt32)kEventMenuClosed, PDGetEventLogKind(1));
    EXPECT_EQ((UInt32)kEventClassControl, PDGetEventLogClass(2));
    EXPECT_EQ(GetControlEventTarget(popup), PDGetEventLogTarget(2));
}

TEST_F(DrivingTest, RefusedChoicesLeaveTheValue)
{
    // A known starting value that no case tries to choose, so any change by a refused choice would
    // show.
    SetControlValue(popup, 1);
    DisableMenuItem(GetControlPopupMenuHandle(popup), 2);
    struct Case {
        const char* what;
        MenuItemIndex item;
        OSStatus status;
        std::vector<std::string> steps;
    };
    // Item 2 exists but is disabled, so the menu opens before the choice is refused. Item 4 of 3
    // is refused before opening. Item 0 chooses nothing and still succeeds.
    static const Case cases[] = {
        {"a disabled item: opened and closed, nothing chosen", 2, paramErr, {"menu 4", "menu 5"}},
        {"past the last item: nothing opened", 4, menuItemNotFoundErr, {}},
        {"only opening", 0, noErr, {"menu 4", "menu 5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        trace.steps.clear();
        // Without a callback there is no "open with" step, which is why the expected lists hold
        // menu events alone.
        OSStatus got = PDChoosePopupItem(popup, c.item, nullptr, nullptr);
        EXPECT_EQ(c.status, got) << "got " << got << ", expected " << c.status;
        EXPECT_EQ(c.steps, trace.steps);
        EXPECT_EQ(1, GetControlValue(popup));
    }
    Rect bounds = {0, 0, 10, 10};
    ControlRef pane = nullptr;
    ASSERT_EQ(noErr, CreateUserPaneControl(window, &bounds, 0, &pane));
    EXPECT_EQ(paramErr, PDChoosePopupItem(pane, 1, nullptr, nullptr)) << "a user pane has no menu";
    EXPECT_EQ(paramErr, PDOpenPopupMenu(nullptr, nullptr, nullptr));
}

TEST_F(DrivingTest, ClicksToggleCheckBoxesAndSelectTabs)
{
    Rect bounds = {0, 0, 20, 100};
    ControlRef checkBox = nullptr, tabs = nullptr;
    // Starts at 0 with automatic toggling on, so the first click gives 1 and the second 0.
    ASSERT_EQ(noErr, CreateCheckBoxControl(window, &bounds, CFSTR("Collate"), 0, true, &checkBox));
    ASSERT_EQ(noErr, CreateTabsControl(window, &bounds, 0, 0, 4, nullptr, &tabs));

    struct Case {
        const char* what;
        ControlRef* control;
        SInt32 tab;
        OSStatus status;
        SInt32 value;
    };
    // The cases share their controls and depend on their order: "uncheck" needs the box checked by
    // "check", and the two refused tabs expect the 3 left by "tab 3".
    const Case cases[] = {
        {"check", &checkBox, 0, noErr, 1},
        {"uncheck", &checkBox, 0, noErr, 0},
        {"tab 3", &tabs, 3, noErr, 3},
        {"tab 5 of 4", &tabs, 5, errInvalidPartCode, 3},
        {"tab 0", &tabs, 0, errInvalidPartCode, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared per case, so that entry 0 can only be the hit of this click.
        PDResetEventLog();
        OSStatus got = PDClickControl(*c.control, c.tab);
        EXPECT_EQ(c.status, got) << "got " << got << ", expected " << c.status;
        EXPECT_EQ(c.value, GetControl32BitValue(*c.control));
        // A refused click must send no event, besides leaving the value alone.
        EXPECT_EQ(c.status == noErr ? 1 : 0, PDGetEventLogCount());
        if (c.status == noErr) {
            EXPECT_EQ((UInt32)kEventClassControl, PDGetEventLogClass(0));
            EXPECT_EQ(GetControlEventTarget(*c.control), PDGetEventLogTarget(0));
        }
    }
    // The mixed value is 2, so the maximum is raised from the usual 1 to let the box hold it.
    SetControlMaximum(checkBox, 2);
    SetControlValue(checkBox, kControlCheckBoxMixedValue);
    ASSERT_EQ(noErr, PDClickControl(checkBox, 0));
    EXPECT_EQ(0, GetControlValue(checkBox)) << "a mixed box clears";
}

// A handler reading the hit control as the pane does.
OSStatus ReadingHandler(EventHandlerCallRef, EventRef event, void* userData)
{
    ControlRef control = nullptr;
    OSStatus status =
        GetEventParameter(event, kEventParamDirectObject, typeControlRef, nullptr, sizeof control, nullptr, &control);
    // Written only after a successful read, so the caller's variable stays null if the event lacks
    // the parameter.
    if (status == noErr)
        *static_cast<ControlRef*>(userData) = control;
    return eventNotHandledErr;
}

TEST_F(DrivingTest, TheHitCarriesTheControlAsDirectObject)
{
    ControlRef seen = nullptr;
    // Added beside the fixture's tracing handler on the same target; both pass the event on, so
    // neither hides it from the other.
    ASSERT_EQ(noErr, InstallEventHandler(GetControlEventTarget(popup), ReadingHandler, 1, &kHitSpec, &seen, nullptr));
    ASSERT_EQ(noErr, PDClickControl(popup, 0));
    EXPECT_EQ(popup, seen);
}

TEST_F(DrivingTest, AlertsAndBeepsAreRecordedUntilReset)
{
    AlertStdCFStringAlertParamRec params = {};
    ASSERT_EQ(noErr, GetStandardAlertDefaultParams(&params, kStdCFStringAlertVersionOne));
    EXPECT_EQ(kAlertStdAlertOKButton, params.defaultButton);
    EXPECT_EQ(0, params.cancelButton);
    EXPECT_EQ(nullptr, params.cancelText);
    EXPECT_EQ(nullptr, params.otherText);
    EXPECT_FALSE(params.movable);
    EXPECT_FALSE(params.helpButton);
    // Another version number is refused; the defaults checked above came from version one.
    EXPECT_EQ(paramErr, GetStandardAlertDefaultParams(&params, 2));
    params.position = kWindowAlertPositionParentWindow;

    long liveBefore = PDGetLiveObjectCount();
    CFStringRef title = CFStringCreateWithCString(nullptr, "Conflict", kCFStringEncodingUTF8);
    // Mutable so that the text can be altered after the alert is made, which tells a copy from a
    // shared string.
    CFMutableStringRef message = CFStringCreateMutable(nullptr, 0);
    CFStringAppendCString(message, "PageSize: A4", kCFStringEncodingUTF8);
    DialogRef alert = nullptr;
    ASSERT_EQ(noErr, CreateStandardAlert(kAlertCautionAlert, title, message, &params, &alert));
    CFRelease(title);
    // Has to come after CreateStandardAlert and before the alert runs; the comparison below
    // expects the text without this ending.
    CFStringAppendCString(message, " (changed later)", kCFStringEncodingUTF8);
    CFRelease(message);
    SysBeep(1);
    ASSERT_EQ(noErr, AutoSizeDialog(alert));
    DialogItemIndex hit = 0;
    // Running the alert reports button 1, the default OK button, and also ends the life of the
    // dialog, so alert must not be used as a live dialog afterwards.
    ASSERT_EQ(noErr, RunStandardAlert(alert, nullptr, &hit));
    EXPECT_EQ(1, hit);
    EXPECT_EQ(paramErr, AutoSizeDialog(alert)) << "running the alert disposed of it";

    EXPECT_EQ(1, PDGetBeepCount());
    ASSERT_EQ(1, PDGetAlertCount());
    // A value that differs from the expected type, so the check below proves that PDGetAlert wrote
    // it.
    AlertType type = -1;
    CFStringRef shownTitle = nullptr, shownMessage = nullptr;
    ASSERT_EQ(noErr, PDGetAlert(0, &type, &shownTitle, &shownMessage));
    EXPECT_EQ(kAlertCautionAlert, type);
    EXPECT_EQ(kCFCompareEqualTo, CFStringCompare(shownTitle, CFSTR("Conflict"), 0));
    EXPECT_EQ(kCFCompareEqualTo, CFStringCompare(shownMessage, CFSTR("PageSize: A4"), 0))
        << "the alert shows the text as it was when made";
    // With one alert recorded, index 0 is the last valid one. The failed call also clears the
    // title that the call before had filled in.
    EXPECT_EQ(paramErr, PDGetAlert(1, &type, &shownTitle, &shownMessage));
    EXPECT_EQ(nullptr, shownTitle);
    EXPECT_EQ(liveBefore, PDGetLiveObjectCount()) << "the alert, its texts and the records' copies are not counted";

    PDResetRecords();
    EXPECT_EQ(0, PDGetBeepCount());
    EXPECT_EQ(0, PDGetAlertCount());

    // alert still holds the reference of the disposed dialog here, so finding it null afterwards
    // shows that a failed creation clears it.
    EXPECT_EQ(paramErr, CreateStandardAlert(7, CFSTR("x"), nullptr, nullptr, &alert));
    EXPECT_EQ(nullptr, alert);
    EXPECT_EQ(paramErr, CreateStandardAlert(kAlertStopAlert, nullptr, nullptr, nullptr, &alert));
}

} // namespace
