/* The driving surface's user actions and read-back: clicks, popup choices,
 * commands, control and menu state, beeps, alerts and the event log. */
#include <PlatformDriving/PlatformDriving.h>

#include "HIToolbox/HIToolboxPrivate.h"

/* Sends 'cntl' 1 (the control was hit) to control. */
static OSStatus sendControlHit(OpaqueControlRef* control)
{
    ControlRef ref = control;
    return hiSendSimpleEvent(&control->target, kEventClassControl, kEventControlHit, typeControlRef, sizeof ref, &ref);
}

/* Sends 'menu' kind (opening or closed) to menu. */
static OSStatus sendMenuEvent(OpaqueMenuRef* menu, UInt32 kind)
{
    MenuRef ref = menu;
    return hiSendSimpleEvent(&menu->target, kEventClassMenu, kind, typeMenuRef, sizeof ref, &ref);
}

/* A click completed on control: a check box toggles, a tab control selects
 * tabIndex (errInvalidPartCode when it has no such tab), then 'cntl' 1. */
OSStatus PDClickControl(ControlRef control, SInt32 tabIndex)
{
    OpaqueControlRef* live = hiControl(control);
    if (live == nullptr)
        return paramErr;
    if (live->kind == kControlKindCheckBox) {
        hiControlSetValue(live, live->value == 0 ? 1 : 0);
    } else if (live->kind == kControlKindTabs) {
        if (tabIndex < 1 || tabIndex > live->maximum)
            return errInvalidPartCode;
        hiControlSetValue(live, tabIndex);
    }
    CFRetain(live);
    sendControlHit(live);
    CFRelease(live);
    return noErr;
}

/* Opens the popup's menu ('menu' 4), calls whileOpen, closes it ('menu' 5). */
static OSStatus openAndClose(OpaqueControlRef* popup, PDMenuOpenCallback whileOpen, void* userData)
{
    OpaqueMenuRef* menu = popup->menu;
    CFRetain(menu);
    sendMenuEvent(menu, kEventMenuOpening);
    if (whileOpen && !menu->dead)
        whileOpen(menu, userData);
    if (!menu->dead)
        sendMenuEvent(menu, kEventMenuClosed);
    bool survived = !menu->dead && !popup->dead;
    CFRelease(menu);
    return survived ? noErr : paramErr;
}

/* The live popup button behind ref, or NULL. */
static OpaqueControlRef* livePopup(ControlRef ref)
{
    OpaqueControlRef* live = hiControl(ref);
    if (live == nullptr || live->kind != kControlKindPopupButton || hiMenu(live->menu) == nullptr)
        return nullptr;
    return live;
}

/* Chooses item of the popup: open, whileOpen, close, then (item != 0 and
 * enabled) value = item and 'cntl' 1.  menuItemNotFoundErr for an item out
 * of range (nothing opened), paramErr for a disabled item (opened and
 * closed, nothing chosen). */
OSStatus PDChoosePopupItem(ControlRef popup, MenuItemIndex item, PDMenuOpenCallback whileOpen, void* userData)
{
    OpaqueControlRef* live = livePopup(popup);
    if (live == nullptr)
        return paramErr;
    if (item > CountMenuItems(live->menu))
        return menuItemNotFoundErr;

    CFRetain(live);
    OSStatus status = openAndClose(live, whileOpen, userData);
    if (status == noErr && item != 0) {
        if (item > CountMenuItems(live->menu)) {
            status = menuItemNotFoundErr;
        } else if (!IsMenuItemEnabled(live->menu, item)) {
            status = paramErr;
        } else {
            hiControlSetValue(live, item);
            sendControlHit(live);
        }
    }
    CFRelease(live);
    return status;
}

/* Opens and closes the popup's menu without choosing. */
OSStatus PDOpenPopupMenu(ControlRef popup, PDMenuOpenCallback whileOpen, void* userData)
{
    return PDChoosePopupItem(popup, 0, whileOpen, userData);
}

/* Sends 'cmds' 1 with commandID to the window; answers the dispatch's status
 * (noErr when the standard behaviour printed or cancelled). */
OSStatus PDSendCommand(WindowRef window, UInt32 commandID)
{
    OpaqueWindowPtr* live = hiWindow(window);
    if (live == nullptr)
        return paramErr;
    HICommand command = {};
    command.commandID = commandID;
    return hiSendSimpleEvent(&live->target, kEventClassCommand, kEventCommandProcess, typeHICommand, sizeof command,
                             &command);
}

/* Times the standard behaviour let printing go ahead. */
long PDGetPrintCount(void)
{
    return hiRecords().prints;
}

