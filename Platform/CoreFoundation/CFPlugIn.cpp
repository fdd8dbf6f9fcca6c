/* Plug-ins: the process-wide registry of factories and types declared by
 * live bundles, instance creation through a factory function, and the count
 * of instances per factory. */
#include "CoreFoundation/CFBundlePrivate.h"

#include <cstring>
#include <vector>

namespace
{

struct FactoryEntry {
    CFUUIDBytes factory;
    std::string functionName;
    __CFBundle* bundle;
};

struct TypeEntry {
    CFUUIDBytes type;
    CFUUIDBytes factory;
    __CFBundle* bundle;
};

/* Factories declared by live bundles, in registration order. */
std::vector<FactoryEntry>& factories()
{
    static std::vector<FactoryEntry> entries;
    return entries;
}

/* (type, factory) pairs declared by live bundles. */
std::vector<TypeEntry>& types()
{
    static std::vector<TypeEntry> entries;
    return entries;
}

/* Instance counts by factory UUID bytes. */
std::map<std::string, long>& instanceCounts()
{
    static std::map<std::string, long> counts;
    return counts;
}

/* True when two UUIDs have the same bytes. */
bool sameBytes(const CFUUIDBytes& a, const CFUUIDBytes& b)
{
    return memcmp(&a, &b, sizeof a) == 0;
}

/* Map key for UUID bytes. */
std::string bytesKey(const CFUUIDBytes& b)
{
    return std::string(reinterpret_cast<const char*>(&b), sizeof b);
}

/* The first registered factory with these bytes, or NULL. */
const FactoryEntry* findFactory(const CFUUIDBytes& bytes)
{
    for (const FactoryEntry& f : factories())
        if (sameBytes(f.factory, bytes))
            return &f;
    return nullptr;
}

/* Parses a UUID held in a CF string; false when it is not one. */
bool uuidFromString(CFTypeRef text, CFUUIDBytes* bytes)
{
    const std::string* s = cfStringText((CFStringRef)text);
    return s && cfParseUUID(*s, bytes);
}

} // namespace

/* Registers the CFPlugInFactories and CFPlugInTypes of a new bundle's Info.plist; malformed entries are skipped. */
void cfPlugInRegisterBundle(__CFBundle* bundle)
{
    if (bundle == nullptr || bundle->info == nullptr)
        return;
    CFTypeRef factoryDict = CFDictionaryGetValue(bundle->info, CFSTR("CFPlugInFactories"));
    if (CFGetTypeID(factoryDict) == CFDictionaryGetTypeID()) {
        CFIndex n = CFDictionaryGetCount((CFDictionaryRef)factoryDict);
        std::vector<const void*> keys((size_t)n), values((size_t)n);
        CFDictionaryGetKeysAndValues((CFDictionaryRef)factoryDict, keys.data(), values.data());
        for (CFIndex i = 0; i < n; ++i) {
            CFUUIDBytes factory;
            const std::string* function = cfStringText((CFStringRef)values[(size_t)i]);
            if (!uuidFromString(keys[(size_t)i], &factory) || function == nullptr || function->empty())
                continue;
            factories().push_back(FactoryEntry{factory, *function, bundle});
        }
    }
    CFTypeRef typeDict = CFDictionaryGetValue(bundle->info, CFSTR("CFPlugInTypes"));
    if (CFGetTypeID(typeDict) == CFDictionaryGetTypeID()) {
        CFIndex n = CFDictionaryGetCount((CFDictionaryRef)typeDict);
        std::vector<const void*> keys((size_t)n), values((size_t)n);
        CFDictionaryGetKeysAndValues((CFDictionaryRef)typeDict, keys.data(), values.data());
        for (CFIndex i = 0; i < n; ++i) {
            CFUUIDBytes type;
            if (!uuidFromString(keys[(size_t)i], &type))
                continue;
            CFArrayRef list = (CFArrayRef)values[(size_t)i];
            if (CFGetTypeID(list) != CFArrayGetTypeID())
                continue;
            for (CFIndex j = 0; j < CFArrayGetCount(list); ++j) {
                CFUUIDBytes factory;
                if (uuidFromString(CFArrayGetValueAtIndex(list, j), &factory))
                    types().push_back(TypeEntry{type, factory, bundle});
            }
        }
    }
}

/* Forgets every registration of a bundle that is going away. */
void cfPlugInUnregisterBundle(__CFBundle* bundle)
{
    std::vector<FactoryEntry>& f = factories();
    for (size_t i = f.size(); i-- > 0;)
        if (f[i].bundle == bundle)
            f.erase(f.begin() + (long)i);
    std::vector<TypeEntry>& t = types();
    for (size_t i = t.size(); i-- > 0;)
        if (t[i].bundle == bundle)
            t.erase(t.begin() + (long)i);
}

