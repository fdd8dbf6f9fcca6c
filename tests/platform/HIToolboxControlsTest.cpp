// Controls: value ranges, data by tag, the embedding hierarchy across windows,
// disposal with everything inside, stale references and image views.
#include <Carbon/Carbon.h>
#include <PlatformDriving/PlatformDriving.h>

#include <gtest/gtest.h>

#include "TestPNG.h"

#include <vector>

namespace
{

// A Rect lists top, left, bottom and right, so this window is 300 high and 400 wide.
const Rect kWindowBounds = {0, 0, 300, 400};

// Opens one window for each test and disposes it afterwards. The window frees the controls inside
// it, so tests do not dispose what they embed or create there. The live object count must then be
// back at its starting value.
class ControlTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Counted before the window is created, so the check in TearDown covers the window as well
        // as its contents.
        liveAtStart = PDGetLiveObjectCount();
        ASSERT_EQ(noErr, CreateNewWindow(kDocumentWindowClass, kWindowNoAttributes, &kWindowBounds, &window));
    }
    void TearDown() override
    {
        DisposeWindow(window);
        EXPECT_EQ(liveAtStart, PDGetLiveObjectCount()) << "objects left alive";
    }

    ControlRef userPane(WindowRef owner, SInt32 id)
    {
        Rect bounds = {10, 10, 200, 200};
        ControlRef pane = nullptr;
        // EXPECT is used because the ASSERT macros return without a value, which does not compile
        // in a function that returns a ControlRef.
        EXPECT_EQ(noErr, CreateUserPaneControl(owner, &bounds, 0, &pane));
        // The signature is 0 for each pane, so a lookup by ID needs signature 0 and the given
        // number. Nothing here keeps the numbers unique, and one test relies on that.
        ControlID controlID = {0, id};
        SetControlID(pane, &controlID);
        return pane;
    }

    long liveAtStart = 0;
    WindowRef window = nullptr;
};

