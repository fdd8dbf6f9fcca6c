/* Control attributes: bounds and best size, value and range, title, data by
 * tag (tab names, static text), visibility, enabled state, font style, the
 * popup's menu. */
#include "HIToolbox/HIToolboxPrivate.h"

#include <algorithm>

/* Sets the value, clamped to minimum..maximum. */
void hiControlSetValue(OpaqueControlRef* control, SInt32 value)
{
    if (value > control->maximum)
        value = control->maximum;
    if (value < control->minimum)
        value = control->minimum;
    control->value = value;
}

/* A 32-bit number cut to the 16-bit range. */
static SInt16 clampTo16(SInt32 value)
{
    return (SInt16)std::max<SInt32>(-32768, std::min<SInt32>(32767, value));
}

/* Writes the control's bounds into outBounds and answers outBounds; a dead
 * control gives an empty rectangle. */
Rect* GetControlBounds(ControlRef control, Rect* outBounds)
{
    if (outBounds == nullptr)
        return nullptr;
    OpaqueControlRef* live = hiControl(control);
    *outBounds = live ? live->bounds : Rect{0, 0, 0, 0};
    return outBounds;
}

/* Sets the control's bounds (what it holds keeps its own). */
void SetControlBounds(ControlRef control, const Rect* bounds)
{
    OpaqueControlRef* live = hiControl(control);
    if (live && bounds)
        live->bounds = *bounds;
}

/* A size fitting the content: an image view is its image's size from its
 * top-left corner; every other kind keeps its bounds. */
OSStatus GetBestControlRect(ControlRef control, Rect* outRect, SInt16* outBaseLineOffset)
{
    if (outBaseLineOffset)
        *outBaseLineOffset = 0;
    if (outRect == nullptr)
        return paramErr;
    *outRect = {0, 0, 0, 0};
    OpaqueControlRef* live = hiControl(control);
    if (live == nullptr)
        return errUnknownControl;
    *outRect = live->bounds;
    if (live->kind == kHIImageViewKind && live->image) {
        SInt32 height = (SInt32)std::min<size_t>(CGImageGetHeight(live->image), 0x7FFF);
        SInt32 width = (SInt32)std::min<size_t>(CGImageGetWidth(live->image), 0x7FFF);
        outRect->bottom = clampTo16(live->bounds.top + height);
        outRect->right = clampTo16(live->bounds.left + width);
    }
    return noErr;
}

/* The value cut to 16 bits; 0 for a dead control. */
SInt16 GetControlValue(ControlRef control)
{
    OpaqueControlRef* live = hiControl(control);
    return live ? clampTo16(live->value) : 0;
}

/* Sets the value, clamped to minimum..maximum. */
void SetControlValue(ControlRef control, SInt16 value)
{
    OpaqueControlRef* live = hiControl(control);
    if (live)
        hiControlSetValue(live, value);
}

/* The 32-bit value; 0 for a dead control. */
SInt32 GetControl32BitValue(ControlRef control)
{
    OpaqueControlRef* live = hiControl(control);
    return live ? live->value : 0;
}

/* Sets the value, clamped to minimum..maximum. */
void SetControl32BitValue(ControlRef control, SInt32 value)
{
    OpaqueControlRef* live = hiControl(control);
    if (live)
        hiControlSetValue(live, value);
}

/* The minimum cut to 16 bits. */
SInt16 GetControlMinimum(ControlRef control)
{
    OpaqueControlRef* live = hiControl(control);
    return live ? clampTo16(live->minimum) : 0;
}

/* Sets the minimum; the value moves into the new range. */
void SetControlMinimum(ControlRef control, SInt16 value)
{
    OpaqueControlRef* live = hiControl(control);
    if (live == nullptr)
        return;
    live->minimum = value;
    hiControlSetValue(live, live->value);
}

/* The maximum cut to 16 bits. */
SInt16 GetControlMaximum(ControlRef control)
{
    OpaqueControlRef* live = hiControl(control);
    return live ? clampTo16(live->maximum) : 0;
}

/* Sets the maximum; the value moves into the new range. */
void SetControlMaximum(ControlRef control, SInt16 value)
{
    OpaqueControlRef* live = hiControl(control);
    if (live == nullptr)
        return;
    live->maximum = value;
    hiControlSetValue(live, live->value);
}

/* The 32-bit maximum. */
SInt32 GetControl32BitMaximum(ControlRef control)
{
    OpaqueControlRef* live = hiControl(control);
    return live ? live->maximum : 0;
}