/* Opens the bundle at plugInURL as a plug-in (the plug-in is the bundle); NULL when it cannot be opened. */
CFPlugInRef CFPlugInCreate(CFAllocatorRef alloc, CFURLRef plugInURL)
{
    return CFBundleCreate(alloc, plugInURL);
}

/* The bundle of a plug-in (borrowed): the same object. */
CFBundleRef CFPlugInGetBundle(CFPlugInRef plugIn)
{
    return cfAsBundle(plugIn);
}

/* New array of the factory UUIDs live plug-ins register for typeUUID (possibly empty); NULL for a non-UUID. */
CFArrayRef CFPlugInFindFactoriesForPlugInType(CFUUIDRef typeUUID)
{
    if (CFGetTypeID(typeUUID) != CFUUIDGetTypeID())
        return nullptr;
    CFUUIDBytes wanted = CFUUIDGetUUIDBytes(typeUUID);
    CFMutableArrayRef result = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    if (result == nullptr)
        return nullptr;
    for (const TypeEntry& t : types()) {
        if (!sameBytes(t.type, wanted))
            continue;
        CFUUIDRef factory = CFUUIDCreateFromUUIDBytes(nullptr, t.factory);
        if (factory == nullptr) {
            CFRelease(result);
            return nullptr;
        }
        if (!CFArrayContainsValue(result, CFRangeMake(0, CFArrayGetCount(result)), factory))
            CFArrayAppendValue(result, factory);
        CFRelease(factory);
    }
    return result;
}

/* Calls the factory function registered for factoryUUID, which must serve typeUUID; NULL when
 * the factory or type is unknown, the executable does not load or the function is missing. */
void* CFPlugInInstanceCreate(CFAllocatorRef alloc, CFUUIDRef factoryUUID, CFUUIDRef typeUUID)
{
    if (CFGetTypeID(factoryUUID) != CFUUIDGetTypeID() || CFGetTypeID(typeUUID) != CFUUIDGetTypeID())
        return nullptr;
    CFUUIDBytes factoryBytes = CFUUIDGetUUIDBytes(factoryUUID);
    CFUUIDBytes typeBytes = CFUUIDGetUUIDBytes(typeUUID);
    const FactoryEntry* factory = findFactory(factoryBytes);
    if (factory == nullptr)
        return nullptr;
    bool servesType = false;
    for (const TypeEntry& t : types())
        if (sameBytes(t.type, typeBytes) && sameBytes(t.factory, factoryBytes))
            servesType = true;
    if (!servesType)
        return nullptr;

    __CFBundle* bundle = factory->bundle;
    CFStringRef name = cfStringCreateUTF8(factory->functionName);
    if (name == nullptr)
        return nullptr;
    void* symbol = CFBundleGetFunctionPointerForName(bundle, name);
    CFRelease(name);
    if (symbol == nullptr)
        return nullptr;
    typedef void* (*FactoryFunction)(CFAllocatorRef, CFUUIDRef);
    FactoryFunction function = reinterpret_cast<FactoryFunction>(symbol);
    return function(alloc, typeUUID);
}

/* Counts one more instance of the factory; while any is counted its bundle's code stays mapped.
 * (The bundle is not retained: an instance's Release runs this file's Remove from inside the
 * plug-in's code, which must not be unloaded under it.) */
void CFPlugInAddInstanceForFactory(CFUUIDRef factoryID)
{
    if (CFGetTypeID(factoryID) != CFUUIDGetTypeID())
        return;
    CFUUIDBytes bytes = CFUUIDGetUUIDBytes(factoryID);
    ++instanceCounts()[bytesKey(bytes)];
    const FactoryEntry* factory = findFactory(bytes);
    if (factory)
        ++factory->bundle->liveInstances;
}

/* Counts one instance of the factory less; ignored when none is counted. */
void CFPlugInRemoveInstanceForFactory(CFUUIDRef factoryID)
{
    if (CFGetTypeID(factoryID) != CFUUIDGetTypeID())
        return;
    CFUUIDBytes bytes = CFUUIDGetUUIDBytes(factoryID);
    auto count = instanceCounts().find(bytesKey(bytes));
    if (count == instanceCounts().end() || count->second <= 0)
        return;
    if (--count->second == 0)
        instanceCounts().erase(count);
    const FactoryEntry* factory = findFactory(bytes);
    if (factory && factory->bundle->liveInstances > 0)
        --factory->bundle->liveInstances;
}

/* Instances registered for a factory (by UUID bytes). */
long cfPlugInInstanceCount(CFUUIDRef factoryID)
{
    if (CFGetTypeID(factoryID) != CFUUIDGetTypeID())
        return 0;
    auto count = instanceCounts().find(bytesKey(CFUUIDGetUUIDBytes(factoryID)));
    return count == instanceCounts().end() ? 0 : count->second;
}
