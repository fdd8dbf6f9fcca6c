// Finding the pane's bundle on disk and reaching its PDE interface through
// the platform's plug-in calls: the factory named in the bundle's Info.plist,
// the instance it makes, and QueryInterface for the PDE interface.
#ifndef HOST_BUNDLELOADER_H
#define HOST_BUNDLELOADER_H

#include <PrintCore/PrintCore.h>

#include <string>

// What the host holds of a loaded pane bundle; every field owned here.
struct LoadedPane {
    CFURLRef bundleURL = nullptr;
    CFPlugInRef plugIn = nullptr;
    CFUUIDRef typeID = nullptr;        // the print dialog extension type
    CFUUIDRef factoryID = nullptr;     // the factory chosen for that type
    IUnknownVTbl** instance = nullptr; // the plug-in instance (an IUnknown object)
    PlugInIntf* pde = nullptr;         // the PDE interface object
};

// Opens the bundle directory at path, creates a plug-in instance through its
// factory for the PDE type and asks it for the PDE interface. On failure
// returns false with the reason in *error, and pane holds nothing.
bool LoadPane(const std::string& path, LoadedPane& pane, std::string* error);

// Makes the pane's objects again for a loaded bundle (after
// ReleasePaneObjects): an instance through its factory and the PDE interface
// from it. False with the reason in *error; the pane then holds no objects,
// its bundle stays.
bool CreatePaneObjects(LoadedPane& pane, std::string* error);

// The bundle of a loaded pane (borrowed), or null.
CFBundleRef PaneBundle(const LoadedPane& pane);

// The bundle's CFBundleName as UTF-8; "" for a null bundle or one without a name.
std::string BundleName(CFBundleRef bundle);

// The parent user pane's bounds grown from least to hold the largest window
// of the bundle's nib ("PrintSetting_0", "_1", ... as its Info.plist lists
// them), as a print dialog makes room for its largest pane; least when the
// bundle has no such nib.
Rect PaneBoundsToHoldNib(CFBundleRef bundle, const Rect& least);

// Releases the interface object and then the instance; the bundle stays.
void ReleasePaneObjects(LoadedPane& pane);

// Releases everything still held, the plug-in and its bundle last.
void ReleasePlugIn(LoadedPane& pane);

#endif