/* True when ref is a string object. */
static bool isString(CFTypeRef ref)
{
    return ref != nullptr && CFGetTypeID(ref) == CFStringGetTypeID();
}

/* Replaces *slot with a copy of text (NULL clears it); memFullErr when the copy fails. */
static OSStatus replaceString(CFStringRef* slot, CFStringRef text)
{
    CFStringRef copy = nullptr;
    if (text) {
        copy = CFStringCreateCopy(nullptr, text);
        if (copy == nullptr)
            return memFullErr;
    }
    if (*slot)
        CFRelease(*slot);
    *slot = copy;
    return noErr;
}

/* Sets the control's title (copied). */
OSStatus SetControlTitleWithCFString(ControlRef control, CFStringRef title)
{
    OpaqueControlRef* live = hiControl(control);
    if (live == nullptr)
        return errUnknownControl;
    if (title != nullptr && !isString(title))
        return paramErr;
    return replaceString(&live->title, title);
}

/* A new reference to the title; an untitled control gives an empty string. */
OSStatus CopyControlTitleAsCFString(ControlRef control, CFStringRef* outTitle)
{
    if (outTitle == nullptr)
        return paramErr;
    *outTitle = nullptr;
    OpaqueControlRef* live = hiControl(control);
    if (live == nullptr)
        return errUnknownControl;
    *outTitle = live->title ? (CFStringRef)CFRetain(live->title) : CFStringCreateCopy(nullptr, CFSTR(""));
    return *outTitle ? noErr : memFullErr;
}

/* Stores data under tag: 'tabi' names tab part of a tab control
 * (ControlTabInfoRecV1, version 1); 'cfst' sets a static text's string.
 * errDataNotSupported for a tag the kind lacks, errInvalidPartCode for a
 * tab that does not exist, paramErr for a wrong size or record. */
OSStatus SetControlData(ControlRef control, ControlPartCode part, ResType tag, Size size, const void* data)
{
    OpaqueControlRef* live = hiControl(control);
    if (live == nullptr)
        return errUnknownControl;
    if (data == nullptr)
        return paramErr;

    if (tag == kControlTabInfoTag) {
        if (live->kind != kControlKindTabs)
            return errDataNotSupported;
        if (size < (Size)sizeof(ControlTabInfoRecV1))
            return paramErr;
        if (part < 1 || (size_t)part > live->tabNames.size())
            return errInvalidPartCode;
        const ControlTabInfoRecV1* info = static_cast<const ControlTabInfoRecV1*>(data);
        if (info->version != 1)
            return paramErr;
        if (info->name != nullptr && !isString(info->name))
            return paramErr;
        return replaceString(&live->tabNames[part - 1], info->name);
    }
    if (tag == kControlStaticTextCFStringTag) {
        if (live->kind != kControlKindStaticText)
            return errDataNotSupported;
        if (size != (Size)sizeof(CFStringRef))
            return paramErr;
        CFStringRef text = *static_cast<const CFStringRef*>(data);
        if (text != nullptr && !isString(text))
            return paramErr;
        return replaceString(&live->text, text);
    }
    return errDataNotSupported;
}

/* Reads data under tag into buffer (see SetControlData); the string handed
 * out ('cfst', or a tab's name in 'tabi') is a new reference.  A buffer
 * smaller than the record is refused with paramErr, actualSize still told. */
OSStatus GetControlData(ControlRef control, ControlPartCode part, ResType tag, Size bufferSize, void* buffer,
                        Size* actualSize)
{
    if (actualSize)
        *actualSize = 0;
    OpaqueControlRef* live = hiControl(control);
    if (live == nullptr)
        return errUnknownControl;

    if (tag == kControlTabInfoTag) {
        if (live->kind != kControlKindTabs)
            return errDataNotSupported;
        if (part < 1 || (size_t)part > live->tabNames.size())
            return errInvalidPartCode;
        if (actualSize)
            *actualSize = sizeof(ControlTabInfoRecV1);
        if (buffer == nullptr)
            return noErr;
        if (bufferSize < (Size)sizeof(ControlTabInfoRecV1))
            return paramErr;
        CFStringRef name = live->tabNames[part - 1];
        ControlTabInfoRecV1 info = {1, 0, name ? (CFStringRef)CFRetain(name) : nullptr};
        *static_cast<ControlTabInfoRecV1*>(buffer) = info;
        return noErr;
    }
    if (tag == kControlStaticTextCFStringTag) {
        if (live->kind != kControlKindStaticText)
            return errDataNotSupported;
        if (actualSize)
            *actualSize = sizeof(CFStringRef);
        if (buffer == nullptr)
            return noErr;
        if (bufferSize < (Size)sizeof(CFStringRef))
            return paramErr;
        CFStringRef text = live->text ? (CFStringRef)CFRetain(live->text) : CFStringCreateCopy(nullptr, CFSTR(""));
        if (text == nullptr)
            return memFullErr;
        *static_cast<CFStringRef*>(buffer) = text;
        return noErr;
    }
    return errDataNotSupported;
}

