// Nib files read from a bundle on disk: the pane's real PrintSetting.nib,
// small valid and broken nibs, and the acceptance run: the tab
// control taken out of a nib window into another window and driven there.
#include <Carbon/Carbon.h>
#include <PlatformDriving/PlatformDriving.h>
#include <PlatformDriving/PlatformFiles.h>

#include <gtest/gtest.h>

#include "DamagedFiles.h"
#include "TemporaryBundle.h"

#include <filesystem>
#include <string>
#include <vector>

namespace
{

// Both directory macros must expand to quoted string literals, because the paths are formed by
// joining adjacent literals at compile time.
const std::string kRealNib = PANE_SOURCE_DIR "/Resources/English.lproj/PrintSetting.nib";
const std::string kFixtures = PANE_FIXTURES_DIR "/hitoolbox/";
// Signature of the tab control (5000) and its user panes (5001 to 5004). The rows, labels and logo
// are looked up with signature 0, so an id alone does not identify a control.
const OSType kTabsSignature = 0x74616273; // 'tabs'

// A temporary bundle holding one nib as "PrintSetting.nib".
class NibTest : public ::testing::Test
{
  protected:
    // The baseline is taken after the fixture's members are constructed, so TearDown measures what
    // the test body itself adds.
    void SetUp() override
    {
        liveAtStart = PDGetLiveObjectCount();
    }
    // Releases the nib and the bundle before comparing counts. Windows are not tracked here: a
    // test disposes its own, and a test that disposes nib early must set it back to nullptr or it
    // would be disposed twice.
    void TearDown() override
    {
        if (nib)
            DisposeNibReference(nib);
        if (bundle)
            CFRelease(bundle);
        EXPECT_EQ(liveAtStart, PDGetLiveObjectCount()) << "objects left alive";
    }

    // Opens source as the bundle's nib; answers CreateNibReferenceWithCFBundle's status.
    OSStatus openNib(const std::string& source)
    {
        // An empty source copies nothing, which gives a bundle without a nib.
        if (!source.empty())
            temporary.copy(source, "Contents/Resources/English.lproj/PrintSetting.nib");
        // The bundle and the nib land in the fixture's members for TearDown to release. A second
        // call in one test would overwrite both and lose the first pair, so tests that open
        // several bundles use locals instead.
        bundle = temporary.open();
        EXPECT_NE(nullptr, bundle);
        return CreateNibReferenceWithCFBundle(bundle, CFSTR("PrintSetting"), &nib);
    }

