/* Icon Services: the system's alert icons with counted references.  The
 * icons themselves are the system's and never freed; what is counted is the
 * references handed out to callers (menu items hold theirs too). */
#include <CoreServices/CoreServices.h>
#include <PlatformDriving/PlatformDriving.h>

struct OpaqueIconRef {
    OSType type;
    long references;
};

/* The system icons of creator 'macs'. */
static OpaqueIconRef systemIcons[] = {
    {kAlertCautionIcon, 0},
    {kAlertNoteIcon, 0},
    {kAlertStopIcon, 0},
};

/* The system icon behind ref, or NULL when ref is none of them. */
static OpaqueIconRef* systemIcon(IconRef ref)
{
    for (OpaqueIconRef& icon : systemIcons) {
        if (&icon == ref)
            return &icon;
    }
    return nullptr;
}

/* Hands out a counted reference to a system icon; noSuchIconErr for an
 * unknown creator/type, paramErr for a NULL out-parameter. */
OSErr GetIconRef(SInt16 vRefNum, OSType creator, OSType iconType, IconRef* theIconRef)
{
    (void)vRefNum;
    if (theIconRef == nullptr)
        return paramErr;
    *theIconRef = nullptr;
    if (creator != kSystemIconsCreator)
        return noSuchIconErr;
    for (OpaqueIconRef& icon : systemIcons) {
        if (icon.type == iconType) {
            ++icon.references;
            *theIconRef = &icon;
            return noErr;
        }
    }
    return noSuchIconErr;
}

/* Adds a reference; paramErr for something that is not an icon. */
OSErr AcquireIconRef(IconRef theIconRef)
{
    OpaqueIconRef* icon = systemIcon(theIconRef);
    if (icon == nullptr)
        return paramErr;
    ++icon->references;
    return noErr;
}

/* Drops a reference; paramErr for something that is not an icon or one
 * without references left (the system's own is never given up). */
OSErr ReleaseIconRef(IconRef theIconRef)
{
    OpaqueIconRef* icon = systemIcon(theIconRef);
    if (icon == nullptr || icon->references == 0)
        return paramErr;
    --icon->references;
    return noErr;
}

/* The number of references handed out for the icon (the system's own excluded). */
OSErr GetIconRefOwners(IconRef theIconRef, UInt16* owners)
{
    if (owners == nullptr)
        return paramErr;
    *owners = 0;
    OpaqueIconRef* icon = systemIcon(theIconRef);
    if (icon == nullptr)
        return paramErr;
    *owners = icon->references > 0xFFFF ? 0xFFFF : (UInt16)icon->references;
    return noErr;
}

/* References handed out by GetIconRef/AcquireIconRef and not released, menu items' included. */
long PDGetIconReferenceCount(void)
{
    long total = 0;
    for (const OpaqueIconRef& icon : systemIcons)
        total += icon.references;
    return total;
}
