/* Windows: a content rectangle, a title, a root control holding the
 * control hierarchy, and an event target whose standard behaviour handles
 * the OK and cancel commands. */
#include "HIToolbox/HIToolboxPrivate.h"

static CFTypeID windowTypeID()
{
    static const CFTypeID id = cfRegisterType("Window");
    return id;
}

/* A window without root yet (CreateNewWindow adds it). */
OpaqueWindowPtr::OpaqueWindowPtr(WindowClass cls, WindowAttributes attrs, const Rect& contentBounds)
    : CFObject(windowTypeID()), windowClass(cls), attributes(attrs), bounds(contentBounds), title(nullptr),
      root(nullptr), target(HITargetKind::Window, this), dead(false)
{
}

/* Ends the window: its controls, handlers and title go. */
static void teardownWindow(OpaqueWindowPtr* window)
{
    window->dead = true;
    hiUnregister(window);
    hiTargetDispose(&window->target);
    OpaqueControlRef* root = window->root;
    window->root = nullptr;
    hiControlDispose(root);
    if (window->title)
        CFRelease(window->title);
    window->title = nullptr;
}

/* Ends the window first when its owner released it without disposing. */
OpaqueWindowPtr::~OpaqueWindowPtr()
{
    if (!dead)
        teardownWindow(this);
}

/* The live window behind ref, or NULL. */
OpaqueWindowPtr* hiWindow(WindowRef ref)
{
    return hiIsLive(ref, HIKind::Window) ? ref : nullptr;
}

/* Makes a window owned by the caller, with a root control as large as its content. */
OSStatus CreateNewWindow(WindowClass windowClass, WindowAttributes attributes, const Rect* contentBounds,
                         WindowRef* outWindow)
{
    if (outWindow == nullptr)
        return paramErr;
    *outWindow = nullptr;
    if (contentBounds == nullptr)
        return paramErr;
    OpaqueWindowPtr* window = cfNew<OpaqueWindowPtr>(windowClass, attributes, *contentBounds);
    if (window == nullptr)
        return memFullErr;
    Rect rootBounds = {0, 0, (SInt16)(contentBounds->bottom - contentBounds->top),
                       (SInt16)(contentBounds->right - contentBounds->left)};
    window->root = hiControlCreate(kControlKindRoot, rootBounds);
    if (window->root == nullptr) {
        window->dead = true;
        hiTargetDispose(&window->target);
        CFRelease(window);
        return memFullErr;
    }
    window->root->owner = window;
    hiRegister(window, HIKind::Window);
    *outWindow = window;
    return noErr;
}

/* Disposes the window, its controls and everything embedded in them. */
void DisposeWindow(WindowRef window)
{
    OpaqueWindowPtr* live = hiWindow(window);
    if (live == nullptr)
        return;
    teardownWindow(live);
    CFRelease(live);
}

/* Sets the window's title (copied). */
OSStatus SetWindowTitleWithCFString(WindowRef window, CFStringRef title)
{
    OpaqueWindowPtr* live = hiWindow(window);
    if (live == nullptr)
        return errInvalidWindowRef;
    if (title == nullptr || CFGetTypeID(title) != CFStringGetTypeID())
        return paramErr;
    CFStringRef copy = CFStringCreateCopy(nullptr, title);
    if (copy == nullptr)
        return memFullErr;
    if (live->title)
        CFRelease(live->title);
    live->title = copy;
    return noErr;
}

/* A new reference to the title; an untitled window gives an empty string. */
OSStatus CopyWindowTitleAsCFString(WindowRef window, CFStringRef* title)
{
    if (title == nullptr)
        return paramErr;
    *title = nullptr;
    OpaqueWindowPtr* live = hiWindow(window);
    if (live == nullptr)
        return errInvalidWindowRef;
    *title = live->title ? (CFStringRef)CFRetain(live->title) : CFStringCreateCopy(nullptr, CFSTR(""));
    return *title ? noErr : memFullErr;
}

/* The window's root control (borrowed). */
OSStatus GetRootControl(WindowRef window, ControlRef* outControl)
{
    if (outControl == nullptr)
        return paramErr;
    *outControl = nullptr;
    OpaqueWindowPtr* live = hiWindow(window);
    if (live == nullptr)
        return errInvalidWindowRef;
    *outControl = live->root;
    return noErr;
}

/* The window's root view; NULL for a dead window. */
HIViewRef HIViewGetRoot(WindowRef window)
{
    OpaqueWindowPtr* live = hiWindow(window);
    return live ? live->root : nullptr;
}

/* The window's event target; NULL for a dead window. */
EventTargetRef GetWindowEventTarget(WindowRef window)
{
    OpaqueWindowPtr* live = hiWindow(window);
    return live ? &live->target : nullptr;
}
