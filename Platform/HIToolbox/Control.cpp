/* Controls: creation by kind, disposal with everything embedded, the
 * embedding hierarchy across windows, control IDs and lookup, image views. */
#include "CoreGraphics/CGPrivate.h"
#include "HIToolbox/HIToolboxPrivate.h"

#include <algorithm>

static CFTypeID controlTypeID()
{
    static const CFTypeID id = cfRegisterType("Control");
    return id;
}

/* A visible, enabled control of kind with value range 0..0, not embedded. */
OpaqueControlRef::OpaqueControlRef(OSType controlKind, const Rect& controlBounds)
    : CFObject(controlTypeID()), kind(controlKind), controlID{0, 0}, bounds(controlBounds), value(0), minimum(0),
      maximum(0), title(nullptr), text(nullptr), help(nullptr), visible(true), enabled(true), fontStyle{},
      menu(nullptr), image(nullptr), parent(nullptr), owner(nullptr), target(HITargetKind::Control, this), dead(false)
{
}

/* Ends control: its subtree is disposed, its own references dropped; the
 * control's memory stays until its last reference goes. */
static void teardownControl(OpaqueControlRef* control)
{
    control->dead = true;
    hiUnregister(control);
    hiTargetDispose(&control->target);

    std::vector<OpaqueControlRef*> children;
    children.swap(control->children);
    for (OpaqueControlRef* child : children) {
        child->parent = nullptr;
        hiControlDispose(child);
    }

    hiMenuDispose(control->menu);
    control->menu = nullptr;
    if (control->image)
        CFRelease(control->image);
    if (control->title)
        CFRelease(control->title);
    if (control->text)
        CFRelease(control->text);
    if (control->help)
        CFRelease(control->help);
    for (CFStringRef name : control->tabNames) {
        if (name)
            CFRelease(name);
    }
    control->image = nullptr;
    control->title = nullptr;
    control->text = nullptr;
    control->help = nullptr;
    control->tabNames.clear();
    control->owner = nullptr;
}

/* Ends the control first when its owner let go without disposing it. */
OpaqueControlRef::~OpaqueControlRef()
{
    if (!dead)
        teardownControl(this);
}

/* New control of kind, not embedded anywhere and owned by the caller; NULL when allocation fails. */
OpaqueControlRef* hiControlCreate(OSType kind, const Rect& bounds)
{
    OpaqueControlRef* control = cfNew<OpaqueControlRef>(kind, bounds);
    if (control == nullptr)
        return nullptr;
    if (kind == kControlKindPopupButton) {
        control->menu = hiMenuCreate(0);
        if (control->menu == nullptr) {
            CFRelease(control);
            return nullptr;
        }
    }
    hiRegister(control, HIKind::Control);
    return control;
}

/* Ends control and everything embedded in it, detaching it from its parent
 * first; drops the hierarchy reference (or the creator's for a free view). */
void hiControlDispose(OpaqueControlRef* control)
{
    if (control == nullptr || control->dead)
        return;
    if (control->parent) {
        std::vector<OpaqueControlRef*>& siblings = control->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), control), siblings.end());
        control->parent = nullptr;
    }
    teardownControl(control);
    CFRelease(control);
}

/* The live control behind ref, or NULL. */
OpaqueControlRef* hiControl(ControlRef ref)
{
    return hiIsLive(ref, HIKind::Control) ? ref : nullptr;
}

/* True for kinds that can hold other controls. */
bool hiKindIsEmbedder(OSType kind)
{
    return kind == kControlKindRoot || kind == kControlKindUserPane || kind == kControlKindTabs;
}

/* Gives control and its whole subtree the owner window. */
static void setOwner(OpaqueControlRef* control, OpaqueWindowPtr* owner)
{
    control->owner = owner;
    for (OpaqueControlRef* child : control->children)
        setOwner(child, owner);
}

/* Moves control with its subtree into container (last child).  paramErr for
 * a root or a move into the control's own subtree, errControlIsNotEmbedder
 * when container cannot hold controls. */
