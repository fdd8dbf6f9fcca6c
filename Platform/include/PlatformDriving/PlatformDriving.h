/* The driving surface: what the user and the window server do on a real
 * system, and what the platform can report back.  For the host and tests
 * only; a plug-in never calls it.  Every call answers paramErr (or a zero,
 * NULL or false value) for NULL or dead objects. */
#ifndef PLATFORM_DRIVING_H
#define PLATFORM_DRIVING_H

#include <Carbon/Carbon.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- System settings ---------------------------------------------------- */

/* Packed version for Gestalt('sysv'): 10.4.8 is 0x1048. */
void PDSetSystemVersion(SInt32 packedVersion);
/* "10.4.8" -> 0x1048, with x and y of 10.x.y capped at 9 ("10.4.11" -> 0x1049); false for text that is not such a
 * version. */
Boolean PDParseSystemVersion(const char* text, SInt32* packedVersion);
void PDSetRegionCode(long regionCode);
/* The user's preferred languages, most wanted first ("fr_CA", "fr", "en"), as
 * the system's language preference lists them: bundles read their resources
 * and strings from the .lproj folder of the first one they have, else from
 * English.lproj.  Names other than letters with an optional '_' or '-' and
 * region are left out; no languages (the start) means English. */
void PDSetPreferredLanguages(const char* const* languages, int count);

/* ---- A PPD the host has parsed ------------------------------------------ */

struct ppd_file_s; /* libcups's ppd_file_t */

/* Lends the compiled-PPD library the host's libcups record of the PPD file at
 * path, so that the file is not parsed twice: while the loan lasts, a
 * compiled PPD opened on that same file (same device, inode, size and times
 * as now) is copied from the record.  The library reads the record only
 * inside ppdOpenCompiledPPDFromTicket, never marks it (the host's marks do
 * not reach the compiled tables) and never closes it: the host keeps owning
 * it and takes it back before closing it.  Lending a record again records
 * the file as it is then.  paramErr for NULL arguments or a path that is not
 * a regular file (nothing lent). */
OSStatus PDLendParsedPPD(const char* path, struct ppd_file_s* ppd);
/* Ends the loan of ppd; paramErr when ppd is not lent. */
OSStatus PDTakeBackParsedPPD(struct ppd_file_s* ppd);

/* ---- Counts for leak checks --------------------------------------------- */

/* Live CF objects of every kind (constants excluded). */
long PDGetLiveObjectCount(void);
/* Instances registered with CFPlugInAddInstanceForFactory for this factory. */
long PDGetPlugInInstanceCount(CFUUIDRef factoryID);
/* Test hook: after n more successful CF object creations every Create call
 * answers NULL, until called again with n < 0. */
void PDFailAllocationsAfter(long n);
/* Compiled PPDs opened and not closed. */
long PDGetOpenCompiledPPDCount(void);
/* Records lent with PDLendParsedPPD and not taken back. */
long PDGetLentParsedPPDCount(void);
/* References handed out by GetIconRef/AcquireIconRef and not released, menu items' included. */
long PDGetIconReferenceCount(void);

/* ---- User actions ------------------------------------------------------- */

/* A click completed on control: a check box toggles, a tab control selects
 * tabIndex (ignored for other kinds), then 'cntl' 1 goes to the control. */
OSStatus PDClickControl(ControlRef control, SInt32 tabIndex);

/* Called between the menu-opening and menu-closed events of PDChoosePopupItem
 * and PDOpenPopupMenu, while the menu is open. */
typedef void (*PDMenuOpenCallback)(MenuRef menu, void* userData);

/* Choosing a popup item as the platform does it: 'menu' 4 to the menu, the
 * callback, 'menu' 5, then (item != 0 and enabled) the control's value set to
 * item and 'cntl' 1 to the control.  menuItemNotFoundErr for an item out of
 * range; errItemNotControl-like refusal (paramErr) for a disabled item, which
 * closes the menu without a choice. */
OSStatus PDChoosePopupItem(ControlRef popup, MenuItemIndex item, PDMenuOpenCallback whileOpen, void* userData);
/* Opens and closes the popup's menu without choosing. */
OSStatus PDOpenPopupMenu(ControlRef popup, PDMenuOpenCallback whileOpen, void* userData);

/* A command event 'cmds' 1 with commandID to the window.  When every handler
 * passes, the standard behaviour runs: 'ok  ' records that printing went
 * ahead, 'not!' that the dialog was cancelled. */
OSStatus PDSendCommand(WindowRef window, UInt32 commandID);
long PDGetPrintCount(void);
long PDGetCancelCount(void);

/* ---- Read-back ---------------------------------------------------------- */

typedef struct PDControlState {
    ControlKind kind;
    ControlID id;
    Rect bounds;
    SInt32 value, minimum, maximum;
    Boolean visible;            /* own flag */
    Boolean effectivelyVisible; /* it and every ancestor visible */
    Boolean enabled;
    ControlFontStyleRec style;
    CFStringRef title; /* borrowed, may be NULL */
    CFStringRef text;  /* static text's 'cfst', borrowed, may be NULL */
    CFStringRef help;  /* help tag text, borrowed, may be NULL */
    MenuRef menu;      /* popup's menu or NULL */
    CGImageRef image;  /* image view's image or NULL */
} PDControlState;
OSStatus PDGetControlState(ControlRef control, PDControlState* state);
/* Title of tab n (from 1) of a tab control, borrowed; NULL when unset. */
CFStringRef PDGetTabTitle(ControlRef tabControl, SInt32 tab);

typedef struct PDMenuItemState {
    CFStringRef text; /* borrowed */
    Boolean enabled;
    UInt8 iconType;
    IconRef icon;
} PDMenuItemState;
OSStatus PDGetMenuItemState(MenuRef menu, MenuItemIndex item, PDMenuItemState* state);
/* True when icon is the system caution icon. */
Boolean PDIsCautionIcon(IconRef icon);

long PDGetBeepCount(void);
long PDGetAlertCount(void);
/* Alert n (from 0) in the order shown; strings borrowed. */
OSStatus PDGetAlert(long index, AlertType* type, CFStringRef* title, CFStringRef* message);
/* Forgets beeps, alerts, prints, cancels and console messages. */
void PDResetRecords(void);
/* Messages written to the console (standard error) by the platform's readers
 * and CFShow, oldest first, at most the last 256; a message is valid until
 * the next one or PDResetRecords, NULL out of range. */
long PDGetConsoleMessageCount(void);
const char* PDGetConsoleMessage(long index);

/* ---- Ordered log of dispatched events, for tests ------------------------ */

/* Each dispatched event appends one entry "class kind target", e.g.
 * "menu 4 menu:3", "cntl 1 ctrl:0x...".  Cleared by PDResetEventLog. */
void PDResetEventLog(void);
long PDGetEventLogCount(void);
UInt32 PDGetEventLogClass(long index);
UInt32 PDGetEventLogKind(long index);
/* Target the event was sent to, for comparison with GetControlEventTarget
 * and the like (it may be gone since); NULL out of range. */
EventTargetRef PDGetEventLogTarget(long index);

#ifdef __cplusplus
}
#endif

#endif
