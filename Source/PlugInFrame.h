// The plug-in frame: the factory the print dialog calls, the IUnknown
// instance it returns, and the PDE interface objects with their tables.
#ifndef PLUGINFRAME_H
#define PLUGINFRAME_H

#include <Carbon/Carbon.h>

// The plug-in instance handed to the host; malloc'ed and zero-filled.
typedef struct IUnknownInstance {
    IUnknownVTbl* vtable;
    IUnknownVTbl vtableStorage;
    CFUUIDRef factoryID;
    ULONG refCount;
} IUnknownInstance;

// A PDE interface object: the host sees a PlugInIntf, the header functions a
// PMPlugInHeaderInterface; both only read the first field.
typedef struct OutputBinsPlugInInterface {
    PlugInIntfVTable* vtable;
    UInt32 refCount;
} OutputBinsPlugInInterface;

// The bundle's only exported symbol.
extern "C" __attribute__((visibility("default"))) void* PrintSettingPluginFactory(CFAllocatorRef allocator,
                                                                                  CFUUIDRef reqTypeID);

HRESULT QueryInterface(void* obj, REFIID iID, LPVOID* intfPtr);
ULONG IUnknownAddRef(void* obj);
ULONG IUnknownRelease(void* obj);
OSStatus CreatePlugInInterface(PlugInIntf** objPtr);

OSStatus Retain(PMPlugInHeaderInterface* obj);
OSStatus Release(PMPlugInHeaderInterface** objPtr);
OSStatus GetAPIVersion(PMPlugInHeaderInterface* obj, PMPlugInAPIVersion* versionPtr);

#endif