TEST_F(ControlTest, ValuesStayWithinTheirRange)
{
    Rect bounds = {0, 0, 20, 100};
    ControlRef checkBox = nullptr, popup = nullptr;
    // Created with 5 as its initial value, which lies outside the box's range on purpose.
    ASSERT_EQ(noErr, CreateCheckBoxControl(window, &bounds, CFSTR("Collate"), 5, true, &checkBox));
    ASSERT_EQ(noErr, CreatePopupButtonControl(window, &bounds, nullptr, 3, false, 0, 0, 0, &popup));
    EXPECT_EQ(1, GetControlValue(checkBox)) << "the initial value is clamped to 0..1";
    EXPECT_EQ(0, GetControlMinimum(checkBox));
    EXPECT_EQ(1, GetControlMaximum(checkBox));

    // Each step: set on the control, then the value read back.
    struct Step {
        const char* what;
        ControlRef* control;
        enum { Value, Minimum, Maximum } field;
        SInt32 set;
        SInt32 expected;
    };
    // The rows depend on their order, since each starts from the state the one before it left.
    // Raising the box's maximum to 2 leaves its value at 1, and only then is the mixed value 2
    // accepted. The popup, once its range is 1 to 4, turns 9 into 4, and lowering its maximum to 2
    // then pulls the value down to 2.
    const Step steps[] = {
        {"box unchecked", &checkBox, Step::Value, 0, 0},
        {"box above its maximum", &checkBox, Step::Value, 2, 1},
        {"box allows mixed", &checkBox, Step::Maximum, 2, 1},
        {"box mixed", &checkBox, Step::Value, kControlCheckBoxMixedValue, 2},
        {"box below its minimum", &checkBox, Step::Value, -1, 0},
        {"popup range 1..4", &popup, Step::Maximum, 4, 0},
        {"popup minimum pulls the value up", &popup, Step::Minimum, 1, 1},
        {"popup item 3", &popup, Step::Value, 3, 3},
        {"popup past its end", &popup, Step::Value, 9, 4},
        {"popup maximum pulls the value down", &popup, Step::Maximum, 2, 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        switch (step.field) {
        case Step::Value:
            SetControl32BitValue(*step.control, step.set);
            break;
        case Step::Minimum:
            // The range setters take 16-bit numbers while the table holds 32-bit ones. The rows
            // that set a range use small numbers, so the cast loses nothing.
            SetControlMinimum(*step.control, (SInt16)step.set);
            break;
        case Step::Maximum:
            SetControlMaximum(*step.control, (SInt16)step.set);
            break;
        }
        // The value is read back after range changes too, because a new minimum or maximum may
        // have moved it.
        SInt32 got = GetControl32BitValue(*step.control);
        EXPECT_EQ(step.expected, got) << "got " << got << ", expected " << step.expected;
    }
}

TEST_F(ControlTest, DataTagsByKind)
{
    Rect bounds = {0, 0, 20, 100};
    ControlRef label = nullptr, tabs = nullptr;
    ASSERT_EQ(noErr, CreateStaticTextControl(window, &bounds, CFSTR("Paper:"), nullptr, &label));
    ASSERT_EQ(noErr, CreateTabsControl(window, &bounds, 0, 0, 2, nullptr, &tabs));
    EXPECT_EQ(1, GetControlValue(tabs));
    EXPECT_EQ(2, GetControlMaximum(tabs));

    // 'cfst': Set keeps the text, Get hands out a new reference.
    CFStringRef text = CFStringCreateWithCString(nullptr, "Paper Size", kCFStringEncodingUTF8);
    // The data is the reference itself, not the characters, so the size is that of a pointer and
    // the address is that of the variable. The release that follows proves that the control holds
    // the string on its own.
    ASSERT_EQ(noErr, SetControlData(label, 0, kControlStaticTextCFStringTag, sizeof text, &text));
    CFRelease(text);
    CFStringRef got = nullptr;
    Size actual = 0;
    ASSERT_EQ(noErr, GetControlData(label, 0, kControlStaticTextCFStringTag, sizeof got, &got, &actual));
    EXPECT_EQ((Size)sizeof(CFStringRef), actual);
    EXPECT_EQ(kCFCompareEqualTo, CFStringCompare(got, CFSTR("Paper Size"), 0));
    // Gives back the reference that the read handed out. Without this the string would outlive the
    // window and TearDown would report it.
    CFRelease(got);

    // 'tabi': names tab n; the name is kept.
    CFStringRef name = CFStringCreateWithCString(nullptr, "Quality", kCFStringEncodingUTF8);
    // The fields are version 1, no icon and the name. The tab is not part of the record: the part
    // code in the call below picks it.
    ControlTabInfoRecV1 info = {1, 0, name};
    ASSERT_EQ(noErr, SetControlData(tabs, 2, kControlTabInfoTag, sizeof info, &info));
    CFRelease(name);
    // Checked for null first because the comparison needs a string. The title is only borrowed
    // from the tabs control and is not released.
    ASSERT_NE(nullptr, PDGetTabTitle(tabs, 2));
    EXPECT_EQ(kCFCompareEqualTo, CFStringCompare(PDGetTabTitle(tabs, 2), CFSTR("Quality"), 0));
    EXPECT_EQ(nullptr, PDGetTabTitle(tabs, 1));

    // Refusals, each leaving the control as it was.
    ControlTabInfoRecV1 badVersion = {2, 0, CFSTR("x")};
    // Both entries start as null, so a write by the refused short read would show up in the check
    // after the loop.
    CFStringRef buffer[2] = {nullptr, nullptr};
    struct Case {
        const char* what;
        OSStatus got;
        OSStatus expected;
    };
    // The calls run while this array is being filled, from top to bottom, and the loop afterwards
    // only compares the results. A size of 4 is too short for a string reference in a 64-bit build
    // and for the tab record.
    const Case cases[] = {
        {"tab 3 of 2", SetControlData(tabs, 3, kControlTabInfoTag, sizeof info, &info), errInvalidPartCode},
        {"tab 0", SetControlData(tabs, 0, kControlTabInfoTag, sizeof info, &info), errInvalidPartCode},
        {"record version 2", SetControlData(tabs, 1, kControlTabInfoTag, sizeof badVersion, &badVersion), paramErr},
        {"short record", SetControlData(tabs, 1, kControlTabInfoTag, 4, &info), paramErr},
        {"'cfst' on tabs", SetControlData(tabs, 0, kControlStaticTextCFStringTag, sizeof text, &text),
         errDataNotSupported},
        {"'tabi' on text", SetControlData(label, 1, kControlTabInfoTag, sizeof info, &info), errDataNotSupported},
        {"unknown tag", SetControlData(label, 0, 0x7A7A7A7A, sizeof text, &text), errDataNotSupported},
        {"'cfst' set with 4 bytes", SetControlData(label, 0, kControlStaticTextCFStringTag, 4, &text), paramErr},
        {"'cfst' read into 4 bytes", GetControlData(label, 0, kControlStaticTextCFStringTag, 4, buffer, nullptr),
         paramErr},
        {"NULL control", SetControlData(nullptr, 0, kControlStaticTextCFStringTag, sizeof text, &text),
         errUnknownControl},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.expected, c.got) << "got " << c.got << ", expected " << c.expected;
    }
    EXPECT_EQ(nullptr, buffer[0]) << "nothing written into a short buffer";
    // Tab 2 keeps its name through all the refused calls, including those aimed at tabs 0 and 3.
    EXPECT_EQ(kCFCompareEqualTo, CFStringCompare(PDGetTabTitle(tabs, 2), CFSTR("Quality"), 0));
}

