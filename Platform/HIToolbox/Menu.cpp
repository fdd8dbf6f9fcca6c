/* Menus: items with text, command, enabled state and icon.  An item showing
 * an IconRef holds its own counted reference to it. */
#include "HIToolbox/HIToolboxPrivate.h"

static CFTypeID menuTypeID()
{
    static const CFTypeID id = cfRegisterType("Menu");
    return id;
}

/* An empty menu with menuID. */
OpaqueMenuRef::OpaqueMenuRef(MenuID id)
    : CFObject(menuTypeID()), menuID(id), target(HITargetKind::Menu, this), dead(false)
{
}

/* Drops the item's text and icon references. */
static void freeItem(HIMenuItem& item)
{
    if (item.text)
        CFRelease(item.text);
    if (item.icon)
        ReleaseIconRef(item.icon);
    item.text = nullptr;
    item.icon = nullptr;
}

/* Frees the items; the menu is ended first when that has not happened. */
OpaqueMenuRef::~OpaqueMenuRef()
{
    if (!dead) {
        dead = true;
        hiUnregister(this);
        hiTargetDispose(&target);
    }
    for (HIMenuItem& item : items)
        freeItem(item);
}

/* New empty menu, registered; NULL when allocation fails. */
OpaqueMenuRef* hiMenuCreate(MenuID menuID)
{
    OpaqueMenuRef* menu = cfNew<OpaqueMenuRef>(menuID);
    if (menu)
        hiRegister(menu, HIKind::Menu);
    return menu;
}

/* Ends a menu: items freed, handlers removed, unregistered, one reference dropped. */
void hiMenuDispose(OpaqueMenuRef* menu)
{
    if (menu == nullptr || menu->dead)
        return;
    menu->dead = true;
    hiUnregister(menu);
    hiTargetDispose(&menu->target);
    for (HIMenuItem& item : menu->items)
        freeItem(item);
    menu->items.clear();
    CFRelease(menu);
}

/* The live menu behind ref, or NULL. */
OpaqueMenuRef* hiMenu(MenuRef ref)
{
    return hiIsLive(ref, HIKind::Menu) ? ref : nullptr;
}

/* The item at index (from 1), or NULL when out of range. */
static HIMenuItem* menuItem(MenuRef ref, MenuItemIndex index)
{
    OpaqueMenuRef* menu = hiMenu(ref);
    if (menu == nullptr || index < 1 || index > menu->items.size())
        return nullptr;
    return &menu->items[index - 1];
}

/* Makes a new empty menu owned by the caller (CFRelease frees it). */
OSStatus CreateNewMenu(MenuID menuID, UInt32 attributes, MenuRef* outMenu)
{
    (void)attributes;
    if (outMenu == nullptr)
        return paramErr;
    *outMenu = hiMenuCreate(menuID);
    return *outMenu ? noErr : memFullErr;
}

/* The menu's ID; 0 for a dead menu. */
MenuID GetMenuID(MenuRef menu)
{
    OpaqueMenuRef* live = hiMenu(menu);
    return live ? live->menuID : 0;
}

/* Sets the menu's ID. */
void SetMenuID(MenuRef menu, MenuID menuID)
{
    OpaqueMenuRef* live = hiMenu(menu);
    if (live)
        live->menuID = menuID;
}

/* Number of items; 0 for a dead menu. */
UInt16 CountMenuItems(MenuRef menu)
{
    OpaqueMenuRef* live = hiMenu(menu);
    return live ? (UInt16)live->items.size() : 0;
}

/* Deletes numItems items from firstItem on (clipped to the menu's end). */
OSStatus DeleteMenuItems(MenuRef menu, MenuItemIndex firstItem, UInt32 numItems)
{
    OpaqueMenuRef* live = hiMenu(menu);
    if (live == nullptr)
        return paramErr;
    if (numItems == 0)
        return noErr;
    if (firstItem < 1 || firstItem > live->items.size())
        return menuItemNotFoundErr;
    size_t first = firstItem - 1;
    size_t last = first + numItems;
    if (last > live->items.size())
        last = live->items.size();
    for (size_t i = first; i < last; ++i)
        freeItem(live->items[i]);
    live->items.erase(live->items.begin() + first, live->items.begin() + last);
    return noErr;
}

