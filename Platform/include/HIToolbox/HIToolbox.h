/* HIToolbox: windows, controls (views), popup menus, Carbon events and their
 * handlers, nib windows, standard alerts and the beep.
 *
 * Windows, controls, menus, events, nib references and dialogs are CF objects
 * (counted like every platform object).  A window owns its controls; a control
 * owns what is embedded in it; a popup button owns its menu.  Calls on NULL,
 * disposed or wrong-kind objects answer paramErr, errInvalidWindowRef,
 * errUnknownControl or errControlIsNotEmbedder rather than crash. */
#ifndef PLATFORM_HITOOLBOX_H
#define PLATFORM_HITOOLBOX_H

#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>
#include <CoreServices/CoreServices.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OpaqueWindowPtr* WindowRef;
typedef struct OpaqueControlRef* ControlRef;
typedef ControlRef HIViewRef;
typedef struct OpaqueMenuRef* MenuRef;
typedef struct OpaqueEventRef* EventRef;
typedef struct OpaqueEventHandlerRef* EventHandlerRef;
typedef struct OpaqueEventHandlerCallRef* EventHandlerCallRef;
typedef struct OpaqueEventTargetRef* EventTargetRef;
typedef struct OpaqueIBNibRef* IBNibRef;
typedef struct OpaqueDialogPtr* DialogRef;
typedef SInt16 ControlPartCode;
typedef SInt16 MenuID;
typedef UInt16 MenuItemIndex;
typedef UInt32 MenuCommand;
typedef UInt32 WindowClass;
typedef UInt32 WindowAttributes;
typedef UInt32 EventParamName;
typedef UInt32 EventParamType;
typedef double EventTime;
typedef UInt32 EventAttributes;
typedef SInt16 DialogItemIndex;
typedef SInt16 AlertType;

enum {
    errInvalidWindowRef = -5600,
    errUnknownControl = -30584,
    errControlIsNotEmbedder = -30590,
    errDataNotSupported = -30591,
    errItemNotControl = -30560,
    errInvalidPartCode = -30598,
    eventNotHandledErr = -9874,
    eventParameterNotFoundErr = -9870,
    eventInternalErr = -9868,
    eventHandlerAlreadyInstalledErr = -9876,
    errUnknownNibWindow = -10960, /* nib or window not found */
    errNibFormat = -10961,        /* nib file malformed */
    menuItemNotFoundErr = -5622
};

/* ---- Windows ------------------------------------------------------------ */

enum { kDocumentWindowClass = 6, kSheetWindowClass = 11, kMovableModalWindowClass = 3 };
enum { kWindowNoAttributes = 0, kWindowStandardHandlerAttribute = 1u << 25, kWindowCompositingAttribute = 1u << 19 };

OSStatus CreateNewWindow(WindowClass windowClass, WindowAttributes attributes, const Rect* contentBounds,
                         WindowRef* outWindow);
/* Disposes the window, its controls and everything embedded in them. */
void DisposeWindow(WindowRef window);
OSStatus SetWindowTitleWithCFString(WindowRef window, CFStringRef title);
OSStatus CopyWindowTitleAsCFString(WindowRef window, CFStringRef* title);
OSStatus GetRootControl(WindowRef window, ControlRef* outControl);
HIViewRef HIViewGetRoot(WindowRef window);
EventTargetRef GetWindowEventTarget(WindowRef window);

/* ---- Controls ----------------------------------------------------------- */

typedef struct ControlID {
    OSType signature;
    SInt32 id;
} ControlID;

typedef struct ControlKind {
    OSType signature;
    OSType kind;
} ControlKind;

enum {
    kControlKindSignatureApple = 0x6170706C, /* 'appl' */
    kControlKindPopupButton = 0x706F7062,    /* 'popb' */
    kControlKindCheckBox = 0x63626F78,       /* 'cbox' */
    kControlKindStaticText = 0x73747874,     /* 'stxt' */
    kControlKindTabs = 0x74616273,           /* 'tabs' */
    kControlKindUserPane = 0x7570616E,       /* 'upan' */
    kControlKindPushButton = 0x70757368,     /* 'push' */
    kHIImageViewKind = 0x696D6167,           /* 'imag' */
    kControlKindRoot = 0x726F6F74            /* 'root' */
};

/* Data tags. */
enum {
    kControlTabInfoTag = 0x74616269,            /* 'tabi': ControlTabInfoRecV1 for tab (part) n */
    kControlStaticTextCFStringTag = 0x63667374, /* 'cfst': CFStringRef; Set retains, Get hands out a new reference */
    kControlEntireControl = 0
};