TEST_F(ControlTest, GetControlByIDSearchesTheWholeHierarchyDepthFirst)
{
    ControlRef outer = userPane(window, 1);
    ControlRef inner = userPane(window, 2);
    // Has the same ID as inner but stays at the top level. A search that went level by level would
    // reach it before inner, which sits one level down after the embedding.
    ControlRef twin = userPane(window, 2);
    ASSERT_EQ(noErr, EmbedControl(inner, outer));

    ControlRef found = nullptr;
    ControlID id = {0, 2};
    ASSERT_EQ(noErr, GetControlByID(window, &id, &found));
    EXPECT_EQ(inner, found) << "the control inside the first pane comes before its later twin";
    EXPECT_NE(twin, found);

    // The number 2 is in use, but under signature 0, so a match on the number alone would wrongly
    // succeed.
    ControlID missing = {0x74616273, 2};
    // Starts as a valid control, so the null seen afterwards proves that a failed search clears
    // the result.
    found = outer;
    EXPECT_EQ(errUnknownControl, GetControlByID(window, &missing, &found)) << "the signature counts";
    EXPECT_EQ(nullptr, found);
}

TEST_F(ControlTest, EmbeddingAcrossWindowsMovesTheSubtreeAndSurvivesTheOldWindow)
{
    WindowRef other = nullptr;
    ASSERT_EQ(noErr, CreateNewWindow(kDocumentWindowClass, kWindowNoAttributes, &kWindowBounds, &other));
    ControlRef container = userPane(window, 1);
    ControlRef moving = userPane(other, 2);
    ControlRef child = userPane(other, 3);
    ASSERT_EQ(noErr, EmbedControl(child, moving));
    // Stays behind in the old window, as a contrast to the subtree that moves.
    ControlRef left = userPane(other, 4);

    // Only the top of the subtree is named in the call. The child has to follow with its owner
    // changed and its parent kept.
    ASSERT_EQ(noErr, EmbedControl(moving, container));
    EXPECT_EQ(window, GetControlOwner(moving));
    EXPECT_EQ(window, GetControlOwner(child)) << "the whole subtree changes owner";
    ControlRef parent = nullptr;
    ASSERT_EQ(noErr, GetSuperControl(child, &parent));
    EXPECT_EQ(moving, parent);

    // Must free only what is still in the old window. If the moved controls were still listed
    // there, they would be destroyed along with it and the checks below would fail.
    DisposeWindow(other);
    EXPECT_FALSE(IsValidControlHandle(left)) << "what stayed in the old window went with it";
    EXPECT_TRUE(IsValidControlHandle(moving));
    EXPECT_TRUE(IsValidControlHandle(child));
    ControlRef found = nullptr;
    ControlID id = {0, 3};
    // Searches from the new window's root, so it shows that the child can really be reached there
    // and is not merely marked as belonging to it.
    EXPECT_EQ(noErr, GetControlByID(window, &id, &found));
    EXPECT_EQ(child, found);
}

TEST_F(ControlTest, EmbeddingRefusesWhatCannotHold)
{
    Rect bounds = {0, 0, 20, 100};
    ControlRef pane = userPane(window, 1);
    ControlRef inner = userPane(window, 2);
    // Puts inner inside pane first, so that the row moving pane into inner would close a loop in
    // the hierarchy.
    ASSERT_EQ(noErr, EmbedControl(inner, pane));
    ControlRef checkBox = nullptr;
    ASSERT_EQ(noErr, CreateCheckBoxControl(window, &bounds, nullptr, 0, true, &checkBox));
    // The root is the top of its window's hierarchy and has to stay there, which is why moving it
    // is refused even into a pane that can hold controls.
    ControlRef root = HIViewGetRoot(window);

    struct Case {
        const char* what;
        ControlRef control, container;
        OSStatus expected;
    };
    const Case cases[] = {
        {"into a check box", pane, checkBox, errControlIsNotEmbedder},
        {"into itself", pane, pane, paramErr},
        {"into its own child", pane, inner, paramErr},
        {"a window's root", root, pane, paramErr},
        {"a NULL control", nullptr, pane, errUnknownControl},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OSStatus got = EmbedControl(c.control, c.container);
        EXPECT_EQ(c.expected, got) << "got " << got << ", expected " << c.expected;
    }
    ControlRef parent = nullptr;
    // The loop row involves both of these controls, so their link is the one a half-done move
    // would have broken.
    ASSERT_EQ(noErr, GetSuperControl(inner, &parent));
    EXPECT_EQ(pane, parent) << "a refused move changes nothing";
}

