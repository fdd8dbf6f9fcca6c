// GetSummaryText through the real bundle: each row's title with the text of
// its current choice, for popup and check-box rows.
#include <gtest/gtest.h>

#include "PaneHarness.h"

using namespace pane_test;

namespace
{

// The tests compare the pane's summary with the rows as an ordered list of title and text pairs.
// SummaryOf makes the GetSummaryText call, copies both arrays into plain strings and releases
// them, so a test can compare values and still expect balanced object counts. Tests change a
// control's value directly and ask again, which shows that the summary is built from the controls
// at the time of the call. The pane must have been through Prologue and Initialize first, by way
// of Start or by hand.
typedef std::vector<std::pair<std::string, std::string>> Summary;

// The pairs of one GetSummaryText call; its status through *status.
Summary SummaryOf(PaneDialog& dialog, OSStatus* status)
{
    // Both start as NULL so that a call which hands back no arrays is noticed below.
    CFArrayRef titles = NULL;
    CFArrayRef summaries = NULL;
    *status = dialog.table()->GetSummaryText(dialog.pdeContext, &titles, &summaries);
    Summary pairs;
    if (titles == NULL || summaries == NULL) {
        ADD_FAILURE() << "no arrays";
        return pairs;
    }
    // Unequal counts are reported without stopping; the loop then runs to the shorter count, so no
    // index leaves either array.
    EXPECT_EQ(CFArrayGetCount(titles), CFArrayGetCount(summaries));
    for (CFIndex i = 0; i < CFArrayGetCount(titles) && i < CFArrayGetCount(summaries); i++)
        pairs.emplace_back(ToStdString((CFStringRef)CFArrayGetValueAtIndex(titles, i)),
                           ToStdString((CFStringRef)CFArrayGetValueAtIndex(summaries, i)));
    // The caller owns the two arrays. The strings inside are only borrowed from them, so they are
    // copied out before this point.
    CFRelease(titles);
    CFRelease(summaries);
    return pairs;
}

TEST(SummaryTest, PairsFollowTheRows)
{
    long liveBefore = PDGetLiveObjectCount();
    {
        PaneDialog dialog(SessionSpec{FixturePath("rows.ppd")});
        ASSERT_TRUE(dialog.ready()) << dialog.error;
        ASSERT_EQ(dialog.Start(), noErr);
        // Starts as an error, so the later noErr must have been written by the call.
        OSStatus status = -1;

        // Collate lists False then True and is checked: its second choice.
        // VQTonerSave lists True then False and is clear: its second choice.
        Summary expected = {{"Paper Size", "US Letter"},
                            {"Paper Type", "Glossy Paper"},
                            {"Collate Copies", "Collated"},
                            {"Toner Save", "Full Toner"}};
        EXPECT_EQ(SummaryOf(dialog, &status), expected);
        EXPECT_EQ(status, noErr);
        EXPECT_EQ(SummaryOf(dialog, &status), expected) << "a second call gives the same pairs";

        SetControl32BitValue(dialog.Row(0)->ctl, 3);
        SetControl32BitValue(dialog.Row(2)->ctl, 0);
        // A check box's value stands for True or False, not for a position: VQTonerSave lists True
        // first, and 1 gives "Save Toner".
        SetControl32BitValue(dialog.Row(3)->ctl, 1);
        expected = {{"Paper Size", "A5 Sheet"},
                    {"Paper Type", "Glossy Paper"},
                    {"Collate Copies", "Uncollated"},
                    {"Toner Save", "Save Toner"}};
        EXPECT_EQ(SummaryOf(dialog, &status), expected);
    }
    EXPECT_EQ(PDGetLiveObjectCount(), liveBefore) << "the pane keeps no reference to the arrays or strings";
}

TEST(SummaryTest, UnreadableMenuItemDropsItsRow)
{
    // A popup showing no item cannot give its text; the status is that of
    // the last popup row read.
    static const struct {
        CFIndex brokenRow;
        size_t pairs;
        // Row 0 is followed by a readable popup, whose noErr replaces the failure. Row 1 is the
        // last popup, as rows 2 and 3 are check boxes, so its failure remains in the status.
        bool failed;
    } cases[] = {{0, 3, false}, {1, 3, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.brokenRow);
        PaneDialog dialog(SessionSpec{FixturePath("rows.ppd")});
        ASSERT_TRUE(dialog.ready()) << dialog.error;
        ASSERT_EQ(dialog.Start(), noErr);
        ControlRef popup = dialog.Row(c.brokenRow)->ctl;
        // The minimum goes down first because a control keeps its value within its range;
        // otherwise 0 would be raised back to the minimum.
        SetControlMinimum(popup, 0);
        SetControlValue(popup, 0);
        OSStatus status = noErr;
        Summary pairs = SummaryOf(dialog, &status);
        EXPECT_EQ(pairs.size(), c.pairs);
        EXPECT_EQ(status != noErr, c.failed) << "status " << status;
        for (const auto& pair : pairs)
            EXPECT_NE(pair.first, c.brokenRow == 0 ? "Paper Size" : "Paper Type");
    }
}

TEST(SummaryTest, CheckBoxWithoutTrueOrFalseChoiceHasNoSummary)
{
    // checkbox_odd.ppd: Collate offers only True, VQTonerSave Off and On.
    PaneDialog dialog(SessionSpec{FixturePath("checkbox_odd.ppd")});
    ASSERT_TRUE(dialog.ready()) << dialog.error;
    ASSERT_EQ(dialog.Start(), noErr);
    ASSERT_EQ(dialog.RowCount(), 2);
    static const struct {
        SInt32 collate;
        SInt32 tonerSave;
        // Collate at 1 means True, which it offers, so its text appears. At 0 it means False,
        // which it lacks, so the pair is dropped. VQTonerSave has neither name and is missing at
        // both values.
        Summary expected;
    } cases[] = {
        {1, 0, {{"Collate Copies", "Collated"}}},
        {1, 1, {{"Collate Copies", "Collated"}}},
        {0, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "Collate " << c.collate << ", VQTonerSave " << c.tonerSave);
        SetControl32BitValue(dialog.Row(0)->ctl, c.collate);
        SetControl32BitValue(dialog.Row(1)->ctl, c.tonerSave);
        OSStatus status = -1;
        EXPECT_EQ(SummaryOf(dialog, &status), c.expected);
        // A dropped check-box row leaves the status at noErr, unlike an unreadable popup in the
        // last popup row.
        EXPECT_EQ(status, noErr);
    }
}

TEST(SummaryTest, PaneWithoutRowsGivesEmptyArrays)
{
    PaneDialog dialog(SessionSpec{FixturePath("no_keys.ppd")});
    ASSERT_TRUE(dialog.ready()) << dialog.error;
    ASSERT_EQ(dialog.Prologue(), noErr);
    // Initialize is called by hand because its error is expected here. The context remains usable
    // for GetSummaryText afterwards.
    ASSERT_EQ(dialog.Initialize(), -30870);
    OSStatus status = -1;
    EXPECT_EQ(SummaryOf(dialog, &status), Summary());
    EXPECT_EQ(status, noErr);
}

} // namespace
