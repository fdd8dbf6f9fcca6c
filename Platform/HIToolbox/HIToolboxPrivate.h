/* HIToolbox internals shared by the framework's files and the driving surface.
 *
 * Every window, control, menu, event, installed handler, nib reference and
 * dialog is a CFObject.  Ownership:
 *  - a window is owned by its creator; DisposeWindow (or the last CFRelease)
 *    tears down the window with its whole control hierarchy;
 *  - a control embedded in a parent is owned by the parent (the parent holds
 *    the control's one hierarchy reference); a control not embedded anywhere
 *    (an image view before HIViewAddSubview) is owned by its creator, and
 *    embedding it hands that reference to the container;
 *  - a popup button owns its menu;
 *  - an installed handler is owned by its event target and lives until it
 *    is removed or the target goes away.
 *
 * Disposal ("teardown") is separate from freeing: a disposed object leaves the
 * live registry at once, so later calls with a dangling reference are
 * answered with an error status instead of touching freed memory, while the
 * memory itself stays until the last CFRelease (the dispatcher, for
 * example, holds a reference to the target's owner while handlers run). */
#ifndef PLATFORM_HITOOLBOX_PRIVATE_H
#define PLATFORM_HITOOLBOX_PRIVATE_H

#include <HIToolbox/HIToolbox.h>

#include "CoreFoundation/CFPrivate.h"

#include <map>
#include <string>
#include <vector>

/* ---- Live registry ------------------------------------------------------ */

enum class HIKind { Window, Control, Menu, Event, Handler, Target, Nib, Dialog };

/* Adds or removes object from the live registry under kind. */
void hiRegister(const void* object, HIKind kind);
void hiUnregister(const void* object);
/* True when object is registered and alive as kind. */
bool hiIsLive(const void* object, HIKind kind);

/* ---- Event targets and handlers ----------------------------------------- */

enum class HITargetKind { Window, Control, Menu };

struct OpaqueEventHandlerRef final : CFObject {
    OpaqueEventHandlerRef();
    ~OpaqueEventHandlerRef() override;
    /* True when the handler listens for the class/kind pair. */
    bool listensTo(UInt32 eventClass, UInt32 eventKind) const;

    OpaqueEventTargetRef* target;
    EventHandlerUPP proc;
    std::vector<EventTypeSpec> types;
    void* userData;
    bool removed;
};

/* The handlers of one window, control or menu.  Embedded in its owner. */
struct OpaqueEventTargetRef {
    OpaqueEventTargetRef(HITargetKind kind, CFObject* owner);
    ~OpaqueEventTargetRef();

    HITargetKind kind;
    CFObject* owner;                              /* not retained: the owner embeds the target */
    std::vector<OpaqueEventHandlerRef*> handlers; /* oldest first; each owned by the target */
    int dispatchDepth;                            /* dispatches running on this target */
    bool dead;                                    /* the owner was disposed */
};

/* Marks every handler of target removed and frees them unless a dispatch runs. */
void hiTargetDispose(OpaqueEventTargetRef* target);
/* Frees the handlers marked removed when no dispatch runs on target. */
void hiTargetSweep(OpaqueEventTargetRef* target);

/* ---- Events ------------------------------------------------------------- */

struct HIEventParameter {
    EventParamType type;
    std::vector<UInt8> bytes;
};

struct OpaqueEventRef final : CFObject {
    OpaqueEventRef(UInt32 eventClass, UInt32 eventKind, EventTime when);
    ~OpaqueEventRef() override;

    UInt32 eventClass;
    UInt32 eventKind;
    EventTime when;
    std::map<EventParamName, HIEventParameter> parameters;
};

/* Sends a new event of class/kind with a direct object of type/size to target. */
OSStatus hiSendSimpleEvent(EventTargetRef target, UInt32 eventClass, UInt32 eventKind, EventParamType type, UInt32 size,
                           const void* directObject);

/* ---- Menus -------------------------------------------------------------- */

struct HIMenuItem {
    CFStringRef text; /* owned */
    MenuCommand command;
    bool enabled;
    UInt8 iconType;
    IconRef icon; /* a counted icon reference of the item, or NULL */
};

struct OpaqueMenuRef final : CFObject {
    explicit OpaqueMenuRef(MenuID menuID);
    ~OpaqueMenuRef() override;

    MenuID menuID;
    std::vector<HIMenuItem> items;
    OpaqueEventTargetRef target;
    bool dead;
};

/* New empty menu, registered; NULL when allocation fails. */
OpaqueMenuRef* hiMenuCreate(MenuID menuID);
/* Ends a menu: items freed, handlers removed, unregistered, one reference dropped. */
void hiMenuDispose(OpaqueMenuRef* menu);
/* The live menu behind ref, or NULL. */
OpaqueMenuRef* hiMenu(MenuRef ref);

