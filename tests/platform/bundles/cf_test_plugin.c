/* A tiny plug-in executable for the bundle tests: one factory that counts
 * its instances, and a plain exported function. */
#include <CoreFoundation/CoreFoundation.h>

#include <stdlib.h>

/* Factory UUID 0C7A1E52-3B9D-4F60-A2E8-51D4C39B7F10, as the tests' Info.plist names it. */
static CFUUIDRef TestFactoryUUID(void)
{
    return CFUUIDGetConstantUUIDWithBytes(NULL, 0x0C, 0x7A, 0x1E, 0x52, 0x3B, 0x9D, 0x4F, 0x60, 0xA2, 0xE8, 0x51, 0xD4,
                                          0xC3, 0x9B, 0x7F, 0x10);
}

typedef struct TestInstance {
    long magic;
    CFUUIDRef requestedType;
} TestInstance;

/* Makes an instance for typeID and counts it with the platform; answers NULL on allocation failure. */
void* CFTestPlugInFactory(CFAllocatorRef allocator, CFUUIDRef typeID)
{
    (void)allocator;
    TestInstance* instance = (TestInstance*)malloc(sizeof *instance);
    if (instance == NULL)
        return NULL;
    instance->magic = 0x5EED;
    instance->requestedType = (CFUUIDRef)CFRetain(typeID);
    CFPlugInAddInstanceForFactory(TestFactoryUUID());
    return instance;
}

/* Frees an instance made by the factory and uncounts it. */
void CFTestPlugInReleaseInstance(void* object)
{
    TestInstance* instance = (TestInstance*)object;
    if (instance == NULL)
        return;
    CFRelease(instance->requestedType);
    free(instance);
    CFPlugInRemoveInstanceForFactory(TestFactoryUUID());
}

/* The magic number of an instance, 0 for NULL. */
long CFTestPlugInInstanceMagic(const void* object)
{
    return object ? ((const TestInstance*)object)->magic : 0;
}

/* A plain function to look up by name. */
int CFTestPlugInAnswer(void)
{
    return 42;
}