TEST_F(ControlTest, DisposedControlsAreRecognisedAsGone)
{
    Rect bounds = {0, 0, 20, 100};
    ControlRef popup = nullptr;
    ASSERT_EQ(noErr, CreatePopupButtonControl(window, &bounds, nullptr, 0, false, 0, 0, 0, &popup));
    // Fetched while the popup is alive. The popup owns this menu, so the reference is expected to
    // go stale together with the control.
    MenuRef menu = GetControlPopupMenuHandle(popup);
    ASSERT_NE(nullptr, menu);

    DisposeControl(popup);
    // From here on, popup is used as a stale reference on purpose. Each call must recognise that
    // the control is gone instead of reading its memory.
    EXPECT_FALSE(IsValidControlHandle(popup));
    EXPECT_EQ(nullptr, GetControlEventTarget(popup));
    EXPECT_EQ(nullptr, GetMenuEventTarget(menu)) << "the popup's menu went with it";
    EXPECT_EQ(0, GetControlValue(popup));
    // Returns no status, so all that can be tested is that the call does nothing harmful with a
    // control that no longer exists.
    SetControlValue(popup, 3);
    // Filled with ones beforehand, so the zero checked below shows that the failed call clears the
    // record.
    ControlKind kind = {1, 1};
    EXPECT_EQ(errUnknownControl, GetControlKind(popup, &kind));
    EXPECT_EQ(0u, kind.kind);
    // Starts at 7, so a count of 0 must have been written by the call. The popup was the only
    // control in the window, so the root is left with no children.
    UInt16 count = 7;
    EXPECT_EQ(noErr, CountSubControls(HIViewGetRoot(window), &count));
    EXPECT_EQ(0, count);
}

TEST_F(ControlTest, ImageViewsBelongToTheirCreatorUntilAdded)
{
    // The image is 120 wide and 40 high. The different sides would expose a mix-up of width and
    // height below.
    CGImageRef image = DecodeTestPNG(MakeTestPNG(120, 40));
    ASSERT_NE(nullptr, image);

    // A view never added is freed by its creator's release, image included.
    HIViewRef loose = nullptr;
    ASSERT_EQ(noErr, HIImageViewCreate(image, &loose));
    EXPECT_EQ(nullptr, GetControlOwner(loose));
    // Frees the view and the view's own hold on the image. The test's reference remains, and the
    // second view is made from it.
    CFRelease(loose);

    // Added to a window's root: the window frees it.
    HIViewRef view = nullptr;
    ASSERT_EQ(noErr, HIImageViewCreate(image, &view));
    // Drops the test's reference while the view is still in use. The view must keep the image
    // alive, as its width is read through the view's state at the end.
    CGImageRelease(image);
    // Places the view at top 250 and left 20 with sides of only 10. The best size must come from
    // the image and not from these bounds: 250 + 40 = 290 for the bottom and 20 + 120 = 140 for
    // the right.
    Rect placed = {250, 20, 260, 30};
    SetControlBounds(view, &placed);
    // No release follows this call, unlike for the loose view, since the creator's reference
    // passes to the window's hierarchy.
    ASSERT_EQ(noErr, HIViewAddSubview(HIViewGetRoot(window), view));
    EXPECT_EQ(window, GetControlOwner(view));

    Rect best = {};
    ASSERT_EQ(noErr, GetBestControlRect(view, &best, nullptr));
    EXPECT_EQ(290, best.bottom) << "the image's height from the view's top edge";
    EXPECT_EQ(140, best.right) << "the image's width from the view's left edge";
    EXPECT_EQ(250, best.top);
    PDControlState state = {};
    ASSERT_EQ(noErr, PDGetControlState(view, &state));
    EXPECT_EQ((OSType)kHIImageViewKind, state.kind.kind);
    EXPECT_EQ(120u, CGImageGetWidth(state.image));
    // TearDown disposes the window and checks that view and image are gone.
}

TEST_F(ControlTest, EffectiveVisibilityFollowsTheAncestors)
{
    ControlRef outer = userPane(window, 1);
    ControlRef inner = userPane(window, 2);
    ASSERT_EQ(noErr, EmbedControl(inner, outer));
    // Hides only the outer pane. The inner one is never touched, so any change in its state has to
    // come from its ancestor.
    ASSERT_EQ(noErr, SetControlVisibility(outer, false, false));

    PDControlState state = {};
    ASSERT_EQ(noErr, PDGetControlState(inner, &state));
    EXPECT_TRUE(state.visible) << "its own flag is untouched";
    EXPECT_FALSE(state.effectivelyVisible);
    // IsControlVisible reports the control's own flag, so it stays true inside a hidden pane.
    // Whether the control can really be seen is told by effectivelyVisible.
    EXPECT_TRUE(IsControlVisible(inner));
}

} // namespace