OSStatus hiEmbed(OpaqueControlRef* control, OpaqueControlRef* container)
{
    if (control == nullptr || container == nullptr)
        return errUnknownControl;
    if (!hiKindIsEmbedder(container->kind))
        return errControlIsNotEmbedder;
    if (control->kind == kControlKindRoot)
        return paramErr;
    for (OpaqueControlRef* up = container; up != nullptr; up = up->parent) {
        if (up == control)
            return paramErr;
    }
    if (control->parent == container)
        return noErr;
    /* Make room before anything moves, growing geometrically so that filling
     * a container stays linear in its number of children. */
    std::vector<OpaqueControlRef*>& children = container->children;
    if (children.size() == children.capacity()) {
        try {
            children.reserve(std::max<size_t>(8, children.size() * 2));
        } catch (...) {
            return memFullErr;
        }
    }
    if (control->parent) {
        std::vector<OpaqueControlRef*>& siblings = control->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), control), siblings.end());
    }
    container->children.push_back(control);
    control->parent = container;
    setOwner(control, container->owner);
    return noErr;
}

/* Creates a control of kind in window's root; the window owns it. */
OSStatus hiCreateInWindow(WindowRef window, OSType kind, const Rect* bounds, OpaqueControlRef** outControl)
{
    *outControl = nullptr;
    OpaqueWindowPtr* live = hiWindow(window);
    if (live == nullptr)
        return errInvalidWindowRef;
    if (bounds == nullptr)
        return paramErr;
    OpaqueControlRef* control = hiControlCreate(kind, *bounds);
    if (control == nullptr)
        return memFullErr;
    OSStatus status = hiEmbed(control, live->root);
    if (status != noErr) {
        hiControlDispose(control);
        return status;
    }
    *outControl = control;
    return noErr;
}

/* Hands out a control just made, or its creation status. */
static OSStatus finishCreation(OSStatus status, OpaqueControlRef* control, ControlRef* outControl)
{
    *outControl = status == noErr ? control : nullptr;
    return status;
}

/* A user pane in window's root. */
OSStatus CreateUserPaneControl(WindowRef window, const Rect* boundsRect, UInt32 features, ControlRef* outControl)
{
    (void)features;
    if (outControl == nullptr)
        return paramErr;
    OpaqueControlRef* control = nullptr;
    OSStatus status = hiCreateInWindow(window, kControlKindUserPane, boundsRect, &control);
    return finishCreation(status, control, outControl);
}

/* A tab control of numTabs tabs, value 1 (the first tab) when it has any.
 * tabArray, when given, holds numTabs ControlTabInfoRecV1 records naming them. */
OSStatus CreateTabsControl(WindowRef window, const Rect* boundsRect, UInt16 size, UInt16 direction, UInt16 numTabs,
                           const void* tabArray, ControlRef* outControl)
{
    (void)size;
    (void)direction;
    if (outControl == nullptr)
        return paramErr;
    *outControl = nullptr;
    OpaqueControlRef* control = nullptr;
    OSStatus status = hiCreateInWindow(window, kControlKindTabs, boundsRect, &control);
    if (status != noErr)
        return status;
    try {
        control->tabNames.assign(numTabs, nullptr);
    } catch (...) {
        hiControlDispose(control);
        return memFullErr;
    }
    const ControlTabInfoRecV1* names = static_cast<const ControlTabInfoRecV1*>(tabArray);
    for (UInt16 i = 0; names != nullptr && i < numTabs; ++i) {
        if (names[i].name)
            control->tabNames[i] = CFStringCreateCopy(nullptr, names[i].name);
    }
    control->minimum = numTabs > 0 ? 1 : 0;
    control->maximum = numTabs;
    control->value = control->minimum;
    return finishCreation(noErr, control, outControl);
}

/* A static text showing text (copied), with an optional font style. */
OSStatus CreateStaticTextControl(WindowRef window, const Rect* boundsRect, CFStringRef text,
                                 const ControlFontStyleRec* style, ControlRef* outControl)
{
    if (outControl == nullptr)
        return paramErr;
    OpaqueControlRef* control = nullptr;
    OSStatus status = hiCreateInWindow(window, kControlKindStaticText, boundsRect, &control);
    if (status != noErr)
        return finishCreation(status, nullptr, outControl);
    if (text)
        control->text = CFStringCreateCopy(nullptr, text);
    if (style)
        control->fontStyle = *style;
    return finishCreation(noErr, control, outControl);
}

