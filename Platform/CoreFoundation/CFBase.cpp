/* Counted objects: type registry, retain counts, equality, hashing, the live
 * object count and the allocators. */
#include "CoreFoundation/CFPrivate.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>

struct __CFAllocator {
    const char* name;
};

static const __CFAllocator systemAllocator = {"system"};
static const __CFAllocator nullAllocator = {"null"};

const CFAllocatorRef kCFAllocatorDefault = nullptr;
const CFAllocatorRef kCFAllocatorSystemDefault = &systemAllocator;
const CFAllocatorRef kCFAllocatorNull = &nullAllocator;

static long liveObjects = 0;
static long allocationsBeforeFailure = -1;

/* The registered type names, index = type ID - 1. Types register from
 * static initialisers, before main can catch anything: the registry holds
 * the callers' literals in a fixed table and allocates nothing. */
static const char* typeNames[128];
static CFTypeID typeCount = 0;

/* Guards the type registry. */
static std::mutex& typeMutex()
{
    static std::mutex m;
    return m;
}

/* Registers a new object type and answers its ID (never 0). name must live
 * as long as the program (a string literal). */
CFTypeID cfRegisterType(const char* name)
{
    std::lock_guard<std::mutex> lock(typeMutex());
    if (typeCount == sizeof typeNames / sizeof typeNames[0]) {
        std::fprintf(stderr, "platform: more than %zu object types registered\n",
                     sizeof typeNames / sizeof typeNames[0]);
        std::abort();
    }
    typeNames[typeCount++] = name ? name : "";
    return typeCount;
}

/* Name given at registration, or NULL for an unknown ID. */
const char* cfTypeName(CFTypeID typeID)
{
    std::lock_guard<std::mutex> lock(typeMutex());
    if (typeID == 0 || typeID > typeCount)
        return nullptr;
    return typeNames[typeID - 1];
}

/* Starts the object with one reference and counts it as live. */
CFObject::CFObject(CFTypeID type) : typeID(type), retainCount(1), immortal(false)
{
    ++liveObjects;
}

/* Uncounts the object unless it was a constant. */
CFObject::~CFObject()
{
    if (!immortal)
        --liveObjects;
}

/* Identity comparison, the default for objects without a value. */
bool CFObject::equals(const CFObject* other) const
{
    return this == other;
}

/* Address hash, consistent with identity comparison. */
CFHashCode CFObject::hash() const
{
    return (CFHashCode)(uintptr_t)this;
}

/* A short tag naming the type and address. */
std::string CFObject::describe() const
{
    char buffer[96];
    const char* name = cfTypeName(typeID);
    snprintf(buffer, sizeof buffer, "<%s %p>", name ? name : "CFType", (const void*)this);
    return buffer;
}

/* Makes obj a constant: never freed, retain/release ignored, not counted. */
void cfMakeImmortal(CFObject* obj)
{
    if (obj == nullptr || obj->immortal)
        return;
    obj->immortal = true;
    --liveObjects;
}

/* Objects created and not yet destroyed, constants excluded. */
long cfLiveObjectCount()
{
    return liveObjects;
}

/* True when the test hook says the next object creation must fail. */
bool cfAllocationShouldFail()
{
    if (allocationsBeforeFailure < 0)
        return false;
    if (allocationsBeforeFailure == 0)
        return true;
    --allocationsBeforeFailure;
    return false;
}

/* Test hook: after n more successful creations every creation fails; n < 0 turns it off. */
void cfFailAllocationsAfter(long n)
{
    allocationsBeforeFailure = n < 0 ? -1 : n;
}

/* The default allocator (allocators are accepted everywhere and ignored). */
CFAllocatorRef CFAllocatorGetDefault(void)
{
    return kCFAllocatorSystemDefault;
}

/* Adds a reference; answers cf. NULL and constants are left alone. */
CFTypeRef CFRetain(CFTypeRef cf)
{
    CFObject* obj = cfObject(cf);
    if (obj == nullptr || obj->immortal)
        return cf;
    ++obj->retainCount;
    return cf;
}

/* Drops a reference and destroys the object at zero. NULL and constants are ignored. */
void CFRelease(CFTypeRef cf)
{
    CFObject* obj = cfObject(cf);
    if (obj == nullptr || obj->immortal)
        return;
    if (--obj->retainCount <= 0)
        delete obj;
}

/* Current reference count; 0 for NULL, LONG_MAX for a constant. */
CFIndex CFGetRetainCount(CFTypeRef cf)
{
    CFObject* obj = cfObject(cf);
    if (obj == nullptr)
        return 0;
    return obj->immortal ? LONG_MAX : obj->retainCount;
}

/* Type ID of the object; 0 for NULL. */
CFTypeID CFGetTypeID(CFTypeRef cf)
{
    CFObject* obj = cfObject(cf);
    return obj ? obj->typeID : 0;
}

/* True when both are the same object or of one type with equal values. */
Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2)
{
    if (cf1 == cf2)
        return true;
    CFObject* a = cfObject(cf1);
    CFObject* b = cfObject(cf2);
    if (a == nullptr || b == nullptr)
        return false;
    if (a->typeID != b->typeID)
        return false;
    return a->equals(b);
}

/* Hash consistent with CFEqual; 0 for NULL. */
CFHashCode CFHash(CFTypeRef cf)
{
    CFObject* obj = cfObject(cf);
    return obj ? obj->hash() : 0;
}

/* Description of any object as used by %@; "(null)" for NULL. */
std::string cfDescribe(CFTypeRef ref)
{
    CFObject* obj = cfObject(ref);
    return obj ? obj->describe() : "(null)";
}
