// The tab control of the real nib: one user pane shown per tab, switching on
// hits that change the tab, and each dialog's own last tab.
#include <gtest/gtest.h>

#include "PaneHarness.h"

using namespace pane_test;

namespace
{

// Delivers a control hit on the tab control after the user selected `tab`,
// as the window system does; the status of the event's dispatch.
OSStatus HitTab(ControlRef tabs, SInt32 tab)
{
    SetControlValue(tabs, (SInt16)tab);
    EventRef event = NULL;
    if (CreateEvent(NULL, kEventClassControl, kEventControlHit, 0, kEventAttributeNone, &event) != noErr)
        return eventInternalErr;
    SetEventParameter(event, kEventParamDirectObject, typeControlRef, sizeof(ControlRef), &tabs);
    OSStatus status = SendEventToEventTarget(event, GetControlEventTarget(tabs));
    ReleaseEvent(event);
    return status;
}

// Expects user pane 5000+i visible and enabled exactly for i == shown.
void ExpectShownPane(const PaneDialog& dialog, SInt32 shown, SInt32 lastPane = 5004)
{
    for (SInt32 pane = 5001; pane <= lastPane; pane++) {
        SCOPED_TRACE(testing::Message() << "user pane " << pane);
        PDControlState state = StateOf(dialog.ControlWithID(kTabsSignature, pane));
        EXPECT_EQ((bool)state.visible, pane - 5000 == shown);
        EXPECT_EQ((bool)state.enabled, pane - 5000 == shown);
    }
}

TEST(TabTest, ClicksSwitchThePaneOnlyWhenTheTabChanges)
{
    PaneDialog dialog(SessionSpec{FixturePath("rows.ppd")});
    ASSERT_TRUE(dialog.ready()) << dialog.error;
    ASSERT_EQ(dialog.Start(), noErr);
    ControlRef tabs = dialog.ControlWithID(kTabsSignature, 5000);
    ASSERT_NE(tabs, nullptr);
    ExpectShownPane(dialog, 1);

    static const struct {
        SInt32 tab;
        OSStatus result;
        SInt32 shown;
    } clicks[] = {
        {3, noErr, 3},              // switched
        {3, eventNotHandledErr, 3}, // the tab already shown: passed on
        {1, noErr, 1},
        {4, noErr, 4},
    };
    for (const auto& click : clicks) {
        SCOPED_TRACE(testing::Message() << "click on tab " << click.tab);
        OSStatus result = HitTab(tabs, click.tab);
        EXPECT_EQ(result, click.result) << "got " << result << ", expected " << click.result;
        ExpectShownPane(dialog, click.shown);
    }

    // A control hit naming a control other than the tab control passes.
    EventRef event = NULL;
    ASSERT_EQ(CreateEvent(NULL, kEventClassControl, kEventControlHit, 0, kEventAttributeNone, &event), noErr);
    ControlRef other = dialog.Row(0)->ctl;
    SetEventParameter(event, kEventParamDirectObject, typeControlRef, sizeof(ControlRef), &other);
    SetControlValue(tabs, 2);
    EXPECT_EQ(SendEventToEventTarget(event, GetControlEventTarget(tabs)), eventNotHandledErr);
    ReleaseEvent(event);
    ExpectShownPane(dialog, 4);
}

TEST(TabTest, EachPaneKeepsItsOwnLastTab)
{
    PaneDialog first(SessionSpec{FixturePath("rows.ppd")});
    ASSERT_TRUE(first.ready()) << first.error;
    ASSERT_EQ(first.Start(), noErr);
    ControlRef firstTabs = first.ControlWithID(kTabsSignature, 5000);
    ASSERT_NE(firstTabs, nullptr);
    ASSERT_EQ(HitTab(firstTabs, 3), noErr);

    // A second pane in the same process starts on its nib's first tab.
    PaneDialog second(SessionSpec{FixturePath("rows.ppd")});
    ASSERT_TRUE(second.ready()) << second.error;
    ASSERT_EQ(second.Start(), noErr);
    ControlRef secondTabs = second.ControlWithID(kTabsSignature, 5000);
    ASSERT_NE(secondTabs, nullptr);
    ExpectShownPane(second, 1);

    // Each pane switches by its own last tab, whatever the other shows.
    static const struct {
        bool inFirst;
        SInt32 tab;
        OSStatus result;
        SInt32 firstShown;
        SInt32 secondShown;
    } clicks[] = {
        {true, 1, noErr, 1, 1},               // the first pane's tab 1, while the second shows its tab 1
        {false, 2, noErr, 1, 2},              // the second pane's tab 2
        {true, 1, eventNotHandledErr, 1, 2},  // the first pane's tab 1, already shown there: passed on
        {false, 2, eventNotHandledErr, 1, 2}, // and the second's tab 2, already shown there
        {true, 3, noErr, 3, 2},
    };
    for (const auto& click : clicks) {
        SCOPED_TRACE(testing::Message() << "click on tab " << click.tab << " of the "
                                        << (click.inFirst ? "first" : "second") << " pane");
        OSStatus result = HitTab(click.inFirst ? firstTabs : secondTabs, click.tab);
        EXPECT_EQ(result, click.result) << "got " << result << ", expected " << click.result;
        ExpectShownPane(first, click.firstShown);
        ExpectShownPane(second, click.secondShown);
    }
}

TEST(TabTest, WindowWithoutTheFourthPane)
{
    BundleCopy copy("tabs");
    ASSERT_TRUE(copy.ok());
    const std::string nib = "Resources/English.lproj/PrintSetting.nib";
    ASSERT_TRUE(copy.Replace(nib, "signature=\"tabs\" id=\"5004\"", "signature=\"tabs\" id=\"5014\""));
    copy.Replace(nib, "signature=\"tabs\" id=\"5004\"", "signature=\"tabs\" id=\"5014\"");

    PaneDialog dialog(SessionSpec{FixturePath("rows.ppd")}, copy.dir);
    ASSERT_TRUE(dialog.ready()) << dialog.error;
    ASSERT_EQ(dialog.Start(), noErr);
    ASSERT_EQ(dialog.ControlWithID(kTabsSignature, 5004), nullptr);
    ControlRef tabs = dialog.ControlWithID(kTabsSignature, 5000);
    ExpectShownPane(dialog, 1, 5003);
    EXPECT_EQ(PDClickControl(tabs, 3), noErr);
    ExpectShownPane(dialog, 3, 5003);
    EXPECT_EQ(PDClickControl(tabs, 4), noErr);
    ExpectShownPane(dialog, 4, 5003);
}

} // namespace