/* The control's own visibility flag. */
Boolean IsControlVisible(ControlRef control)
{
    OpaqueControlRef* live = hiControl(control);
    return live != nullptr && live->visible;
}

/* Sets the control's own visibility flag (drawing is the host's). */
OSStatus SetControlVisibility(ControlRef control, Boolean visible, Boolean draw)
{
    (void)draw;
    OpaqueControlRef* live = hiControl(control);
    if (live == nullptr)
        return errUnknownControl;
    live->visible = visible != 0;
    return noErr;
}

/* The control's own enabled flag. */
Boolean IsControlEnabled(ControlRef control)
{
    OpaqueControlRef* live = hiControl(control);
    return live != nullptr && live->enabled;
}

/* Enables the control. */
OSStatus EnableControl(ControlRef control)
{
    OpaqueControlRef* live = hiControl(control);
    if (live == nullptr)
        return errUnknownControl;
    live->enabled = true;
    return noErr;
}

/* Disables the control. */
OSStatus DisableControl(ControlRef control)
{
    OpaqueControlRef* live = hiControl(control);
    if (live == nullptr)
        return errUnknownControl;
    live->enabled = false;
    return noErr;
}

/* Sets or clears the control's help tag text from the record's minimum
 * content. */
OSStatus HMSetControlHelpContent(ControlRef control, const HMHelpContentRec* inContent)
{
    OpaqueControlRef* live = hiControl(control);
    if (live == nullptr)
        return errUnknownControl;
    if (inContent == nullptr)
        return paramErr;
    const HMHelpContent& content = inContent->content[kHMMinimumContentIndex];
    if (content.contentType != kHMNoContent &&
        (content.contentType != kHMCFStringContent || content.u.tagCFString == nullptr ||
         CFGetTypeID(content.u.tagCFString) != CFStringGetTypeID()))
        return paramErr;
    CFStringRef text = nullptr;
    if (content.contentType == kHMCFStringContent) {
        text = CFStringCreateCopy(kCFAllocatorDefault, content.u.tagCFString);
        if (text == nullptr)
            return memFullErr;
    }
    if (live->help != nullptr)
        CFRelease(live->help);
    live->help = text;
    return noErr;
}

/* Reads the control's help tag into the record: its text as the minimum
 * content (borrowed), or no content. */
OSStatus HMGetControlHelpContent(ControlRef control, HMHelpContentRec* outContent)
{
    OpaqueControlRef* live = hiControl(control);
    if (live == nullptr)
        return errUnknownControl;
    if (outContent == nullptr)
        return paramErr;
    *outContent = HMHelpContentRec{};
    outContent->version = kMacHelpVersion;
    outContent->content[kHMMinimumContentIndex].contentType = live->help != nullptr ? kHMCFStringContent : kHMNoContent;
    outContent->content[kHMMinimumContentIndex].u.tagCFString = live->help;
    outContent->content[kHMMaximumContentIndex].contentType = kHMNoContent;
    return noErr;
}

/* Stores the font style record; flags 0 means the standard font. */
OSStatus SetControlFontStyle(ControlRef control, const ControlFontStyleRec* inStyle)
{
    OpaqueControlRef* live = hiControl(control);
    if (live == nullptr)
        return errUnknownControl;
    if (inStyle == nullptr)
        return paramErr;
    live->fontStyle = *inStyle;
    return noErr;
}

/* Drawing is the host's: nothing to do here. */
void Draw1Control(ControlRef control)
{
    (void)control;
}

/* The popup button's menu (borrowed); NULL for other kinds. */
MenuRef GetControlPopupMenuHandle(ControlRef control)
{
    OpaqueControlRef* live = hiControl(control);
    return live ? live->menu : nullptr;
}
