// Loading the pane's bundle and reaching its PDE interface.
#include "BundleLoader.h"

#include "CFConversions.h"
#include "ScopedCF.h"

#include <Carbon/Carbon.h>

#include <algorithm>

#include <cstdio>
#include <sys/stat.h>

#include <vector>

// True when path names an existing directory.
static bool IsDirectory(const std::string& path)
{
    struct stat info;
    // stat follows symbolic links, so a link that leads to a directory counts as one; a path that
    // cannot be examined counts as not existing.
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// True when the bundle's own Info.plist lists factoryID under its CFPlugInTypes
// entry for the PDE type (the registry may also hold other plug-ins' factories).
static bool BundleListsFactory(CFBundleRef bundle, CFUUIDRef factoryID)
{
    CFTypeRef types = CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("CFPlugInTypes"));
    // A property list may hold a value of any kind under a key, so the type is checked before each
    // cast here and below; a value of another type counts as an absent entry.
    if (types == nullptr || CFGetTypeID(types) != CFDictionaryGetTypeID())
        return false;
    CFTypeRef factories = CFDictionaryGetValue(static_cast<CFDictionaryRef>(types), CFSTR(kPMPDEType));
    if (factories == nullptr || CFGetTypeID(factories) != CFArrayGetTypeID())
        return false;
    CFArrayRef list = static_cast<CFArrayRef>(factories);
    for (CFIndex i = 0; i < CFArrayGetCount(list); i++) {
        CFTypeRef text = CFArrayGetValueAtIndex(list, i);
        if (text == nullptr || CFGetTypeID(text) != CFStringGetTypeID())
            continue;
        // The entries are compared as UUIDs, not as text, so a difference in letter case between
        // the Info.plist and the registry does not matter. Text that yields no UUID is passed
        // over.
        ScopedCF<CFUUIDRef> listed(CFUUIDCreateFromString(kCFAllocatorDefault, static_cast<CFStringRef>(text)));
        if (listed.Get() != nullptr && CFEqual(listed.Get(), factoryID))
            return true;
    }
    return false;
}

// True when the bundle's CFPlugInFactories names a function for factoryID.
static bool BundleNamesFactoryFunction(CFBundleRef bundle, CFUUIDRef factoryID)
{
    CFTypeRef factories = CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("CFPlugInFactories"));
    if (factories == nullptr || CFGetTypeID(factories) != CFDictionaryGetTypeID())
        return false;
    CFIndex count = CFDictionaryGetCount(static_cast<CFDictionaryRef>(factories));
    // Both arrays are filled by one call, so keys[i] and values[i] belong to the same entry.
    std::vector<const void*> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
    if (count > 0)
        CFDictionaryGetKeysAndValues(static_cast<CFDictionaryRef>(factories), keys.data(), values.data());
    for (CFIndex i = 0; i < count; i++) {
        CFTypeRef key = keys[static_cast<size_t>(i)];
        if (key == nullptr || CFGetTypeID(key) != CFStringGetTypeID())
            continue;
        ScopedCF<CFUUIDRef> listed(CFUUIDCreateFromString(kCFAllocatorDefault, static_cast<CFStringRef>(key)));
        CFTypeRef name = values[static_cast<size_t>(i)];
        // A factory with an empty function name counts as unnamed, and the search goes on.
        if (listed.Get() != nullptr && CFEqual(listed.Get(), factoryID) && name != nullptr &&
            CFGetTypeID(name) == CFStringGetTypeID() && !StringFromCF(name).empty())
            return true;
    }
    return false;
}

