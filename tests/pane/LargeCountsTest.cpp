// Counts at the edge of the 16-bit values that popups, menus and controls
// carry: keys with more choices than a popup holds, generated in the test.
#include <gtest/gtest.h>

#include <PPDLib/PPDLib.h>

#include "PaneHarness.h"
#include "SanitizerBuild.h"

// The tests read the session's PPD through libcups, which marks that interface deprecated.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

using namespace pane_test;

namespace
{

// A served PPD with PageSize (2 choices), InputSlot with `slots` choices S0,
// S1, ... (default S100) and MediaType (2 choices): the model's keys 0, 1, 2.
std::string LargeInputSlotPPD(int slots)
{
    std::string text = "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
                       "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n*PCFileName: \"VQBIG.PPD\"\n"
                       "*Manufacturer: \"Velqo\"\n*Product: \"(LP-7200)\"\n*PSVersion: \"(3010.000) 0\"\n"
                       "*ModelName: \"Velqo LP-7200 PS\"\n*NickName: \"Velqo LP-7200 PS\"\n"
                       "*OpenUI *PageSize/Paper Size: PickOne\n*DefaultPageSize: Letter\n"
                       "*PageSize Letter/Letter: \"\"\n*PageSize A4/A4: \"\"\n*CloseUI: *PageSize\n"
                       "*PaperDimension Letter/Letter: \"612 792\"\n*PaperDimension A4/A4: \"595 842\"\n"
                       "*OpenUI *InputSlot/Paper Source: PickOne\n*DefaultInputSlot: S100\n";
    for (int i = 0; i < slots; i++)
        text += "*InputSlot S" + std::to_string(i) + "/Slot " + std::to_string(i) + ": \"\"\n";
    text += "*CloseUI: *InputSlot\n*OpenUI *MediaType/Paper Type: PickOne\n*DefaultMediaType: Plain\n"
            "*MediaType Plain/Plain Paper: \"\"\n*MediaType Glossy/Glossy Paper: \"\"\n*CloseUI: *MediaType\n";
    return text;
}

class LargeCountsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (kAddressSanitizerBuild)
            GTEST_SKIP() << PANE_LARGE_PPD_SKIP_REASON;
        dir = MakeTempDir("largecounts");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override
    {
        if (!dir.empty())
            RemoveTree(dir);
    }
    std::string WritePPD(int slots)
    {
        std::string path = dir + "/inputslot" + std::to_string(slots) + ".ppd";
        EXPECT_TRUE(WriteFile(path, LargeInputSlotPPD(slots)));
        return path;
    }
    std::string dir;
};

TEST_F(LargeCountsTest, PopupRowHoldsUpTo32767Choices)
{
    // The largest popup: its maximum and every value up to it are kept.
    long liveBefore = PDGetLiveObjectCount();
    {
        SessionSpec spec{WritePPD(32767)};
        spec.settings = {{"InputSlot", "S32766"}};
        PaneDialog dialog(spec);
        ASSERT_TRUE(dialog.ready()) << dialog.error;
        ASSERT_EQ(dialog.Start(), noErr);
        ASSERT_EQ(dialog.RowCount(), 3);
        pst_PopupCtl row = dialog.Row(1);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(CountMenuItems(row->menu), 32767);
        EXPECT_EQ(StateOf(row->ctl).maximum, 32767);
        EXPECT_EQ(GetControl32BitValue(row->ctl), 32767);
        EXPECT_STREQ(ppdFindMarkedChoice(dialog.session.ppd, "InputSlot")->choice, "S32766");

        CFDictionaryRemoveValue(dialog.session.SettingsDict(), CFSTR("InputSlot"));
        EXPECT_EQ(dialog.Sync(1), noErr);
        EXPECT_EQ(GetControl32BitValue(row->ctl), 101) << "the default S100";
        // (Set directly: opening a menu this long tests every item against
        // libcups, whose choice lookup is linear.)
        SetControl32BitValue(row->ctl, 201);
        EXPECT_EQ(dialog.Sync(0), noErr);
        EXPECT_EQ(ToStdString((CFStringRef)CFDictionaryGetValue(dialog.session.SettingsDict(), CFSTR("InputSlot"))),
                  "S200");
    }
    EXPECT_EQ(PDGetLiveObjectCount(), liveBefore);
}

TEST_F(LargeCountsTest, KeyWithMoreChoicesThanAPopupHoldsGetsNoRow)
{
    // 32,768 choices would turn the popup's 16-bit maximum negative; 65,535
    // fill a menu's 16-bit item count.  The key gets no row, its label and
    // control are hidden, and the other rows stay on their own keys.
    for (const int slots : {32768, 65535}) {
        SCOPED_TRACE(testing::Message() << slots << " choices");
        std::string path = WritePPD(slots);
        long liveBefore = PDGetLiveObjectCount();
        {
            SessionSpec spec{path};
            spec.settings = {{"InputSlot", "S200"}};
            PaneDialog dialog(spec);
            ASSERT_TRUE(dialog.ready()) << dialog.error;
            ASSERT_EQ(dialog.Start(), noErr);
            ASSERT_EQ(dialog.RowCount(), 3);
            EXPECT_EQ(dialog.Row(1), nullptr);
            EXPECT_FALSE(StateOf(dialog.ControlWithID(0, 1001)).visible);
            EXPECT_FALSE(StateOf(dialog.ControlWithID(0, 2001)).visible);
            ASSERT_NE(dialog.Row(0), nullptr);
            ASSERT_NE(dialog.Row(2), nullptr);
            EXPECT_EQ(CountMenuItems(dialog.Row(2)->menu), 2);
            EXPECT_EQ(GetMenuID(dialog.Row(2)->menu), 2);

            // The ticket's entry for the key is neither applied nor rewritten.
            EXPECT_EQ(PDChoosePopupItem(dialog.Row(2)->ctl, 2, NULL, NULL), noErr);
            CFDictionaryRemoveValue(dialog.session.SettingsDict(), CFSTR("InputSlot"));
            EXPECT_EQ(dialog.Sync(0), noErr);
            EXPECT_EQ(CFDictionaryGetValue(dialog.session.SettingsDict(), CFSTR("InputSlot")), nullptr);
            EXPECT_EQ(ToStdString((CFStringRef)CFDictionaryGetValue(dialog.session.SettingsDict(), CFSTR("MediaType"))),
                      "Glossy");
            CFArrayRef titles = NULL, summaries = NULL;
            EXPECT_EQ(dialog.table()->GetSummaryText(dialog.pdeContext, &titles, &summaries), noErr);
            EXPECT_EQ(CFArrayGetCount(titles), 2);
            CFRelease(titles);
            CFRelease(summaries);
        }
        EXPECT_EQ(PDGetLiveObjectCount(), liveBefore);

        // The compiled-PPD library refuses a PPD whose choices do not fit its
        // 16-bit indices; the pane reports the library's status.
        SessionSpec compiled{path};
        compiled.cupsPath = false;
        PaneDialog dialog(compiled);
        ASSERT_TRUE(dialog.ready()) << dialog.error;
        EXPECT_EQ(dialog.Start(), kPPDLibOpenErr);
        EXPECT_EQ(dialog.RowCount(), 0);
    }
}

} // namespace
