// Whole dialogs on the example printers, on both paths: the pane builds, and
// after Terminate and the host's releases nothing it made is left alive.
#include <gtest/gtest.h>

#include "PaneHarness.h"

// The tests read the session's PPD through libcups, which marks that interface deprecated.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

using namespace pane_test;

namespace
{

// The number of keys of the bundle's list that the PPD offers with choices.
CFIndex OfferedKeyCount(const PaneDialog& dialog, const std::string& ppdPath)
{
    ppd_file_t* ppd = ppdOpenFile(ppdPath.c_str());
    if (ppd == NULL)
        return -1;
    CFTypeRef keys =
        CFBundleGetValueForInfoDictionaryKey(CFPlugInGetBundle(dialog.bundle->plugIn), CFSTR("PMPPDKeysSupported"));
    CFIndex offered = 0;
    for (CFIndex i = 0; keys != NULL && i < CFArrayGetCount((CFArrayRef)keys); i++) {
        ppd_option_t* option =
            ppdFindOption(ppd, ToStdString((CFStringRef)CFArrayGetValueAtIndex((CFArrayRef)keys, i)).c_str());
        if (option != NULL && option->num_choices > 0)
            offered++;
    }
    ppdClose(ppd);
    return offered;
}

TEST(TeardownTest, ExamplePrintersLeaveNothingBehind)
{
    static const char* const examples[] = {"VelqoLP7200.ppd", "VelqoLP9600.ppd", "VelqoLP3100J.ppd"};
    for (const bool cupsPath : {true, false}) {
        for (const char* example : examples) {
            SCOPED_TRACE(testing::Message() << example << (cupsPath ? " (CUPS)" : " (compiled PPD)"));
            long liveBefore = PDGetLiveObjectCount();
            long compiledBefore = PDGetOpenCompiledPPDCount();
            long iconsBefore = PDGetIconReferenceCount();
            {
                SessionSpec spec{ExamplePath(example)};
                spec.cupsPath = cupsPath;
                spec.settings = {{"ForeignKey", "kept"}};
                PaneDialog dialog(spec);
                ASSERT_TRUE(dialog.ready()) << dialog.error;
                ASSERT_EQ(dialog.Start(), noErr);
                EXPECT_EQ(dialog.RowCount(), OfferedKeyCount(dialog, ExamplePath(example)));
                EXPECT_EQ(PDGetOpenCompiledPPDCount(), compiledBefore + (cupsPath ? 0 : 1));

                // Exercise every row once: open its menu or click it, then
                // sync both ways and ask for the summary.
                for (CFIndex j = 0; j < dialog.RowCount(); j++) {
                    pst_PopupCtl row = dialog.Row(j);
                    if (row->menu != NULL)
                        PDOpenPopupMenu(row->ctl, NULL, NULL);
                    else
                        PDClickControl(row->ctl, 0);
                }
                EXPECT_EQ(dialog.Sync(0), noErr);
                EXPECT_EQ(dialog.Sync(1), noErr);
                CFArrayRef titles = NULL, summaries = NULL;
                EXPECT_EQ(dialog.table()->GetSummaryText(dialog.pdeContext, &titles, &summaries), noErr);
                EXPECT_EQ(CFArrayGetCount(titles), dialog.RowCount());
                CFRelease(titles);
                CFRelease(summaries);
                PDSendCommand(dialog.session.window, kHICommandOK);
                EXPECT_EQ(dialog.table()->Close(dialog.pdeContext), noErr);
            }
            EXPECT_EQ(PDGetLiveObjectCount(), liveBefore);
            EXPECT_EQ(PDGetOpenCompiledPPDCount(), compiledBefore);
            EXPECT_EQ(PDGetIconReferenceCount(), iconsBefore);
        }
    }
}

TEST(TeardownTest, TerminateAfterAFailedInitialize)
{
    // The compiled path with a PPD the library cannot open fails in the
    // option model's builder; the half-built context is freed all the same.
    std::string dir = MakeTempDir("teardown");
    ASSERT_FALSE(dir.empty());
    std::string broken = dir + "/broken.ppd";
    ASSERT_TRUE(
        WriteFile(broken, "*PPD-Adobe: \"4.3\"\n*NickName: \"Velqo LP-7200 PS\"\n*OpenUI *PageSize: PickOne\n"));
    long liveBefore = PDGetLiveObjectCount();
    long compiledBefore = PDGetOpenCompiledPPDCount();
    {
        SessionSpec spec{FixturePath("rows.ppd")};
        spec.cupsPath = false;
        PaneDialog dialog(spec);
        ASSERT_TRUE(dialog.ready()) << dialog.error;
        CFStringRef path = MakeString(broken);
        PMTicketSetCFString(dialog.session.printerInfo, CFSTR("com.velqo.pane-tests"), kPMPrinterPPDPathKey, path,
                            false);
        CFRelease(path);
        ASSERT_EQ(dialog.Prologue(), noErr);
        EXPECT_NE(dialog.Initialize(), noErr);
        EXPECT_NE(dialog.context()->ppd, nullptr) << "the model stays for Terminate to free";
        EXPECT_EQ(dialog.RowCount(), 0);
        EXPECT_EQ(dialog.table()->Terminate(dialog.pdeContext, noErr), noErr);
        dialog.terminated = true;
    }
    EXPECT_EQ(PDGetLiveObjectCount(), liveBefore);
    EXPECT_EQ(PDGetOpenCompiledPPDCount(), compiledBefore);
    RemoveTree(dir);
}

TEST(TeardownTest, EventsAfterTerminateReachNoPaneHandler)
{
    // The rows' controls, their menus and the tab control stay in the dialog
    // window after Terminate; events sent to them must not reach the pane's
    // handlers, which held the freed context (the sanitizer build reports a
    // use after free otherwise).  Each probe is a state that a pane handler
    // would change: a row's style (restyled on a hit), a menu item's icon
    // (cleared when the menu closes), the tab's user pane (shown on a click).
    for (const bool cupsPath : {true, false}) {
        SCOPED_TRACE(cupsPath ? "CUPS" : "compiled PPD");
        SessionSpec spec{ExamplePath("VelqoLP7200.ppd")};
        spec.cupsPath = cupsPath;
        PaneDialog dialog(spec);
        ASSERT_TRUE(dialog.ready()) << dialog.error;
        ASSERT_EQ(dialog.Start(), noErr);
        ASSERT_GE(dialog.RowCount(), 2);
        pst_PopupCtl popupRow = dialog.Row(0);
        ASSERT_NE(popupRow, nullptr);
        ASSERT_NE(popupRow->menu, nullptr);
        ControlRef popup = popupRow->ctl;
        MenuRef menu = popupRow->menu;
        ControlRef tabs = dialog.ControlWithID(kTabsSignature, 5000);
        ControlRef secondPane = dialog.ControlWithID(kTabsSignature, 5002);
        ASSERT_NE(tabs, nullptr);
        ASSERT_NE(secondPane, nullptr);
        ASSERT_FALSE(StateOf(secondPane).visible);
        std::vector<ControlRef> rowControls;
        for (CFIndex j = 0; j < dialog.RowCount(); j++)
            if (dialog.Row(j) != NULL)
                rowControls.push_back(dialog.Row(j)->ctl);

        ASSERT_EQ(dialog.table()->Terminate(dialog.pdeContext, noErr), noErr);
        dialog.terminated = true;

        ControlFontStyleRec probeStyle;
        memset(&probeStyle, 0, sizeof(probeStyle));
        probeStyle.flags = kControlUseFaceMask;
        probeStyle.style = bold | italic;
        SetControlFontStyle(popup, &probeStyle);
        SetMenuItemIconHandle(menu, 1, kMenuIconRefType, NULL);

        EXPECT_EQ(PDOpenPopupMenu(popup, NULL, NULL), noErr);
        PDMenuItemState item;
        ASSERT_EQ(PDGetMenuItemState(menu, 1, &item), noErr);
        EXPECT_EQ(item.iconType, kMenuIconRefType) << "the menu handler ran after Terminate";
        EXPECT_EQ(PDChoosePopupItem(popup, 2, NULL, NULL), noErr);
        for (ControlRef control : rowControls)
            PDClickControl(control, 0);
        EXPECT_TRUE(IsBoldItalic(popup)) << "the control handler ran after Terminate";
        EXPECT_EQ(PDClickControl(tabs, 2), noErr);
        EXPECT_FALSE(StateOf(secondPane).visible) << "the tab handler ran after Terminate";
    }
}

} // namespace
