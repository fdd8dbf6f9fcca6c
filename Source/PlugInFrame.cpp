// The plug-in frame: factory, IUnknown instance, interface queries and the PDE
// interface objects whose tables lead to the pane's entry points.
#include "PlugInFrame.h"

#include <stdlib.h>
#include <string.h>

#include <new>

#include "PrintSetting.h"

#ifndef PANE_FACTORY_UUID
#error "PANE_FACTORY_UUID must name the factory UUID registered in Info.plist"
#endif

// Makes the plug-in instance for the print dialog extension type; returns it
// (count 1, registered under the factory UUID) or NULL for any other type.
extern "C" __attribute__((visibility("default"))) void* PrintSettingPluginFactory(CFAllocatorRef allocator,
                                                                                  CFUUIDRef reqTypeID)
{
    (void)allocator;
    CFUUIDRef typeID = CFUUIDCreateFromString(CFAllocatorGetDefault(), CFSTR(kPMPDEType));
    CFUUIDRef factoryID = CFUUIDCreateFromString(CFAllocatorGetDefault(), CFSTR(PANE_FACTORY_UUID));
    IUnknownInstance* instance = NULL;

    if (typeID != NULL && factoryID != NULL && reqTypeID != NULL && CFEqual(reqTypeID, typeID)) {
        instance = (IUnknownInstance*)malloc(sizeof(IUnknownInstance));
        if (instance != NULL) {
            memset(instance, 0, sizeof(IUnknownInstance));
            instance->vtable = &instance->vtableStorage;
            instance->vtableStorage._reserved = NULL;
            instance->vtableStorage.QueryInterface = QueryInterface;
            instance->vtableStorage.AddRef = IUnknownAddRef;
            instance->vtableStorage.Release = IUnknownRelease;
            instance->factoryID = factoryID;
            instance->refCount = 1;
            CFPlugInAddInstanceForFactory(factoryID);
        }
    }

    if (typeID != NULL)
        CFRelease(typeID);
    if (instance == NULL && factoryID != NULL)
        CFRelease(factoryID);
    return instance;
}

// Answers the IUnknown interface (the instance itself, count raised) or a new
// PDE interface object; E_NOINTERFACE with NULL stored for anything else.
HRESULT QueryInterface(void* obj, REFIID iID, LPVOID* intfPtr)
{
    if (intfPtr == NULL)
        return E_NOINTERFACE;
    *intfPtr = NULL;
    if (obj == NULL)
        return E_NOINTERFACE;

    IUnknownInstance* instance = (IUnknownInstance*)obj;
    CFUUIDRef requestID = CFUUIDCreateFromUUIDBytes(CFAllocatorGetDefault(), iID);
    CFUUIDRef pdeInterfaceID = CFUUIDCreateFromString(CFAllocatorGetDefault(), CFSTR(kPMPDEInterface));
    HRESULT result = E_NOINTERFACE;

    if (requestID != NULL && CFEqual(requestID, IUnknownUUID)) {
        instance->vtable->AddRef(instance);
        *intfPtr = instance;
        result = S_OK;
    } else if (requestID != NULL && pdeInterfaceID != NULL && CFEqual(requestID, pdeInterfaceID)) {
        PlugInIntf* interface = NULL;
        OSStatus status = CreatePlugInInterface(&interface);
        if (status == noErr) {
            *intfPtr = interface;
            result = S_OK;
        } else {
            result = status;
        }
    }

    if (requestID != NULL)
        CFRelease(requestID);
    if (pdeInterfaceID != NULL)
        CFRelease(pdeInterfaceID);
    return result;
}

// Raises the instance's count; returns the new count, 0 for NULL.
ULONG IUnknownAddRef(void* obj)
{
    if (obj == NULL)
        return 0;
    IUnknownInstance* instance = (IUnknownInstance*)obj;
    instance->refCount += 1;
    return instance->refCount;
}

// Lowers the instance's count and frees it at 0; returns the new count (a
// surplus release of a count already at 0 changes nothing and gives 0).
ULONG IUnknownRelease(void* obj)
{
    if (obj == NULL)
        return 0;
    IUnknownInstance* instance = (IUnknownInstance*)obj;
    if (instance->refCount == 0)
        return 0;
    instance->refCount -= 1;
    if (instance->refCount > 0)
        return instance->refCount;

    try {
        CFPlugInRemoveInstanceForFactory(instance->factoryID);
        CFRelease(instance->factoryID);
        instance->factoryID = NULL;
    } catch (...) {
        if (instance->factoryID != NULL)
            CFRelease(instance->factoryID);
        instance->factoryID = NULL;
    }
    free(instance);
    return 0;
}