    long liveAtStart = 0;
    TemporaryBundle temporary;
    CFBundleRef bundle = nullptr;
    IBNibRef nib = nullptr;
};

// The lookup's status is dropped. Callers judge the returned pointer, which starts as null.
ControlRef Find(WindowRef window, OSType signature, SInt32 id)
{
    ControlID controlID = {signature, id};
    ControlRef control = nullptr;
    GetControlByID(window, &controlID, &control);
    return control;
}

// The kind starts zeroed, so a call that fills in nothing yields 0 instead of leftover stack
// contents.
OSType KindOf(ControlRef control)
{
    ControlKind kind = {0, 0};
    GetControlKind(control, &kind);
    return kind.kind;
}

// True when control lies (at any depth) inside container.
bool IsInside(ControlRef control, ControlRef container)
{
    // Climbs one parent at a time and compares the parent, not the control, so a control does not
    // count as inside itself. A failed parent lookup or a null parent ends the climb with false.
    for (ControlRef up = control; up != nullptr;) {
        ControlRef parent = nullptr;
        if (GetSuperControl(up, &parent) != noErr)
            return false;
        if (parent == container)
            return true;
        up = parent;
    }
    return false;
}

// The tab user pane (5001..5004) that holds each key position of the bundle's key list.
const SInt32 kPaneOfKey[11] = {5001, 5001, 5001, 5002, 5002, 5002, 5002, 5003, 5003, 5003, 5004};

// Checks the controls the pane relies on in one window of the real nib.
void CheckPaneWindow(WindowRef window)
{
    // A failing ASSERT leaves this helper but not the test that called it, so the caller still
    // runs its next line.
    ControlRef tabs = Find(window, kTabsSignature, 5000);
    ASSERT_NE(nullptr, tabs);
    EXPECT_EQ((OSType)kControlKindTabs, KindOf(tabs));
    // Four tabs match the four panes 5001 to 5004, and a control value of 1 means the first tab is
    // selected when the window is built.
    EXPECT_EQ(4, GetControlMaximum(tabs));
    EXPECT_EQ(1, GetControlValue(tabs));
    for (SInt32 pane = 5001; pane <= 5004; ++pane) {
        SCOPED_TRACE(pane);
        ControlRef userPane = Find(window, kTabsSignature, pane);
        ASSERT_NE(nullptr, userPane);
        EXPECT_EQ((OSType)kControlKindUserPane, KindOf(userPane));
        EXPECT_TRUE(IsInside(userPane, tabs));
    }
    // Key position i has its control at 1000 + i and its label at 2000 + i. Position 6, for
    // example, is check box 1006 with label 2006, both expected in pane 5002.
    for (SInt32 i = 0; i < 11; ++i) {
        SCOPED_TRACE("key position " + std::to_string(i));
        ControlRef row = Find(window, 0, 1000 + i);
        ControlRef label = Find(window, 0, 2000 + i);
        ASSERT_NE(nullptr, row);
        ASSERT_NE(nullptr, label);
        // Positions 6 and 9 are the check boxes; the other nine are popups.
        bool checkBox = i == 6 || i == 9;
        EXPECT_EQ(checkBox ? (OSType)kControlKindCheckBox : (OSType)kControlKindPopupButton, KindOf(row));
        if (checkBox) {
            EXPECT_EQ(0, GetControlMinimum(row));
            EXPECT_EQ(1, GetControlMaximum(row));
        } else {
            // The nib's own items are mere placeholders, so one or two are accepted and their
            // texts are not looked at.
            UInt16 items = CountMenuItems(GetControlPopupMenuHandle(row));
            EXPECT_TRUE(items == 1 || items == 2) << "got " << items << " placeholder items";
        }
        EXPECT_EQ((OSType)kControlKindStaticText, KindOf(label));
        ControlRef pane = Find(window, kTabsSignature, kPaneOfKey[i]);
        EXPECT_TRUE(IsInside(row, pane));
        EXPECT_TRUE(IsInside(label, pane));
        // The horizontal edges must run in the order label, row control, pane edge: label.right <=
        // row.left and row.right <= pane.right. Edges that touch pass.
        Rect paneBounds, rowBounds, labelBounds;
        GetControlBounds(pane, &paneBounds);
        GetControlBounds(row, &rowBounds);
        GetControlBounds(label, &labelBounds);
        EXPECT_LE(rowBounds.right, paneBounds.right) << "the row's control ends inside its tab's pane";
        EXPECT_LE(labelBounds.right, rowBounds.left) << "the label ends before its control";
    }
    ControlRef logo = Find(window, 0, 3001);
    ASSERT_NE(nullptr, logo);
    EXPECT_FALSE(IsInside(logo, tabs)) << "the logo placeholder stays in the window when the tab control leaves";
}

// The shipped nibs, one per language the bundle speaks, each laid out for its texts.
class RealNibTest : public NibTest, public ::testing::WithParamInterface<const char*>
{
};

// Each value is the stem of an .lproj folder: "French" reads French.lproj/PrintSetting.nib.
// openNib still stores the copy under English.lproj, so the lookup inside the temporary bundle is
// the same for every language.
INSTANTIATE_TEST_SUITE_P(EachLanguage, RealNibTest, ::testing::Values("English", "French", "German", "Japanese"));

TEST_P(RealNibTest, HoldsBothLayouts)
{
    ASSERT_EQ(noErr, openNib(PANE_SOURCE_DIR "/Resources/" + std::string(GetParam()) + ".lproj/PrintSetting.nib"));
    // One entry for each window name in the loop below, so the array size and the list of names
    // must change together.
    Rect bounds[2];
    int n = 0;
    for (const char* name : {"PrintSetting_0", "PrintSetting_1"}) {
        SCOPED_TRACE(name);
        CFStringRef windowName = CFStringCreateWithCString(nullptr, name, kCFStringEncodingUTF8);
        // Both windows are alive at the same time, so differing pointers mean two objects and not
        // one address used again.
        WindowRef window = nullptr, second = nullptr;
        ASSERT_EQ(noErr, CreateWindowFromNib(nib, windowName, &window));
        ASSERT_EQ(noErr, CreateWindowFromNib(nib, windowName, &second));
        CFRelease(windowName);
        EXPECT_NE(window, second) << "every call builds a new window";
        EXPECT_NE(Find(window, kTabsSignature, 5000), Find(second, kTabsSignature, 5000));
        CheckPaneWindow(window);
        // The bounds are copied out before the window, and the tab control with it, is disposed.
        GetControlBounds(Find(window, kTabsSignature, 5000), &bounds[n++]);
        DisposeWindow(second);
        DisposeWindow(window);
    }
    // A different left or right edge is enough. Layouts that differed just vertically would fail
    // here.
    EXPECT_TRUE(bounds[0].left != bounds[1].left || bounds[0].right != bounds[1].right) << "two different layouts";
    // Within the largest window pde-bundle makes (1240 wide), as the host makes room for it.
    EXPECT_LT(bounds[0].right, 1240);
    EXPECT_LT(bounds[1].right, 1240);
}

TEST_F(NibTest, ASmallNibBuildsWhatItDescribes)
{
    ASSERT_EQ(noErr, openNib(kFixtures + "small.nib"));
    WindowRef window = nullptr;
    ASSERT_EQ(noErr, CreateWindowFromNib(nib, CFSTR("Main"), &window));

    CFStringRef title = nullptr;
    ASSERT_EQ(noErr, CopyWindowTitleAsCFString(window, &title));
    EXPECT_EQ(kCFCompareEqualTo, CFStringCompare(title, CFSTR("Small"), 0));
    CFRelease(title);

    ControlRef tabs = Find(window, kTabsSignature, 5000);
    // The fixture starts on its second tab, so this value has to come from the nib and cannot be a
    // default of 1. Pane 5001, which belongs to the other tab, is expected to be hidden below.
    EXPECT_EQ(2, GetControlValue(tabs));
    // The title is not released, unlike the strings obtained from the Copy functions in this test.
    ASSERT_NE(nullptr, PDGetTabTitle(tabs, 2));
    EXPECT_EQ(kCFCompareEqualTo, CFStringCompare(PDGetTabTitle(tabs, 2), CFSTR("Two"), 0));
    EXPECT_FALSE(IsControlVisible(Find(window, kTabsSignature, 5001)));

    ControlRef popup = Find(window, 0, 1000);
    MenuRef menu = GetControlPopupMenuHandle(popup);
    EXPECT_EQ(7, GetMenuID(menu));
    ASSERT_EQ(2, CountMenuItems(menu));
    EXPECT_TRUE(IsMenuItemEnabled(menu, 1));
    // The disabled second item still counts: the popup's maximum below is 2.
    EXPECT_FALSE(IsMenuItemEnabled(menu, 2));
    EXPECT_EQ(1, GetControlValue(popup));
    EXPECT_EQ(2, GetControlMaximum(popup));

    CFStringRef text = nullptr;
    // The caller owns the string this tag returns, hence the CFRelease after the comparison.
    ASSERT_EQ(noErr,
              GetControlData(Find(window, 0, 2000), 0, kControlStaticTextCFStringTag, sizeof text, &text, nullptr));
    EXPECT_EQ(kCFCompareEqualTo, CFStringCompare(text, CFSTR("Size:"), 0));
    CFRelease(text);

    ControlRef checkBox = Find(window, 0, 1001);
    EXPECT_FALSE(IsControlEnabled(checkBox));
    ASSERT_EQ(noErr, CopyControlTitleAsCFString(checkBox, &title));
    EXPECT_EQ(kCFCompareEqualTo, CFStringCompare(title, CFSTR("Collate"), 0));
    CFRelease(title);

    // Starts as a non-null value so that the check below proves the failed call clears its
    // out-parameter.
    WindowRef unknown = reinterpret_cast<WindowRef>(1);
    EXPECT_EQ(errUnknownNibWindow, CreateWindowFromNib(nib, CFSTR("PrintSetting_9"), &unknown));
    EXPECT_EQ(nullptr, unknown);
    DisposeWindow(window);
}

TEST_F(NibTest, AWindowThatCannotBeBuiltLeavesNothingBehind)
{
    ASSERT_EQ(noErr, openNib(kRealNib));
    // Let the n-th object creation fail, for every n until the window is built.
    for (long n = 0;; ++n) {
        SCOPED_TRACE("failing after " + std::to_string(n) + " creations");
        // Taken anew on each pass, so a leak is reported for the failing step that caused it.
        long live = PDGetLiveObjectCount();
        WindowRef window = nullptr;
        PDFailAllocationsAfter(n);
        OSStatus status = CreateWindowFromNib(nib, CFSTR("PrintSetting_0"), &window);
        // Ends the forced failures right after the call under test, so that the lookup, the
        // disposal and the next pass run with normal allocation.
        PDFailAllocationsAfter(-1);
        if (status == noErr) {
            // The window that finally succeeds must be whole, not merely reported as built.
            ASSERT_NE(nullptr, Find(window, 0, 3001));
            DisposeWindow(window);
            // The loop ends at the first n that lets the build finish, so n also shows how many
            // failure points were tried. A build that ignored failures would succeed at a small n
            // and be caught here.
            EXPECT_GT(n, 50) << "the window is made of many objects";
            break;
        }
        EXPECT_EQ(memFullErr, status);
        EXPECT_EQ(nullptr, window);
        EXPECT_EQ(live, PDGetLiveObjectCount());
        // Stops the otherwise endless loop if the build never succeeds.
        ASSERT_LT(n, 10000);
    }
}

TEST_F(NibTest, BrokenNibsAreRefusedWhenOpened)
{
    struct Case {
        const char* file;
        OSStatus expected;
    };
    // Every case is expected to fail while the reference is created, before a window is asked for.
    // The faults range from bad XML to well-formed nibs with wrong nesting, ids or values.
    static const Case cases[] = {
        {"not-xml.nib", errNibFormat},          {"not-a-nib.nib", errNibFormat},
        {"unknown-kind.nib", errNibFormat},     {"repeated-id.nib", errNibFormat},
        {"control-in-popup.nib", errNibFormat}, {"item-in-pane.nib", errNibFormat},
        {"bad-number.nib", errNibFormat},       {"bad-bounds.nib", errNibFormat},
        {"entity.nib", errNibFormat},           {"value-out-of-range.nib", errNibFormat},
    };
    // Works on local references because the fixture holds one bundle and one nib, and this test
    // opens one bundle per case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        long live = PDGetLiveObjectCount();
        temporary.copy(kFixtures + c.file, "Contents/Resources/English.lproj/PrintSetting.nib");
        CFBundleRef opened = temporary.open();
        ASSERT_NE(nullptr, opened);
        // A stale value the refused call must overwrite with null.
        IBNibRef broken = reinterpret_cast<IBNibRef>(1);
        OSStatus got = CreateNibReferenceWithCFBundle(opened, CFSTR("PrintSetting"), &broken);
        EXPECT_EQ(c.expected, got) << "got " << got << ", expected " << c.expected;
        EXPECT_EQ(nullptr, broken);
        // The bundle has to go before the count is compared, or it would itself show up as left
        // alive.
        CFRelease(opened);
        EXPECT_EQ(live, PDGetLiveObjectCount()) << "a refused nib leaves nothing behind";
    }
}