/* A check box with range 0..1 and initialValue (clamped). */
OSStatus CreateCheckBoxControl(WindowRef window, const Rect* boundsRect, CFStringRef title, SInt32 initialValue,
                               Boolean autoToggle, ControlRef* outControl)
{
    (void)autoToggle;
    if (outControl == nullptr)
        return paramErr;
    OpaqueControlRef* control = nullptr;
    OSStatus status = hiCreateInWindow(window, kControlKindCheckBox, boundsRect, &control);
    if (status != noErr)
        return finishCreation(status, nullptr, outControl);
    if (title)
        control->title = CFStringCreateCopy(nullptr, title);
    control->maximum = 1;
    hiControlSetValue(control, initialValue);
    return finishCreation(noErr, control, outControl);
}

/* A popup button owning a new empty menu with menuID; range 0..0. */
OSStatus CreatePopupButtonControl(WindowRef window, const Rect* boundsRect, CFStringRef title, SInt16 menuID,
                                  Boolean variableWidth, SInt16 titleWidth, SInt16 titleJustification, Style titleStyle,
                                  ControlRef* outControl)
{
    (void)variableWidth;
    (void)titleWidth;
    (void)titleJustification;
    (void)titleStyle;
    if (outControl == nullptr)
        return paramErr;
    OpaqueControlRef* control = nullptr;
    OSStatus status = hiCreateInWindow(window, kControlKindPopupButton, boundsRect, &control);
    if (status != noErr)
        return finishCreation(status, nullptr, outControl);
    if (title)
        control->title = CFStringCreateCopy(nullptr, title);
    control->menu->menuID = menuID;
    return finishCreation(noErr, control, outControl);
}

/* Disposes the control with everything embedded in it.  A window's root goes only with its window. */
void DisposeControl(ControlRef control)
{
    OpaqueControlRef* live = hiControl(control);
    if (live == nullptr || live->kind == kControlKindRoot)
        return;
    hiControlDispose(live);
}

/* True when control is a live control. */
Boolean IsValidControlHandle(ControlRef control)
{
    return hiControl(control) != nullptr;
}

/* The control's kind, signature 'appl'. */
OSStatus GetControlKind(ControlRef control, ControlKind* outKind)
{
    if (outKind == nullptr)
        return paramErr;
    *outKind = {0, 0};
    OpaqueControlRef* live = hiControl(control);
    if (live == nullptr)
        return errUnknownControl;
    *outKind = {kControlKindSignatureApple, live->kind};
    return noErr;
}

/* Sets the control's ID (IDs need not be unique). */
OSStatus SetControlID(ControlRef control, const ControlID* inID)
{
    OpaqueControlRef* live = hiControl(control);
    if (live == nullptr)
        return errUnknownControl;
    if (inID == nullptr)
        return paramErr;
    live->controlID = *inID;
    return noErr;
}

/* The control's ID. */
OSStatus GetControlID(ControlRef control, ControlID* outID)
{
    if (outID == nullptr)
        return paramErr;
    *outID = {0, 0};
    OpaqueControlRef* live = hiControl(control);
    if (live == nullptr)
        return errUnknownControl;
    *outID = live->controlID;
    return noErr;
}

/* First control below parent with id, depth first in embedding order. */
static OpaqueControlRef* findByID(OpaqueControlRef* parent, const ControlID& id)
{
    for (OpaqueControlRef* child : parent->children) {
        if (child->controlID.signature == id.signature && child->controlID.id == id.id)
            return child;
        if (OpaqueControlRef* found = findByID(child, id))
            return found;
    }
    return nullptr;
}

/* Searches the window's whole hierarchy (the root itself excluded).
 * errUnknownControl when no control has the ID. */