/* Times the standard behaviour cancelled the dialog. */
long PDGetCancelCount(void)
{
    return hiRecords().cancels;
}

/* The control's whole state, strings borrowed. */
OSStatus PDGetControlState(ControlRef control, PDControlState* state)
{
    if (state == nullptr)
        return paramErr;
    *state = {};
    OpaqueControlRef* live = hiControl(control);
    if (live == nullptr)
        return paramErr;
    state->kind = {kControlKindSignatureApple, live->kind};
    state->id = live->controlID;
    state->bounds = live->bounds;
    state->value = live->value;
    state->minimum = live->minimum;
    state->maximum = live->maximum;
    state->visible = live->visible;
    bool shown = true;
    for (OpaqueControlRef* up = live; up != nullptr; up = up->parent)
        shown = shown && up->visible;
    state->effectivelyVisible = shown;
    state->enabled = live->enabled;
    state->style = live->fontStyle;
    state->title = live->title;
    state->text = live->text;
    state->help = live->help;
    state->menu = live->menu;
    state->image = live->image;
    return noErr;
}

/* Title of tab n (from 1) of a tab control, borrowed; NULL when unset. */
CFStringRef PDGetTabTitle(ControlRef tabControl, SInt32 tab)
{
    OpaqueControlRef* live = hiControl(tabControl);
    if (live == nullptr || live->kind != kControlKindTabs)
        return nullptr;
    if (tab < 1 || (size_t)tab > live->tabNames.size())
        return nullptr;
    return live->tabNames[tab - 1];
}

/* The item's text (borrowed), enabled state and icon. */
OSStatus PDGetMenuItemState(MenuRef menu, MenuItemIndex item, PDMenuItemState* state)
{
    if (state == nullptr)
        return paramErr;
    *state = {};
    OpaqueMenuRef* live = hiMenu(menu);
    if (live == nullptr)
        return paramErr;
    if (item < 1 || item > live->items.size())
        return menuItemNotFoundErr;
    const HIMenuItem& entry = live->items[item - 1];
    state->text = entry.text;
    state->enabled = entry.enabled;
    state->iconType = entry.iconType;
    state->icon = entry.icon;
    return noErr;
}

/* True when icon is the system caution icon. */
Boolean PDIsCautionIcon(IconRef icon)
{
    if (icon == nullptr)
        return false;
    IconRef caution = nullptr;
    if (GetIconRef(kOnSystemDisk, kSystemIconsCreator, kAlertCautionIcon, &caution) != noErr)
        return false;
    ReleaseIconRef(caution);
    return icon == caution;
}

/* Beeps sounded since the last reset. */
long PDGetBeepCount(void)
{
    return hiRecords().beeps;
}

/* Alerts shown since the last reset. */
long PDGetAlertCount(void)
{
    return (long)hiRecords().alerts.size();
}

/* Alert index (from 0) in the order shown; strings borrowed. */
OSStatus PDGetAlert(long index, AlertType* type, CFStringRef* title, CFStringRef* message)
{
    if (type)
        *type = 0;
    if (title)
        *title = nullptr;
    if (message)
        *message = nullptr;
    const std::vector<HIAlertRecord>& alerts = hiRecords().alerts;
    if (index < 0 || (size_t)index >= alerts.size())
        return paramErr;
    if (type)
        *type = alerts[index].type;
    if (title)
        *title = alerts[index].title;
    if (message)
        *message = alerts[index].message;
    return noErr;
}

/* Forgets beeps, alerts, prints, cancels and console messages. */
void PDResetRecords(void)
{
    hiResetRecords();
    cfResetConsoleMessages();
}

/* Empties the log of dispatched events. */
void PDResetEventLog(void)
{
    hiRecords().eventLog.clear();
}

/* Number of events dispatched since the last reset. */
long PDGetEventLogCount(void)
{
    return (long)hiRecords().eventLog.size();
}

/* Class of logged event index; 0 out of range. */
UInt32 PDGetEventLogClass(long index)
{
    const std::vector<HIEventLogEntry>& log = hiRecords().eventLog;
    return index >= 0 && (size_t)index < log.size() ? log[index].eventClass : 0;
}

/* Kind of logged event index; 0 out of range. */
UInt32 PDGetEventLogKind(long index)
{
    const std::vector<HIEventLogEntry>& log = hiRecords().eventLog;
    return index >= 0 && (size_t)index < log.size() ? log[index].eventKind : 0;
}

/* Target of logged event index (for comparison only, it may be gone); NULL out of range. */
EventTargetRef PDGetEventLogTarget(long index)
{
    const std::vector<HIEventLogEntry>& log = hiRecords().eventLog;
    return index >= 0 && (size_t)index < log.size() ? log[index].target : nullptr;
}