// A nib that is a FIFO, a device, a folder or over its cap is refused at
// once, the file and why on the console; a link to the real nib is read.
TEST_F(NibTest, ANibThatIsNotARegularFileWithinItsCapIsRefused)
{
    // Opening a FIFO for reading normally blocks until a writer appears, so a reader that failed
    // to check the file type would hang the test run.
    HangGuard guard;
    const std::string path = (temporary.localized() / "PrintSetting.nib").string();
    for (const FileDamageCase& c : FileDamageCases()) {
        SCOPED_TRACE(c.name);
        long live = PDGetLiveObjectCount();
        // The previous case may have left a folder here, which a plain remove would not delete if
        // it had contents.
        std::filesystem::remove_all(path);
        // Every case starts from the good nib, so a refusal can be put down to the damage alone.
        temporary.copy(kRealNib, "Contents/Resources/English.lproj/PrintSetting.nib");
        DamageFile(path, c.damage, PDGetFileSizeCap(kPDFileNib));
        CFBundleRef opened = temporary.open();
        ASSERT_NE(nullptr, opened);
        // Cleared just before the call so that the console messages counted below belong to this
        // open.
        PDResetRecords();
        IBNibRef damaged = nullptr;
        OSStatus got = CreateNibReferenceWithCFBundle(opened, CFSTR("PrintSetting"), &damaged);
        if (c.damage == FileDamage::LinkToGoodFile) {
            EXPECT_EQ(noErr, got);
            EXPECT_NE(nullptr, damaged);
            EXPECT_EQ(0, PDGetConsoleMessageCount());
            DisposeNibReference(damaged);
        } else {
            EXPECT_EQ(errNibFormat, got) << "got " << got;
            EXPECT_EQ(nullptr, damaged);
            std::string message = OnlyConsoleMessage();
            // An empty answer means the message holds everything expected of it; otherwise the
            // text tells what is missing.
            EXPECT_EQ("", MissingFromRefusal(message, path, c.damage, PDGetFileSizeCap(kPDFileNib))) << message;
        }
        CFRelease(opened);
        EXPECT_EQ(live, PDGetLiveObjectCount()) << "a refused nib leaves nothing behind";
    }
    PDResetRecords();
}