// Loads the bundle at path and reaches its PDE interface (see the header).
bool LoadPane(const std::string& path, LoadedPane& pane, std::string* error)
{
    // Without a place for the reason the call fails before it touches pane, so a bundle loaded
    // earlier stays loaded.
    if (error == nullptr)
        return false;
    error->clear();
    // What an earlier load left is released first, since the fields are overwritten below and
    // their references would be lost. A pane can therefore be loaded again without a release by
    // the caller.
    ReleasePlugIn(pane);
    if (path.empty() || !IsDirectory(path)) {
        *error = "bundle directory \"" + path + "\" does not exist";
        return false;
    }

    // The length is in bytes, not characters, and the final true marks the URL as that of a
    // directory.
    pane.bundleURL = CFURLCreateFromFileSystemRepresentation(
        kCFAllocatorDefault, reinterpret_cast<const UInt8*>(path.c_str()), static_cast<CFIndex>(path.size()), true);
    // If no URL could be made, plugIn stays null, so the one test below covers both failures.
    if (pane.bundleURL != nullptr)
        pane.plugIn = CFPlugInCreate(kCFAllocatorDefault, pane.bundleURL);
    if (pane.plugIn == nullptr) {
        *error = "cannot open the bundle \"" + path +
                 "\": its Contents/Info.plist is missing, unreadable or not a property list";
        ReleasePlugIn(pane);
        return false;
    }

    // The factory: one that the registry knows for the PDE type and that this
    // bundle's Info.plist lists.
    pane.typeID = CFUUIDCreateFromString(kCFAllocatorDefault, CFSTR(kPMPDEType));
    // The registry is shared by the whole process, so this list can hold factories of other
    // plug-ins for the same type; the loop takes the first one that this bundle itself lists.
    ScopedCF<CFArrayRef> factories(CFPlugInFindFactoriesForPlugInType(pane.typeID));
    CFBundleRef bundle = PaneBundle(pane);
    for (CFIndex i = 0; factories.Get() != nullptr && i < CFArrayGetCount(factories.Get()); i++) {
        CFUUIDRef candidate = static_cast<CFUUIDRef>(CFArrayGetValueAtIndex(factories.Get(), i));
        if (candidate != nullptr && BundleListsFactory(bundle, candidate)) {
            // The candidate belongs to the array, which is released when this function returns.
            // The retain gives pane a reference of its own, which ReleasePlugIn gives back.
            pane.factoryID = static_cast<CFUUIDRef>(CFRetain(candidate));
            break;
        }
    }
    if (pane.factoryID == nullptr) {
        *error = "the bundle \"" + path +
                 "\" registers no factory for the print dialog extension type " kPMPDEType
                 " (CFPlugInTypes/CFPlugInFactories in its Info.plist)";
        ReleasePlugIn(pane);
        return false;
    }

    // On failure CreatePaneObjects drops just the objects and keeps the bundle, so the rest is
    // released here to leave pane empty.
    if (!CreatePaneObjects(pane, error)) {
        ReleasePlugIn(pane);
        return false;
    }
    return true;
}

// Creates a plug-in instance through the loaded bundle's factory and asks it
// for the PDE interface (see the header).
bool CreatePaneObjects(LoadedPane& pane, std::string* error)
{
    if (error == nullptr)
        return false;
    error->clear();
    ReleasePaneObjects(pane);
    CFBundleRef bundle = PaneBundle(pane);
    if (bundle == nullptr || pane.factoryID == nullptr || pane.typeID == nullptr) {
        *error = "no bundle is loaded";
        return false;
    }
    pane.instance =
        static_cast<IUnknownVTbl**>(CFPlugInInstanceCreate(kCFAllocatorDefault, pane.factoryID, pane.typeID));
    if (pane.instance == nullptr) {
        // The reason is chosen in order: the bundle's load error if there is one, else a missing
        // function name in the Info.plist, else the bare message.
        ScopedCF<CFStringRef> loadError(CFBundleCopyLoadError(bundle));
        *error = "the bundle's factory gave no instance";
        if (loadError.Get() != nullptr)
            *error += ": " + StringFromCF(loadError.Get());
        else if (!BundleNamesFactoryFunction(bundle, pane.factoryID))
            *error += ": its Info.plist names no function for the factory under CFPlugInFactories";
        return false;
    }
    if (*pane.instance == nullptr || (*pane.instance)->QueryInterface == nullptr) {
        *error = "the bundle's instance has no IUnknown table";
        pane.instance = nullptr; // not an object we can release
        return false;
    }

    // The PDE interface through the instance's IUnknown table.
    ScopedCF<CFUUIDRef> interfaceID(CFUUIDCreateFromString(kCFAllocatorDefault, CFSTR(kPMPDEInterface)));
    void* found = nullptr;
    // By the IUnknown convention a successful query returns a reference of its own, so pde and
    // instance are released separately.
    HRESULT result = (*pane.instance)->QueryInterface(pane.instance, CFUUIDGetUUIDBytes(interfaceID.Get()), &found);
    pane.pde = static_cast<PlugInIntf*>(found);
    if (result != S_OK || pane.pde == nullptr || pane.pde->vtable == nullptr) {
        char text[64];
        // The cast to unsigned prints the result's bit pattern: -2147483644 becomes 0x80000004.
        std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
        *error = std::string("the instance does not offer the PDE interface (QueryInterface: ") + text + ")";
        if (pane.pde != nullptr && pane.pde->vtable == nullptr)
            pane.pde = nullptr; // no table to release it through
        ReleasePaneObjects(pane);
        return false;
    }
    return true;
}