OSStatus GetControlByID(WindowRef window, const ControlID* inID, ControlRef* outControl)
{
    if (outControl == nullptr)
        return paramErr;
    *outControl = nullptr;
    OpaqueWindowPtr* live = hiWindow(window);
    if (live == nullptr)
        return errInvalidWindowRef;
    if (inID == nullptr)
        return paramErr;
    *outControl = findByID(live->root, *inID);
    return *outControl ? (OSStatus)noErr : (OSStatus)errUnknownControl;
}

/* The window holding the control; NULL when it is in none. */
WindowRef GetControlOwner(ControlRef control)
{
    OpaqueControlRef* live = hiControl(control);
    return live ? live->owner : nullptr;
}

/* The control's container; errControlIsNotEmbedder for a root or a free control. */
OSStatus GetSuperControl(ControlRef control, ControlRef* outParent)
{
    if (outParent == nullptr)
        return paramErr;
    *outParent = nullptr;
    OpaqueControlRef* live = hiControl(control);
    if (live == nullptr)
        return errUnknownControl;
    if (live->parent == nullptr)
        return errControlIsNotEmbedder;
    *outParent = live->parent;
    return noErr;
}

/* Number of controls embedded directly in control. */
OSStatus CountSubControls(ControlRef control, UInt16* outNumChildren)
{
    if (outNumChildren == nullptr)
        return paramErr;
    *outNumChildren = 0;
    OpaqueControlRef* live = hiControl(control);
    if (live == nullptr)
        return errUnknownControl;
    if (!hiKindIsEmbedder(live->kind))
        return errControlIsNotEmbedder;
    *outNumChildren = (UInt16)std::min<size_t>(live->children.size(), 0xFFFF);
    return noErr;
}

/* Child index (from 1) of control; errInvalidPartCode out of range. */
OSStatus GetIndexedSubControl(ControlRef control, UInt16 index, ControlRef* outSubControl)
{
    if (outSubControl == nullptr)
        return paramErr;
    *outSubControl = nullptr;
    OpaqueControlRef* live = hiControl(control);
    if (live == nullptr)
        return errUnknownControl;
    if (!hiKindIsEmbedder(live->kind))
        return errControlIsNotEmbedder;
    if (index < 1 || index > live->children.size())
        return errInvalidPartCode;
    *outSubControl = live->children[index - 1];
    return noErr;
}

/* Moves control, with everything embedded in it, into container (also across windows). */
OSStatus EmbedControl(ControlRef control, ControlRef container)
{
    OpaqueControlRef* moving = hiControl(control);
    OpaqueControlRef* into = hiControl(container);
    if (moving == nullptr || into == nullptr)
        return errUnknownControl;
    return hiEmbed(moving, into);
}

/* The control's event target; NULL for a dead control. */
EventTargetRef GetControlEventTarget(ControlRef control)
{
    OpaqueControlRef* live = hiControl(control);
    return live ? &live->target : nullptr;
}

/* An image view showing image (retained; may be NULL), in no window and
 * owned by the caller until HIViewAddSubview hands it to a parent. */
OSStatus HIImageViewCreate(CGImageRef image, HIViewRef* outControl)
{
    if (outControl == nullptr)
        return paramErr;
    *outControl = nullptr;
    if (image != nullptr && !cgIsImage(image))
        return paramErr;
    CGImageRef retained = image ? CGImageRetain(image) : nullptr;
    Rect bounds = {0, 0, 0, 0};
    if (image) {
        bounds.bottom = (SInt16)std::min<size_t>(CGImageGetHeight(image), 0x7FFF);
        bounds.right = (SInt16)std::min<size_t>(CGImageGetWidth(image), 0x7FFF);
    }
    OpaqueControlRef* view = hiControlCreate(kHIImageViewKind, bounds);
    if (view == nullptr) {
        CGImageRelease(retained);
        return memFullErr;
    }
    view->image = retained;
    *outControl = view;
    return noErr;
}

/* Embeds newChild in parent; a view in no window passes from its creator to the parent. */
OSStatus HIViewAddSubview(HIViewRef parent, HIViewRef newChild)
{
    return EmbedControl(newChild, parent);
}