// The entry points as the table hands them out: memory that runs out inside
// one, in the pane's code or a platform call it makes, is answered
// memFullErr instead of an exception thrown into the print dialog.
static OSStatus GuardedPrologue(PMPDEContext* context, OSType* creator, CFStringRef* userOptionKind, CFStringRef* title,
                                UInt32* maxH, UInt32* maxV)
{
    try {
        return Prologue(context, creator, userOptionKind, title, maxH, maxV);
    } catch (const std::bad_alloc&) {
        return memFullErr;
    }
}

static OSStatus GuardedInitialize(PMPDEContext context, PMPDEFlags* flags, PMPDERef ref, ControlRef parentUserPane,
                                  PMPrintSession printSession)
{
    try {
        return Initialize(context, flags, ref, parentUserPane, printSession);
    } catch (const std::bad_alloc&) {
        return memFullErr;
    }
}

static OSStatus GuardedSync(PMPDEContext context, PMPrintSession printSession, Boolean syncDirection)
{
    try {
        return Sync(context, printSession, syncDirection);
    } catch (const std::bad_alloc&) {
        return memFullErr;
    }
}

static OSStatus GuardedGetSummaryText(PMPDEContext context, CFArrayRef* titleArray, CFArrayRef* summaryArray)
{
    try {
        return GetSummaryText(context, titleArray, summaryArray);
    } catch (const std::bad_alloc&) {
        return memFullErr;
    }
}

static OSStatus GuardedOpen(PMPDEContext context)
{
    try {
        return Open(context);
    } catch (const std::bad_alloc&) {
        return memFullErr;
    }
}

static OSStatus GuardedClose(PMPDEContext context)
{
    try {
        return Close(context);
    } catch (const std::bad_alloc&) {
        return memFullErr;
    }
}

static OSStatus GuardedTerminate(PMPDEContext context, OSStatus status)
{
    try {
        return Terminate(context, status);
    } catch (const std::bad_alloc&) {
        return memFullErr;
    }
}

// Builds one PDE interface object with its own table (count 1) and stores it
// through objPtr; memFullErr with NULL stored when memory runs out.
OSStatus CreatePlugInInterface(PlugInIntf** objPtr)
{
    if (objPtr == NULL)
        return paramErr;
    *objPtr = NULL;

    OutputBinsPlugInInterface* object = (OutputBinsPlugInInterface*)malloc(sizeof(OutputBinsPlugInInterface));
    if (object == NULL)
        return memFullErr;
    memset(object, 0, sizeof(OutputBinsPlugInInterface));
    object->refCount = 1;

    PlugInIntfVTable* table = (PlugInIntfVTable*)malloc(sizeof(PlugInIntfVTable));
    if (table == NULL) {
        free(object);
        return memFullErr;
    }
    memset(table, 0, sizeof(PlugInIntfVTable));
    object->vtable = table;

    table->plugInHeader.Retain = Retain;
    table->plugInHeader.Release = Release;
    table->plugInHeader.GetAPIVersion = GetAPIVersion;
    table->Prologue = GuardedPrologue;
    table->Initialize = GuardedInitialize;
    table->Sync = GuardedSync;
    table->GetSummaryText = GuardedGetSummaryText;
    table->Open = GuardedOpen;
    table->Close = GuardedClose;
    table->Terminate = GuardedTerminate;

    *objPtr = (PlugInIntf*)object;
    return noErr;
}

// Raises the interface object's count; always 0.
OSStatus Retain(PMPlugInHeaderInterface* obj)
{
    if (obj != NULL)
        ((OutputBinsPlugInInterface*)obj)->refCount += 1;
    return noErr;
}

// Clears the caller's pointer, lowers the object's count and frees the object
// and its table at 0; always 0.
OSStatus Release(PMPlugInHeaderInterface** objPtr)
{
    if (objPtr == NULL || *objPtr == NULL)
        return noErr;
    OutputBinsPlugInInterface* object = (OutputBinsPlugInInterface*)*objPtr;
    *objPtr = NULL;

    if (object->refCount > 0)
        object->refCount -= 1;
    if (object->refCount == 0) {
        free(object->vtable);
        free(object);
    }
    return noErr;
}

// Reports the interface's version, 1.0 built on base 1.0; always 0.
OSStatus GetAPIVersion(PMPlugInHeaderInterface* obj, PMPlugInAPIVersion* versionPtr)
{
    (void)obj;
    if (versionPtr == NULL)
        return noErr;
    versionPtr->buildVersionMajor = 1;
    versionPtr->buildVersionMinor = 0;
    versionPtr->baseVersionMajor = 1;
    versionPtr->baseVersionMinor = 0;
    return noErr;
}
