/* Data objects: immutable and mutable byte buffers. */
#include "CoreFoundation/CFPrivate.h"

#include <cstring>

/* Type ID of data objects, registered on first use. */
CFTypeID CFDataGetTypeID(void)
{
    static const CFTypeID id = cfRegisterType("CFData");
    return id;
}

struct __CFData final : CFObject {
    explicit __CFData(bool mutableData) : CFObject(CFDataGetTypeID()), isMutable(mutableData) {}

    /* Data objects are equal when their bytes are. */
    bool equals(const CFObject* other) const override
    {
        return bytes == static_cast<const __CFData*>(other)->bytes;
    }

    /* FNV-1a over the bytes. */
    CFHashCode hash() const override
    {
        UInt64 h = 1469598103934665603ULL;
        for (UInt8 b : bytes)
            h = (h ^ b) * 1099511628211ULL;
        return (CFHashCode)h;
    }

    bool isMutable;
    std::vector<UInt8> bytes;
};

/* The data object behind ref, or NULL. */
static __CFData* asData(CFTypeRef ref)
{
    return cfCast<__CFData>(ref, CFDataGetTypeID());
}

/* New immutable data holding a copy of length bytes; NULL for bad arguments. */
CFDataRef CFDataCreate(CFAllocatorRef alloc, const UInt8* bytes, CFIndex length)
{
    (void)alloc;
    if (length < 0 || (bytes == nullptr && length > 0))
        return nullptr;
    __CFData* d = cfNew<__CFData>(false);
    if (d == nullptr)
        return nullptr;
    try {
        d->bytes.assign(bytes, bytes + length);
    } catch (...) {
        CFRelease(d);
        return nullptr;
    }
    return d;
}

/* New empty mutable data (capacity is a hint). */
CFMutableDataRef CFDataCreateMutable(CFAllocatorRef alloc, CFIndex capacity)
{
    (void)alloc;
    if (capacity < 0)
        return nullptr;
    return cfNew<__CFData>(true);
}

/* Number of bytes; 0 for a non-data object. */
CFIndex CFDataGetLength(CFDataRef theData)
{
    __CFData* d = asData(theData);
    return d ? (CFIndex)d->bytes.size() : 0;
}

/* The bytes (borrowed; valid until the data changes), or NULL. */
const UInt8* CFDataGetBytePtr(CFDataRef theData)
{
    __CFData* d = asData(theData);
    if (d == nullptr)
        return nullptr;
    return d->bytes.data();
}

/* Appends length bytes to mutable data. */
void CFDataAppendBytes(CFMutableDataRef theData, const UInt8* bytes, CFIndex length)
{
    __CFData* d = asData(theData);
    if (d == nullptr || !d->isMutable || length <= 0 || bytes == nullptr)
        return;
    try {
        d->bytes.insert(d->bytes.end(), bytes, bytes + length);
    } catch (...) {
    }
}