TEST_F(NibTest, ABundleWithoutTheNib)
{
    // A nib that is absent gives errUnknownNibWindow, while one that is present but unusable gives
    // errNibFormat in the tests above.
    EXPECT_EQ(errUnknownNibWindow, openNib(""));
    EXPECT_EQ(nullptr, nib);
    EXPECT_EQ(paramErr, CreateNibReferenceWithCFBundle(nullptr, CFSTR("PrintSetting"), &nib));
}

// What the handlers of the acceptance run saw, in order.
struct Steps {
    std::vector<std::string> seen;
};

// One handler serves menu and control targets and appends lines such as "menu 4 of menu 1" or "hit
// 1001 value 2". userData must point to a Steps that outlives the installed handlers.
OSStatus Note(EventHandlerCallRef, EventRef event, void* userData)
{
    Steps* steps = static_cast<Steps*>(userData);
    // The event class decides the type of the direct object. The else branch assumes a control, so
    // this handler must be installed for menu and control events alone.
    if (GetEventClass(event) == kEventClassMenu) {
        MenuRef menu = nullptr;
        GetEventParameter(event, kEventParamDirectObject, typeMenuRef, nullptr, sizeof menu, nullptr, &menu);
        steps->seen.push_back("menu " + std::to_string(GetEventKind(event)) + " of menu " +
                              std::to_string(GetMenuID(menu)));
    } else {
        ControlRef control = nullptr;
        GetEventParameter(event, kEventParamDirectObject, typeControlRef, nullptr, sizeof control, nullptr, &control);
        ControlID id = {0, 0};
        GetControlID(control, &id);
        // The value is read while the event is being handled, so the record shows whether the
        // control was already changed when its hit was sent.
        steps->seen.push_back("hit " + std::to_string(id.id) + " value " + std::to_string(GetControlValue(control)));
    }
    // Lets the event travel on, so that recording it does not stop other handlers.
    return eventNotHandledErr;
}