// The bundle of a loaded pane (borrowed), or null.
CFBundleRef PaneBundle(const LoadedPane& pane)
{
    if (pane.plugIn == nullptr)
        return nullptr;
    return CFPlugInGetBundle(pane.plugIn);
}

// The bundle's CFBundleName (see the header).
std::string BundleName(CFBundleRef bundle)
{
    if (bundle == nullptr)
        return std::string();
    CFTypeRef name = CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("CFBundleName"));
    if (name == nullptr || CFGetTypeID(name) != CFStringGetTypeID())
        return std::string();
    return StringFromCF(name);
}

// Releases the interface object and then the instance (see the header).
void ReleasePaneObjects(LoadedPane& pane)
{
    if (pane.pde != nullptr && pane.pde->vtable != nullptr && pane.pde->vtable->plugInHeader.Release != nullptr) {
        // Release takes the address of an interface pointer. It gets that of a local copy, so
        // pane.pde is cleared separately below.
        PMPlugInHeaderInterface* header = reinterpret_cast<PMPlugInHeaderInterface*>(pane.pde);
        pane.pde->vtable->plugInHeader.Release(&header);
    }
    pane.pde = nullptr;
    if (pane.instance != nullptr && *pane.instance != nullptr && (*pane.instance)->Release != nullptr)
        (*pane.instance)->Release(pane.instance);
    pane.instance = nullptr;
}

// Releases everything still held, the plug-in and its bundle last.
void ReleasePlugIn(LoadedPane& pane)
{
    // The objects go first because their Release functions are code of the bundle, which may be
    // unloaded once the plug-in is released.
    ReleasePaneObjects(pane);
    if (pane.factoryID != nullptr)
        CFRelease(pane.factoryID);
    if (pane.typeID != nullptr)
        CFRelease(pane.typeID);
    if (pane.plugIn != nullptr)
        CFRelease(pane.plugIn);
    if (pane.bundleURL != nullptr)
        CFRelease(pane.bundleURL);
    // Resetting every field to null makes a second call find nothing to release.
    pane = LoadedPane();
}

// The pane's bounds that hold the nib's windows (see the header).
Rect PaneBoundsToHoldNib(CFBundleRef bundle, const Rect& least)
{
    Rect bounds = least;
    CFDictionaryRef info = bundle != nullptr ? CFBundleGetInfoDictionary(bundle) : nullptr;
    CFTypeRef windows = info != nullptr ? CFDictionaryGetValue(info, CFSTR("VQBundledNibFiles")) : nullptr;
    IBNibRef nib = nullptr;
    // The tests run in this order so that a null bundle, which leaves windows null, never reaches
    // the nib call. Returning here leaves no nib reference to dispose of.
    if (windows == nullptr || CFGetTypeID(windows) != CFDictionaryGetTypeID() ||
        CreateNibReferenceWithCFBundle(bundle, CFSTR("PrintSetting"), &nib) != noErr)
        return bounds;
    // Just the number of entries is used, not their keys: three entries try PrintSetting_0,
    // PrintSetting_1 and PrintSetting_2. A name the nib cannot supply is skipped and the others
    // still count.
    for (CFIndex n = 0; n < CFDictionaryGetCount(static_cast<CFDictionaryRef>(windows)); n++) {
        ScopedCF<CFStringRef> name(CreateCFString("PrintSetting_" + std::to_string(n)));
        WindowRef window = nullptr;
        ControlRef root = nullptr;
        Rect content = {0, 0, 0, 0};
        if (name.Get() == nullptr || CreateWindowFromNib(nib, name.Get(), &window) != noErr)
            continue;
        if (GetRootControl(window, &root) == noErr && root != nullptr && GetControlBounds(root, &content) != nullptr) {
            // The root control's bottom and right serve as the window's height and width, added to
            // the pane's own origin. With least at top 50, left 20, bottom 390, right 440, a
            // window 600 high and 420 wide moves bottom to 650, while right stays 440. The bounds
            // can grow but never shrink below least.
            bounds.bottom = std::max<SInt16>(bounds.bottom, static_cast<SInt16>(bounds.top + content.bottom));
            bounds.right = std::max<SInt16>(bounds.right, static_cast<SInt16>(bounds.left + content.right));
        }
        // The window was made just to be measured; it is disposed of even when its root control
        // gave no bounds.
        DisposeWindow(window);
    }
    DisposeNibReference(nib);
    return bounds;
}
