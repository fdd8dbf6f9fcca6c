// Constraint feedback through the real bundle and driving surface: marking
// on every hit, bold italic for keys in conflict, caution icons in open menus.
#include <gtest/gtest.h>

#include "PaneHarness.h"

// The tests read the session's PPD through libcups, which marks that interface deprecated.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

using namespace pane_test;

namespace
{

// alert.ppd's rows and the items of their choices.
enum { kPageSizeRow, kInputSlotRow, kMediaTypeRow, kDuplexRow };
enum { kLetter = 1, kA4 = 2 };
enum { kAuto = 1, kManual = 2 };
enum { kPlain = 1, kTransparency = 2, kLabels = 3, kGlossy = 4 };
enum { kNone = 1, kNoTumble = 2, kTumble = 3 };

// The icons of a menu's items while it is open: 'c' the caution icon,
// '6' type 6 without icon, '0' no icon, '?' anything else.
struct MenuIcons {
    std::string whileOpen;
    long iconReferences = 0;
};

void RecordIcons(MenuRef menu, void* userData)
{
    MenuIcons* icons = (MenuIcons*)userData;
    icons->whileOpen.clear();
    for (MenuItemIndex item = 1; item <= CountMenuItems(menu); item++) {
        PDMenuItemState state;
        if (PDGetMenuItemState(menu, item, &state) != noErr)
            icons->whileOpen += '?';
        else if (state.iconType == kMenuIconRefType && state.icon != NULL && PDIsCautionIcon(state.icon))
            icons->whileOpen += 'c';
        else if (state.iconType == kMenuIconRefType && state.icon == NULL)
            icons->whileOpen += '6';
        else if (state.iconType == kMenuNoIcon && state.icon == NULL)
            icons->whileOpen += '0';
        else
            icons->whileOpen += '?';
    }
    icons->iconReferences = PDGetIconReferenceCount();
}

// Every item's icon state now: what RecordIcons would see.
std::string IconsNow(MenuRef menu)
{
    MenuIcons icons;
    RecordIcons(menu, &icons);
    return icons.whileOpen;
}

class ConstraintFeedbackTest : public ::testing::TestWithParam<bool>
{
  protected:
    void SetUp() override
    {
        SessionSpec spec{FixturePath("alert.ppd")};
        spec.cupsPath = GetParam();
        dialog = new PaneDialog(spec);
        ASSERT_TRUE(dialog->ready()) << dialog->error;
        ASSERT_EQ(dialog->Start(), noErr);
        ASSERT_EQ(dialog->RowCount(), 4);
    }
    void TearDown() override
    {
        delete dialog;
    }

    OSStatus Choose(CFIndex row, MenuItemIndex item)
    {
        return PDChoosePopupItem(dialog->Row(row)->ctl, item, NULL, NULL);
    }
    // 'B' for each row in bold italic, '-' for each in the standard font.
    std::string Styles()
    {
        std::string styles;
        for (CFIndex j = 0; j < dialog->RowCount(); j++) {
            PDControlState state = StateOf(dialog->Row(j)->ctl);
            if (IsBoldItalic(dialog->Row(j)->ctl))
                styles += 'B';
            else
                styles += state.style.flags == 0 ? '-' : '?';
        }
        return styles;
    }

    PaneDialog* dialog = NULL;
};

TEST_P(ConstraintFeedbackTest, EveryHitRestylesEveryRow)
{
    // libcups flags both options of a violated constraint, whichever side
    // states it; the compiled constraint list flags the stating side only.
    static const struct {
        CFIndex row;
        MenuItemIndex item;
        const char* cupsStyles;
        const char* compiledStyles;
    } steps[] = {
        {kMediaTypeRow, kTransparency, "----", "----"},
        {kDuplexRow, kNoTumble, "--BB", "--BB"}, // stated both ways
        {kPageSizeRow, kA4, "--BB", "--BB"},
        {kDuplexRow, kNone, "----", "----"},      // resolving drops the style at once
        {kInputSlotRow, kManual, "BB--", "B---"}, // A4 against Manual, stated from PageSize
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << "row " << step.row << " item " << step.item);
        ASSERT_EQ(Choose(step.row, step.item), noErr);
        EXPECT_EQ(Styles(), GetParam() ? step.cupsStyles : step.compiledStyles);
    }
    if (GetParam()) {
        // Every row was marked at each hit.
        ppd_file_t* ppd = dialog->session.ppd;
        EXPECT_STREQ(ppdFindMarkedChoice(ppd, "PageSize")->choice, "A4");
        EXPECT_STREQ(ppdFindMarkedChoice(ppd, "InputSlot")->choice, "Manual");
        EXPECT_STREQ(ppdFindMarkedChoice(ppd, "MediaType")->choice, "Transparency");
        EXPECT_STREQ(ppdFindMarkedChoice(ppd, "Duplex")->choice, "None");
    }
}

TEST_P(ConstraintFeedbackTest, OpenMenuCarriesCautionIconsOnConflictingChoices)
{
    ASSERT_EQ(Choose(kDuplexRow, kNoTumble), noErr);
    long referencesBefore = PDGetIconReferenceCount();

    // Transparency would conflict with the marked Long Edge.
    MenuIcons icons;
    MenuRef mediaMenu = dialog->Row(kMediaTypeRow)->menu;
    ASSERT_EQ(PDOpenPopupMenu(dialog->Row(kMediaTypeRow)->ctl, RecordIcons, &icons), noErr);
    EXPECT_EQ(icons.whileOpen, "6c66");
    EXPECT_EQ(icons.iconReferences, referencesBefore + 1) << "only the item holds the icon while open";
    EXPECT_EQ(IconsNow(mediaMenu), "0000") << "closing removes every icon";
    EXPECT_EQ(PDGetIconReferenceCount(), referencesBefore);

    // A menu none of whose choices conflicts shows no icon at all, even on an
    // item that held one before.
    MenuRef pageMenu = dialog->Row(kPageSizeRow)->menu;
    IconRef caution = NULL;
    ASSERT_EQ(GetIconRef(kOnSystemDisk, kSystemIconsCreator, kAlertCautionIcon, &caution), noErr);
    SetMenuItemIconHandle(pageMenu, 1, kMenuIconRefType, (Handle)caution);
    ReleaseIconRef(caution);
    ASSERT_EQ(PDOpenPopupMenu(dialog->Row(kPageSizeRow)->ctl, RecordIcons, &icons), noErr);
    EXPECT_EQ(icons.whileOpen, "00");

    // Opening again recomputes from the marks of that moment.
    ASSERT_EQ(Choose(kDuplexRow, kTumble), noErr);
    ASSERT_EQ(PDOpenPopupMenu(dialog->Row(kMediaTypeRow)->ctl, RecordIcons, &icons), noErr);
    if (GetParam())
        EXPECT_EQ(icons.whileOpen, "666c") << "libcups evaluates Short Edge against Glossy both ways";
    else
        EXPECT_EQ(icons.whileOpen, "0000") << "the compiled constraint list counts from Duplex only";

    // On the menu of the key that states the constraint, the compiled path
    // finds it too.
    ASSERT_EQ(Choose(kMediaTypeRow, kGlossy), noErr);
    ASSERT_EQ(PDOpenPopupMenu(dialog->Row(kDuplexRow)->ctl, RecordIcons, &icons), noErr);
    EXPECT_EQ(icons.whileOpen, "66c");
    EXPECT_EQ(PDGetIconReferenceCount(), referencesBefore);
}

INSTANTIATE_TEST_SUITE_P(BothPaths, ConstraintFeedbackTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("CUPS") : std::string("CompiledPPD");
                         });

} // namespace