typedef struct ControlTabInfoRecV1 {
    SInt16 version;     /* 1 */
    SInt16 iconSuiteID; /* 0: no icon */
    CFStringRef name;
} ControlTabInfoRecV1;

/* Font style; only the fields whose flag bit is set are used. */
enum {
    kControlUseFontMask = 0x0001,
    kControlUseFaceMask = 0x0002,
    kControlUseSizeMask = 0x0004,
    kControlUseForeColorMask = 0x0008,
    kControlUseBackColorMask = 0x0010,
    kControlUseModeMask = 0x0020,
    kControlUseJustMask = 0x0040
};
enum { normal = 0, bold = 1, italic = 2, underline = 4 };

typedef struct ControlFontStyleRec {
    SInt16 flags;
    SInt16 font;
    SInt16 size;
    SInt16 style;
    SInt16 mode;
    SInt16 just;
    RGBColor foreColor;
    RGBColor backColor;
} ControlFontStyleRec;

enum { kControlCheckBoxUncheckedValue = 0, kControlCheckBoxCheckedValue = 1, kControlCheckBoxMixedValue = 2 };

/* Creation for the host and nib loader; the control lands in the window's root. */
OSStatus CreateUserPaneControl(WindowRef window, const Rect* boundsRect, UInt32 features, ControlRef* outControl);
/* tabArray: NULL, or numTabs ControlTabInfoRecV1 records naming the tabs (names copied). */
OSStatus CreateTabsControl(WindowRef window, const Rect* boundsRect, UInt16 size, UInt16 direction, UInt16 numTabs,
                           const void* tabArray, ControlRef* outControl);
OSStatus CreateStaticTextControl(WindowRef window, const Rect* boundsRect, CFStringRef text,
                                 const ControlFontStyleRec* style, ControlRef* outControl);
OSStatus CreateCheckBoxControl(WindowRef window, const Rect* boundsRect, CFStringRef title, SInt32 initialValue,
                               Boolean autoToggle, ControlRef* outControl);
/* The popup gets a new empty menu with menuID; it owns the menu. */
OSStatus CreatePopupButtonControl(WindowRef window, const Rect* boundsRect, CFStringRef title, SInt16 menuID,
                                  Boolean variableWidth, SInt16 titleWidth, SInt16 titleJustification, Style titleStyle,
                                  ControlRef* outControl);
void DisposeControl(ControlRef control);

Boolean IsValidControlHandle(ControlRef control);
OSStatus GetControlKind(ControlRef control, ControlKind* outKind);
OSStatus SetControlID(ControlRef control, const ControlID* inID);
OSStatus GetControlID(ControlRef control, ControlID* outID);
/* Searches the window's whole control hierarchy, depth first in embedding order. */
OSStatus GetControlByID(WindowRef window, const ControlID* inID, ControlRef* outControl);
WindowRef GetControlOwner(ControlRef control);
OSStatus GetSuperControl(ControlRef control, ControlRef* outParent);
OSStatus CountSubControls(ControlRef control, UInt16* outNumChildren);
OSStatus GetIndexedSubControl(ControlRef control, UInt16 index, ControlRef* outSubControl); /* from 1 */
/* Moves control, with everything embedded in it, into container (also across windows). */
OSStatus EmbedControl(ControlRef control, ControlRef container);
EventTargetRef GetControlEventTarget(ControlRef control);

Rect* GetControlBounds(ControlRef control, Rect* outBounds);
void SetControlBounds(ControlRef control, const Rect* bounds);
OSStatus GetBestControlRect(ControlRef control, Rect* outRect, SInt16* outBaseLineOffset);

SInt16 GetControlValue(ControlRef control);
void SetControlValue(ControlRef control, SInt16 value); /* clamped to minimum..maximum */
SInt32 GetControl32BitValue(ControlRef control);
void SetControl32BitValue(ControlRef control, SInt32 value);
SInt16 GetControlMinimum(ControlRef control);
void SetControlMinimum(ControlRef control, SInt16 value);
SInt16 GetControlMaximum(ControlRef control);
void SetControlMaximum(ControlRef control, SInt16 value);
SInt32 GetControl32BitMaximum(ControlRef control);

OSStatus SetControlTitleWithCFString(ControlRef control, CFStringRef title);
OSStatus CopyControlTitleAsCFString(ControlRef control, CFStringRef* outTitle);
OSStatus SetControlData(ControlRef control, ControlPartCode part, ResType tag, Size size, const void* data);
OSStatus GetControlData(ControlRef control, ControlPartCode part, ResType tag, Size bufferSize, void* buffer,
                        Size* actualSize);