/* ---- Controls ----------------------------------------------------------- */

struct OpaqueControlRef final : CFObject {
    OpaqueControlRef(OSType kind, const Rect& bounds);
    ~OpaqueControlRef() override;

    OSType kind;
    ControlID controlID;
    Rect bounds;
    SInt32 value, minimum, maximum;
    CFStringRef title; /* owned */
    CFStringRef text;  /* static text's 'cfst', owned */
    CFStringRef help;  /* help tag text, owned, may be NULL */
    bool visible;
    bool enabled;
    ControlFontStyleRec fontStyle;
    std::vector<CFStringRef> tabNames; /* one per tab, owned, may be NULL */
    OpaqueMenuRef* menu;               /* popup's menu, owned */
    CGImageRef image;                  /* image view's image, retained */
    OpaqueControlRef* parent;
    std::vector<OpaqueControlRef*> children; /* each holds its hierarchy reference here */
    OpaqueWindowPtr* owner;
    OpaqueEventTargetRef target;
    bool dead;
};

/* New control of kind, not embedded anywhere and owned by the caller; NULL when allocation fails. */
OpaqueControlRef* hiControlCreate(OSType kind, const Rect& bounds);
/* Ends control and everything embedded in it, detaching it from its parent first. */
void hiControlDispose(OpaqueControlRef* control);
/* The live control behind ref, or NULL. */
OpaqueControlRef* hiControl(ControlRef ref);
/* True for kinds that can hold other controls. */
bool hiKindIsEmbedder(OSType kind);
/* Moves control with its subtree into container (last child); the checks of EmbedControl. */
OSStatus hiEmbed(OpaqueControlRef* control, OpaqueControlRef* container);
/* Creates a control of kind in window's root; the window owns it. */
OSStatus hiCreateInWindow(WindowRef window, OSType kind, const Rect* bounds, OpaqueControlRef** outControl);
/* Sets the value, clamped to minimum..maximum. */
void hiControlSetValue(OpaqueControlRef* control, SInt32 value);

/* ---- Windows ------------------------------------------------------------ */

struct OpaqueWindowPtr final : CFObject {
    OpaqueWindowPtr(WindowClass windowClass, WindowAttributes attributes, const Rect& bounds);
    ~OpaqueWindowPtr() override;

    WindowClass windowClass;
    WindowAttributes attributes;
    Rect bounds;
    CFStringRef title;      /* owned */
    OpaqueControlRef* root; /* owned */
    OpaqueEventTargetRef target;
    bool dead;
};

/* The live window behind ref, or NULL. */
OpaqueWindowPtr* hiWindow(WindowRef ref);

/* ---- Nib descriptions (Nib.cpp) ----------------------------------------- */

struct HINibControl {
    OSType kind = 0;
    ControlID controlID = {0, 0};
    Rect bounds = {0, 0, 0, 0};
    SInt32 value = 0, minimum = 0, maximum = 0;
    bool visible = true;
    bool enabled = true;
    MenuID menuID = 0;
    std::string title;
    std::string text;
    std::vector<std::pair<std::string, bool>> items; /* popup items: text, enabled */
    std::vector<std::string> tabs;                   /* tab titles */
    std::vector<HINibControl> children;
};

struct HINibWindow {
    std::string name;
    WindowClass windowClass = kDocumentWindowClass;
    Rect bounds = {0, 0, 0, 0};
    std::string title;
    std::vector<HINibControl> controls;
};

/* Reads nib XML; errNibFormat (with *reason) when it is not a valid nib. */
OSStatus hiNibParse(const char* bytes, size_t length, std::vector<HINibWindow>* windows, std::string* reason);

/* ---- Records for the driving surface (Alert.cpp, EventHandler.cpp) ------- */

struct HIAlertRecord {
    AlertType type;
    CFStringRef title;   /* an uncounted copy, freed by hiResetRecords */
    CFStringRef message; /* idem, may be NULL */
};

struct HIEventLogEntry {
    UInt32 eventClass;
    UInt32 eventKind;
    EventTargetRef target; /* identity only, never dereferenced */
};

struct HIRecords {
    long beeps = 0;
    long prints = 0;
    long cancels = 0;
    std::vector<HIAlertRecord> alerts;
    std::vector<HIEventLogEntry> eventLog;
};

/* The process-wide records. */
HIRecords& hiRecords();
/* Forgets beeps, alerts, prints and cancels (not the event log). */
void hiResetRecords();

#endif