// Passed to PDChoosePopupItem as a callback. Its line is expected between the menu's opening and
// closed events.
void NoteOpenMenu(MenuRef menu, void* userData)
{
    static_cast<Steps*>(userData)->seen.push_back("open, " + std::to_string(CountMenuItems(menu)) + " items");
}

TEST_F(NibTest, AcceptanceTheTabControlLeavesTheNibWindowAndIsDriven)
{
    ASSERT_EQ(noErr, openNib(kRealNib));
    WindowRef nibWindow = nullptr;
    ASSERT_EQ(noErr, CreateWindowFromNib(nib, CFSTR("PrintSetting_1"), &nibWindow));

    // Every control the pane looks for is there.
    ControlRef tabs = Find(nibWindow, kTabsSignature, 5000);
    ASSERT_NE(nullptr, tabs);
    std::vector<ControlRef> subtree;
    // The order of this vector matters later: the panes fill places 0 to 3, then row i sits at 4 +
    // 2i and label i at 5 + 2i, which makes 26 controls in all.
    for (SInt32 pane = 5001; pane <= 5004; ++pane)
        subtree.push_back(Find(nibWindow, kTabsSignature, pane));
    for (SInt32 i = 0; i < 11; ++i) {
        subtree.push_back(Find(nibWindow, 0, 1000 + i));
        subtree.push_back(Find(nibWindow, 0, 2000 + i));
    }
    for (ControlRef control : subtree)
        ASSERT_NE(nullptr, control);
    ControlRef logo = Find(nibWindow, 0, 3001);
    ASSERT_NE(nullptr, logo);

    // The dialog: another window with a parent user pane.
    Rect dialogBounds = {0, 0, 400, 440};
    // A Rect lists top, left, bottom, right, so the parent pane is 300 high and 420 wide.
    Rect parentBounds = {0, 0, 300, 420};
    WindowRef dialog = nullptr;
    ControlRef parentPane = nullptr;
    ASSERT_EQ(noErr, CreateNewWindow(kDocumentWindowClass, kWindowNoAttributes, &dialogBounds, &dialog));
    ASSERT_EQ(noErr, CreateUserPaneControl(dialog, &parentBounds, 0, &parentPane));
    // Must happen before the nib window is disposed, since the controls still inside a window go
    // with it. Embedding the tab control takes its whole subtree along.
    ASSERT_EQ(noErr, EmbedControl(tabs, parentPane));

    DisposeWindow(nibWindow);
    DisposeNibReference(nib);
    // Keeps TearDown from disposing the reference a second time.
    nib = nullptr;
    EXPECT_FALSE(IsValidControlHandle(logo)) << "the placeholder went with the nib window";
    EXPECT_TRUE(IsValidControlHandle(tabs));
    EXPECT_EQ(dialog, GetControlOwner(tabs));
    for (ControlRef control : subtree) {
        EXPECT_TRUE(IsValidControlHandle(control));
        EXPECT_EQ(dialog, GetControlOwner(control));
    }
    ControlRef inputSlot = Find(dialog, 0, 1001);
    // Row 1 stands at 4 + 2 * 1 = 6 in subtree, so the control found by id in the dialog must be
    // the very one that came from the nib.
    ASSERT_EQ(subtree[4 + 2], inputSlot) << "found again in the dialog window";

    // Handlers on the popup's menu, the popup and the tab control.
    Steps steps;
    static const EventTypeSpec menuSpecs[] = {{kEventClassMenu, kEventMenuOpening},
                                              {kEventClassMenu, kEventMenuClosed}};
    static const EventTypeSpec hitSpec = {kEventClassControl, kEventControlHit};
    MenuRef menu = GetControlPopupMenuHandle(inputSlot);
    // A known menu ID makes the lines Note writes predictable.
    SetMenuID(menu, 1);
    ASSERT_EQ(noErr, AppendMenuItemTextWithCFString(menu, CFSTR("Manual"), 0, 0, nullptr));
    // The popup's range is set by hand after the menu grew, so that the new last item is a value
    // the control may take.
    SetControlMaximum(inputSlot, (SInt16)CountMenuItems(menu));
    ASSERT_EQ(noErr, InstallEventHandler(GetMenuEventTarget(menu), Note, 2, menuSpecs, &steps, nullptr));
    ASSERT_EQ(noErr, InstallEventHandler(GetControlEventTarget(inputSlot), Note, 1, &hitSpec, &steps, nullptr));
    ASSERT_EQ(noErr, InstallEventHandler(GetControlEventTarget(tabs), Note, 1, &hitSpec, &steps, nullptr));

    // The count checked at the end should cover the two driven actions and nothing from the setup.
    PDResetEventLog();
    // Depends on how many placeholders the nib holds: two plus "Manual" make 3, which gives "open,
    // 3 items" and "hit 1001 value 3". The expected lines are therefore built from this number.
    UInt16 last = CountMenuItems(menu);
    ASSERT_EQ(noErr, PDChoosePopupItem(inputSlot, last, NoteOpenMenu, &steps));
    ASSERT_EQ(noErr, PDClickControl(tabs, 3));

    std::string lastItem = std::to_string(last);
    // 4 and 5 are kEventMenuOpening and kEventMenuClosed. The popup's hit has to come after its
    // menu has closed.
    std::vector<std::string> expected = {"menu 4 of menu 1", "open, " + lastItem + " items", "menu 5 of menu 1",
                                         "hit 1001 value " + lastItem, "hit 5000 value 3"};
    EXPECT_EQ(expected, steps.seen);
    // Five lines but four events, because the "open" line comes from the callback and not from an
    // event.
    EXPECT_EQ(4, PDGetEventLogCount());

    // Done while steps is still in scope, since the handlers hold its address.
    DisposeWindow(dialog);
    for (ControlRef control : subtree)
        EXPECT_FALSE(IsValidControlHandle(control));
    // TearDown checks that the live objects are back where they started.
}

} // namespace