/* The control's own visibility flag (not its ancestors'). */
Boolean IsControlVisible(ControlRef control);
OSStatus SetControlVisibility(ControlRef control, Boolean visible, Boolean draw);
Boolean IsControlEnabled(ControlRef control);
OSStatus EnableControl(ControlRef control);
OSStatus DisableControl(ControlRef control);
OSStatus SetControlFontStyle(ControlRef control, const ControlFontStyleRec* inStyle);

/* Help tags: a control's tag holds CFString content; the minimum content is
 * the text shown. */
typedef OSType HMContentType;
enum {
    kHMNoContent = 0x6e6f6e65,      /* 'none' */
    kHMCFStringContent = 0x63667374 /* 'cfst' */
};
enum { kHMMinimumContentIndex = 0, kHMMaximumContentIndex = 1 };
enum { kMacHelpVersion = 3 };
typedef struct HMHelpContent {
    HMContentType contentType;
    union {
        CFStringRef tagCFString;
    } u;
} HMHelpContent;
typedef struct HMHelpContentRec {
    SInt32 version;
    Rect absHotRect;
    SInt16 tagSide;
    HMHelpContent content[2];
} HMHelpContentRec;
/* Sets the control's help tag from the minimum content (copied); kHMNoContent
 * clears it.  paramErr for other content or a NULL record. */
OSStatus HMSetControlHelpContent(ControlRef control, const HMHelpContentRec* inContent);
/* Fills the record with the control's tag (the text borrowed), kHMNoContent
 * when it has none. */
OSStatus HMGetControlHelpContent(ControlRef control, HMHelpContentRec* outContent);
void Draw1Control(ControlRef control);

MenuRef GetControlPopupMenuHandle(ControlRef control); /* NULL unless a popup button */

/* Image views.  A new view is in no window and belongs to the caller (CFRelease
 * frees it); HIViewAddSubview hands that reference to the parent, after which
 * the view goes with the parent's window. */
OSStatus HIImageViewCreate(CGImageRef image, HIViewRef* outControl); /* retains image */
OSStatus HIViewAddSubview(HIViewRef parent, HIViewRef newChild);

/* ---- Menus -------------------------------------------------------------- */

enum { kMenuNoIcon = 0, kMenuIconRefType = 6 };
enum { kMenuItemAttrNone = 0 };

OSStatus CreateNewMenu(MenuID menuID, UInt32 attributes, MenuRef* outMenu);
MenuID GetMenuID(MenuRef menu);
void SetMenuID(MenuRef menu, MenuID menuID);
UInt16 CountMenuItems(MenuRef menu);
OSStatus DeleteMenuItems(MenuRef menu, MenuItemIndex firstItem, UInt32 numItems);
OSStatus AppendMenuItemTextWithCFString(MenuRef menu, CFStringRef text, UInt32 attributes, MenuCommand commandID,
                                        MenuItemIndex* outNewItem);
OSStatus CopyMenuItemTextAsCFString(MenuRef menu, MenuItemIndex item, CFStringRef* outString);
void DisableMenuItem(MenuRef menu, MenuItemIndex item);
void EnableMenuItem(MenuRef menu, MenuItemIndex item);
Boolean IsMenuItemEnabled(MenuRef menu, MenuItemIndex item);
/* iconType kMenuIconRefType with an IconRef: the item holds its own reference
 * and shows the icon; with NULL it shows none; kMenuNoIcon removes the icon. */
OSErr SetMenuItemIconHandle(MenuRef menu, MenuItemIndex item, UInt8 iconType, Handle iconHandle);
EventTargetRef GetMenuEventTarget(MenuRef menu);

/* ---- Carbon events ------------------------------------------------------ */

enum {
    kEventClassControl = 0x636E746C, /* 'cntl' */
    kEventClassMenu = 0x6D656E75,    /* 'menu' */
    kEventClassCommand = 0x636D6473, /* 'cmds' */
    kEventClassWindow = 0x77696E64   /* 'wind' */
};
enum { kEventControlHit = 1, kEventMenuOpening = 4, kEventMenuClosed = 5, kEventCommandProcess = 1 };
enum {
    kEventParamDirectObject = 0x2D2D2D2D, /* '----' */
    typeControlRef = 0x6374726C,          /* 'ctrl' */
    typeMenuRef = 0x6D656E75,             /* 'menu' */
    typeHICommand = 0x68636D64,           /* 'hcmd' */
    typeWindowRef = 0x77696E64            /* 'wind' */
};
enum {
    kHICommandOK = 0x6F6B2020,    /* 'ok  ' */
    kHICommandCancel = 0x6E6F7421 /* 'not!' */
};
enum { kEventAttributeNone = 0 };