/* Appends an enabled item without icon; its number goes to outNewItem. */
OSStatus AppendMenuItemTextWithCFString(MenuRef menu, CFStringRef text, UInt32 attributes, MenuCommand commandID,
                                        MenuItemIndex* outNewItem)
{
    (void)attributes;
    if (outNewItem)
        *outNewItem = 0;
    OpaqueMenuRef* live = hiMenu(menu);
    if (live == nullptr || text == nullptr || CFGetTypeID(text) != CFStringGetTypeID())
        return paramErr;
    if (live->items.size() >= 0xFFFF)
        return paramErr;
    CFStringRef copy = CFStringCreateCopy(nullptr, text);
    if (copy == nullptr)
        return memFullErr;
    try {
        live->items.push_back({copy, commandID, true, kMenuNoIcon, nullptr});
    } catch (...) {
        CFRelease(copy);
        return memFullErr;
    }
    if (outNewItem)
        *outNewItem = (MenuItemIndex)live->items.size();
    return noErr;
}

/* A new reference to the item's text; menuItemNotFoundErr out of range. */
OSStatus CopyMenuItemTextAsCFString(MenuRef menu, MenuItemIndex item, CFStringRef* outString)
{
    if (outString == nullptr)
        return paramErr;
    *outString = nullptr;
    if (hiMenu(menu) == nullptr)
        return paramErr;
    HIMenuItem* entry = menuItem(menu, item);
    if (entry == nullptr)
        return menuItemNotFoundErr;
    *outString = (CFStringRef)CFRetain(entry->text);
    return noErr;
}

/* Disables the item; nothing for an item out of range. */
void DisableMenuItem(MenuRef menu, MenuItemIndex item)
{
    HIMenuItem* entry = menuItem(menu, item);
    if (entry)
        entry->enabled = false;
}

/* Enables the item; nothing for an item out of range. */
void EnableMenuItem(MenuRef menu, MenuItemIndex item)
{
    HIMenuItem* entry = menuItem(menu, item);
    if (entry)
        entry->enabled = true;
}

/* True when the item exists and is enabled. */
Boolean IsMenuItemEnabled(MenuRef menu, MenuItemIndex item)
{
    HIMenuItem* entry = menuItem(menu, item);
    return entry != nullptr && entry->enabled;
}

/* Sets the item's icon: kMenuIconRefType with an icon (the item takes its own
 * reference) or NULL (no icon shown), kMenuNoIcon with NULL (icon removed).
 * paramErr for another type or an icon that is not an IconRef. */
OSErr SetMenuItemIconHandle(MenuRef menu, MenuItemIndex item, UInt8 iconType, Handle iconHandle)
{
    if (hiMenu(menu) == nullptr)
        return paramErr;
    HIMenuItem* entry = menuItem(menu, item);
    if (entry == nullptr)
        return menuItemNotFoundErr;
    IconRef icon = reinterpret_cast<IconRef>(iconHandle);
    if (iconType == kMenuNoIcon) {
        if (icon != nullptr)
            return paramErr;
    } else if (iconType != kMenuIconRefType) {
        return paramErr;
    }
    if (icon != nullptr && AcquireIconRef(icon) != noErr)
        return paramErr;
    if (entry->icon)
        ReleaseIconRef(entry->icon);
    entry->iconType = iconType;
    entry->icon = icon;
    return noErr;
}

/* The menu's event target; NULL for a dead menu. */
EventTargetRef GetMenuEventTarget(MenuRef menu)
{
    OpaqueMenuRef* live = hiMenu(menu);
    return live ? &live->target : nullptr;
}
