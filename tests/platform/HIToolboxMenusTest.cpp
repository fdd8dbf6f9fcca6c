// Menus and Icon Services: items, their enabled state and text, and the
// counted icon references that items showing an icon hold.
#include <Carbon/Carbon.h>
#include <PlatformDriving/PlatformDriving.h>

#include <gtest/gtest.h>

namespace
{

// Returns a reference that the caller has to release. A failed lookup is reported by EXPECT, as
// ASSERT cannot be used in a function that returns a value.
IconRef Caution()
{
    IconRef icon = nullptr;
    EXPECT_EQ(noErr, GetIconRef(kOnSystemDisk, kSystemIconsCreator, kAlertCautionIcon, &icon));
    return icon;
}

// A menu with the items "A", "B", "C"; the caller releases it.
MenuRef ThreeItems()
{
    MenuRef menu = nullptr;
    EXPECT_EQ(noErr, CreateNewMenu(5, 0, &menu));
    for (const char* text : {"A", "B", "C"}) {
        CFStringRef string = CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
        MenuItemIndex index = 0;
        EXPECT_EQ(noErr, AppendMenuItemTextWithCFString(menu, string, 0, 0, &index));
        // Gives back the reference from the Create call; the item keeps its text without it.
        CFRelease(string);
    }
    return menu;
}

TEST(IconServices, SystemIconsAreCountedPerReference)
{
    // The tests compare with this starting count instead of zero, so references held elsewhere do
    // not disturb them.
    long start = PDGetIconReferenceCount();
    struct Case {
        OSType creator, type;
        OSErr expected;
    };
    static const Case cases[] = {
        {kSystemIconsCreator, kAlertCautionIcon, noErr},
        {kSystemIconsCreator, kAlertNoteIcon, noErr},
        {kSystemIconsCreator, kAlertStopIcon, noErr},
        {kSystemIconsCreator, 0x78787878 /* 'xxxx' */, noSuchIconErr},
        {0x6F746872 /* 'othr' */, kAlertCautionIcon, noSuchIconErr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Not null to begin with, so that a failed lookup can be seen to clear it.
        IconRef icon = reinterpret_cast<IconRef>(1);
        OSErr got = GetIconRef(kOnSystemDisk, c.creator, c.type, &icon);
        EXPECT_EQ(c.expected, got) << "got " << got << ", expected " << c.expected;
        if (got != noErr) {
            EXPECT_EQ(nullptr, icon);
            continue;
        }
        EXPECT_EQ(c.type == kAlertCautionIcon, PDIsCautionIcon(icon));
        EXPECT_EQ(noErr, AcquireIconRef(icon));
        UInt16 owners = 0;
        EXPECT_EQ(noErr, GetIconRefOwners(icon, &owners));
        // A lower bound, because others may hold the same icon. The two known owners come from
        // GetIconRef and AcquireIconRef, and the total below is checked exactly against the start.
        EXPECT_GE(owners, 2);
        EXPECT_EQ(start + 2, PDGetIconReferenceCount());
        EXPECT_EQ(noErr, ReleaseIconRef(icon));
        EXPECT_EQ(noErr, ReleaseIconRef(icon));
        EXPECT_EQ(start, PDGetIconReferenceCount());
    }
    EXPECT_EQ(paramErr, GetIconRef(kOnSystemDisk, kSystemIconsCreator, kAlertCautionIcon, nullptr));
    EXPECT_EQ(paramErr, ReleaseIconRef(nullptr));
    // Releasing once too often fails only when no reference is left. If others were alive, the
    // second call could take one of theirs, so the check is skipped then.
    if (start == 0) {
        IconRef icon = Caution();
        ReleaseIconRef(icon);
        EXPECT_EQ(paramErr, ReleaseIconRef(icon)) << "no reference is left to release";
        EXPECT_EQ(0, PDGetIconReferenceCount());
    }
}

TEST(Menus, ItemsHoldTheirOwnIconReferences)
{
    long liveAtStart = PDGetLiveObjectCount();
    long iconsAtStart = PDGetIconReferenceCount();
    MenuRef menu = ThreeItems();
    IconRef icon = Caution();

    // The pane's pattern: the icon on items 1 and 3, "type 6 without icon" on 2,
    // then its own reference released.
    ASSERT_EQ(noErr, SetMenuItemIconHandle(menu, 1, kMenuIconRefType, reinterpret_cast<Handle>(icon)));
    // Sets the icon type without an icon, so the item takes no reference; the state read below
    // still shows the type.
    ASSERT_EQ(noErr, SetMenuItemIconHandle(menu, 2, kMenuIconRefType, nullptr));
    ASSERT_EQ(noErr, SetMenuItemIconHandle(menu, 3, kMenuIconRefType, reinterpret_cast<Handle>(icon)));
    // Three references exist before this call: the test's own and those of items 1 and 3. Two
    // remain.
    ReleaseIconRef(icon);
    EXPECT_EQ(iconsAtStart + 2, PDGetIconReferenceCount()) << "one reference per item showing it";

    PDMenuItemState state = {};
    ASSERT_EQ(noErr, PDGetMenuItemState(menu, 2, &state));
    EXPECT_EQ(kMenuIconRefType, state.iconType);
    EXPECT_EQ(nullptr, state.icon);
    ASSERT_EQ(noErr, PDGetMenuItemState(menu, 3, &state));
    EXPECT_TRUE(PDIsCautionIcon(state.icon));

    // Replacing the icon by none releases the item's reference, as does deleting it.
    ASSERT_EQ(noErr, SetMenuItemIconHandle(menu, 1, kMenuNoIcon, nullptr));
    EXPECT_EQ(iconsAtStart + 1, PDGetIconReferenceCount());
    // Removes two items starting at 2, that is 2 and 3. Item 3 held the last icon reference, so
    // the count is back at its start.
    ASSERT_EQ(noErr, DeleteMenuItems(menu, 2, 2));
    EXPECT_EQ(iconsAtStart, PDGetIconReferenceCount());
    EXPECT_EQ(1, CountMenuItems(menu));

    // Freeing the menu releases what its items hold.
    ASSERT_EQ(noErr, SetMenuItemIconHandle(menu, 1, kMenuIconRefType, reinterpret_cast<Handle>(Caution())));
    // Gives back the reference just taken by Caution() through the older variable, which relies on
    // both calls returning the same IconRef. The item's own reference remains.
    ReleaseIconRef(icon);
    EXPECT_EQ(iconsAtStart + 1, PDGetIconReferenceCount());
    CFRelease(menu);
    EXPECT_EQ(iconsAtStart, PDGetIconReferenceCount());
    EXPECT_EQ(liveAtStart, PDGetLiveObjectCount());
}

TEST(Menus, APopupsMenuGoesWithItsWindow)
{
    long liveAtStart = PDGetLiveObjectCount();
    long iconsAtStart = PDGetIconReferenceCount();
    Rect bounds = {0, 0, 100, 100};
    WindowRef window = nullptr;
    ControlRef popup = nullptr;
    ASSERT_EQ(noErr, CreateNewWindow(kDocumentWindowClass, kWindowNoAttributes, &bounds, &window));
    ASSERT_EQ(noErr, CreatePopupButtonControl(window, &bounds, nullptr, 4, false, 0, 0, 0, &popup));
    // Borrowed from the popup and not released here, unlike the menu from ThreeItems().
    MenuRef menu = GetControlPopupMenuHandle(popup);
    EXPECT_EQ(4, GetMenuID(menu));
    ASSERT_EQ(noErr, AppendMenuItemTextWithCFString(menu, CFSTR("Letter"), 0, 0, nullptr));
    IconRef icon = Caution();
    ASSERT_EQ(noErr, SetMenuItemIconHandle(menu, 1, kMenuIconRefType, reinterpret_cast<Handle>(icon)));
    ReleaseIconRef(icon);

    // Disposing of the window frees the popup, its menu and the icon reference held by the item,
    // all checked by the counts below.
    DisposeWindow(window);
    EXPECT_EQ(iconsAtStart, PDGetIconReferenceCount());
    EXPECT_EQ(liveAtStart, PDGetLiveObjectCount());
    EXPECT_EQ(0, CountMenuItems(menu)) << "a freed menu is recognised as gone";
}

TEST(Menus, ItemCallsCheckTheirArguments)
{
    MenuRef menu = ThreeItems();
    CFStringRef text = nullptr;
    // Copying hands over a reference, released below. The variable then keeps a stale non-null
    // value, which matters for the check after the table.
    ASSERT_EQ(noErr, CopyMenuItemTextAsCFString(menu, 2, &text));
    EXPECT_EQ(kCFCompareEqualTo, CFStringCompare(text, CFSTR("B"), 0));
    CFRelease(text);

    DisableMenuItem(menu, 2);
    EXPECT_FALSE(IsMenuItemEnabled(menu, 2));
    EXPECT_TRUE(IsMenuItemEnabled(menu, 3));
    EnableMenuItem(menu, 2);
    EXPECT_TRUE(IsMenuItemEnabled(menu, 2));

    // Readable memory that is no IconRef, so the call has to recognise a wrong object and not
    // merely a null one.
    char* notAnIcon[2] = {nullptr, nullptr};
    struct Case {
        const char* what;
        OSStatus got;
        OSStatus expected;
    };
    // The calls run here, in order, while the table is being built; the loop below merely compares
    // the stored results.
    const Case cases[] = {
        {"text of item 0", CopyMenuItemTextAsCFString(menu, 0, &text), menuItemNotFoundErr},
        {"text of item 4", CopyMenuItemTextAsCFString(menu, 4, &text), menuItemNotFoundErr},
        {"icon of item 4", SetMenuItemIconHandle(menu, 4, kMenuNoIcon, nullptr), menuItemNotFoundErr},
        {"icon that is not an IconRef",
         SetMenuItemIconHandle(menu, 1, kMenuIconRefType, reinterpret_cast<Handle>(notAnIcon)), paramErr},
        {"unknown icon type", SetMenuItemIconHandle(menu, 1, 3, nullptr), paramErr},
        {"delete from item 5", DeleteMenuItems(menu, 5, 1), menuItemNotFoundErr},
        {"append to NULL", AppendMenuItemTextWithCFString(nullptr, CFSTR("x"), 0, 0, nullptr), paramErr},
        {"append no text", AppendMenuItemTextWithCFString(menu, nullptr, 0, 0, nullptr), paramErr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.expected, c.got) << "got " << c.got << ", expected " << c.expected;
    }
    EXPECT_EQ(nullptr, text) << "a failed copy clears the out-parameter";
    // None of the refused calls may have added or removed an item.
    EXPECT_EQ(3, CountMenuItems(menu));
    // Of the 100 items asked for, just 2 and 3 exist from there on, so one is left.
    ASSERT_EQ(noErr, DeleteMenuItems(menu, 2, 100)) << "deleting past the end stops at the end";
    EXPECT_EQ(1, CountMenuItems(menu));
    CFRelease(menu);
}

} // namespace