typedef struct EventTypeSpec {
    UInt32 eventClass;
    UInt32 eventKind;
} EventTypeSpec;

#pragma pack(push, 2)
typedef struct HICommand {
    UInt32 attributes;
    UInt32 commandID;
    struct {
        MenuRef menuRef;
        MenuItemIndex menuItemIndex;
    } menu;
} HICommand;
#pragma pack(pop)

typedef OSStatus (*EventHandlerProcPtr)(EventHandlerCallRef inHandlerCallRef, EventRef inEvent, void* inUserData);
typedef EventHandlerProcPtr EventHandlerUPP;

EventHandlerUPP NewEventHandlerUPP(EventHandlerProcPtr userRoutine);
void DisposeEventHandlerUPP(EventHandlerUPP userUPP);

/* Handlers of a target run newest first; while they answer eventNotHandledErr
 * the event goes on to the next one, then to the target's standard behaviour. */
OSStatus InstallEventHandler(EventTargetRef inTarget, EventHandlerUPP inHandler, UInt32 inNumTypes,
                             const EventTypeSpec* inList, void* inUserData, EventHandlerRef* outRef);
/* Safe during dispatch, also for the handler that is running. */
OSStatus RemoveEventHandler(EventHandlerRef inHandlerRef);
OSStatus CallNextEventHandler(EventHandlerCallRef inCallRef, EventRef inEvent);

OSStatus CreateEvent(CFAllocatorRef inAllocator, UInt32 inClassID, UInt32 inKind, EventTime inWhen,
                     EventAttributes inAttributes, EventRef* outEvent);
void ReleaseEvent(EventRef inEvent);
EventRef RetainEvent(EventRef inEvent);
UInt32 GetEventClass(EventRef inEvent);
UInt32 GetEventKind(EventRef inEvent);
OSStatus SetEventParameter(EventRef inEvent, EventParamName inName, EventParamType inType, UInt32 inSize,
                           const void* inDataPtr);
/* Copies at most inBufferSize bytes; eventParameterNotFoundErr when missing or
 * of another type. */
OSStatus GetEventParameter(EventRef inEvent, EventParamName inName, EventParamType inDesiredType,
                           EventParamType* outActualType, UInt32 inBufferSize, UInt32* outActualSize, void* outData);
OSStatus SendEventToEventTarget(EventRef inEvent, EventTargetRef inTarget);

/* ---- Nib files ---------------------------------------------------------- */

/* Finds "<nibName>.nib" among the bundle's localized resources. */
OSStatus CreateNibReferenceWithCFBundle(CFBundleRef inBundle, CFStringRef inNibName, IBNibRef* outNibRef);
void DisposeNibReference(IBNibRef inNibRef);
OSStatus CreateWindowFromNib(IBNibRef inNibRef, CFStringRef inName, WindowRef* outWindow);

/* ---- Standard alerts and the beep --------------------------------------- */

enum { kAlertStopAlert = 0, kAlertNoteAlert = 1, kAlertCautionAlert = 2, kAlertPlainAlert = 3 };
enum { kStdCFStringAlertVersionOne = 1 };
enum { kWindowDefaultPosition = 0, kWindowAlertPositionParentWindow = 0xA80A };
enum { kAlertStdAlertOKButton = 1, kAlertStdAlertCancelButton = 2, kAlertStdAlertOtherButton = 3 };

typedef struct AlertStdCFStringAlertParamRec {
    UInt32 version;
    Boolean movable;
    Boolean helpButton;
    CFStringRef defaultText;
    CFStringRef cancelText;
    CFStringRef otherText;
    SInt16 defaultButton;
    SInt16 cancelButton;
    UInt16 position;
    UInt32 flags;
} AlertStdCFStringAlertParamRec, *AlertStdCFStringAlertParamPtr;

typedef void* ModalFilterUPP;

OSStatus GetStandardAlertDefaultParams(AlertStdCFStringAlertParamPtr param, UInt32 version);
OSStatus CreateStandardAlert(AlertType alertType, CFStringRef error, CFStringRef explanation,
                             const AlertStdCFStringAlertParamRec* param, DialogRef* outAlert);
OSStatus AutoSizeDialog(DialogRef inDialog);
/* Records the alert with the driving surface, answers as if the default
 * button was pressed, and disposes of the alert. */
OSStatus RunStandardAlert(DialogRef inAlert, ModalFilterUPP filterProc, DialogItemIndex* outItemHit);
void SysBeep(short duration);

#ifdef __cplusplus
}
#endif

#endif
