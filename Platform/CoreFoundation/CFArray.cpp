/* Arrays: ordered values, retained through callbacks or held as plain pointers. */
#include "CoreFoundation/CFPrivate.h"

/* Retain callback of kCFTypeArrayCallBacks. */
static const void* typeRetain(CFAllocatorRef, const void* value)
{
    return CFRetain(value);
}

/* Release callback of kCFTypeArrayCallBacks. */
static void typeRelease(CFAllocatorRef, const void* value)
{
    CFRelease(value);
}

/* Description callback of kCFTypeArrayCallBacks. */
static CFStringRef typeDescription(const void* value)
{
    return cfStringCreateUTF8(cfDescribe(value));
}

/* Equality callback of kCFTypeArrayCallBacks. */
static Boolean typeEqual(const void* a, const void* b)
{
    return CFEqual(a, b);
}

const CFArrayCallBacks kCFTypeArrayCallBacks = {0, typeRetain, typeRelease, typeDescription, typeEqual};

/* Type ID of arrays, registered on first use. */
CFTypeID CFArrayGetTypeID(void)
{
    static const CFTypeID id = cfRegisterType("CFArray");
    return id;
}

struct __CFArray final : CFObject {
    __CFArray(const CFArrayCallBacks* cb, bool mutableArray)
        : CFObject(CFArrayGetTypeID()), callBacks(), isMutable(mutableArray)
    {
        if (cb)
            callBacks = *cb;
    }

    /* Releases every value through the callbacks. */
    ~__CFArray() override
    {
        for (const void* v : values)
            releaseValue(v);
    }

    /* Takes a reference on value as the callbacks say. */
    const void* retainValue(const void* v) const
    {
        return callBacks.retain ? callBacks.retain(nullptr, v) : v;
    }

    /* Drops a reference on value as the callbacks say. */
    void releaseValue(const void* v) const
    {
        if (callBacks.release)
            callBacks.release(nullptr, v);
    }

    /* Equality of two values: the equal callback, else identity. */
    bool valuesEqual(const void* a, const void* b) const
    {
        if (a == b)
            return true;
        return callBacks.equal ? callBacks.equal(a, b) : false;
    }

    /* Arrays are equal when they hold equal values in the same order. */
    bool equals(const CFObject* other) const override
    {
        const __CFArray* o = static_cast<const __CFArray*>(other);
        if (o->values.size() != values.size())
            return false;
        for (size_t i = 0; i < values.size(); ++i)
            if (!valuesEqual(values[i], o->values[i]))
                return false;
        return true;
    }

    /* Hash of the count, consistent with equals(). */
    CFHashCode hash() const override
    {
        return (CFHashCode)values.size();
    }

    /* "( a, b, c )" with each value's description when values are objects. */
    std::string describe() const override
    {
        if (callBacks.retain != typeRetain)
            return CFObject::describe();
        std::string out = "(";
        for (size_t i = 0; i < values.size(); ++i) {
            out += i ? ", " : " ";
            out += cfDescribe(values[i]);
        }
        out += values.empty() ? ")" : " )";
        return out;
    }

    CFArrayCallBacks callBacks;
    bool isMutable;
    std::vector<const void*> values;
};

/* The array behind ref, or NULL. */
static __CFArray* asArray(CFTypeRef ref)
{
    return cfCast<__CFArray>(ref, CFArrayGetTypeID());
}

/* The array behind ref when it is mutable, else NULL. */
static __CFArray* asMutableArray(CFTypeRef ref)
{
    __CFArray* a = asArray(ref);
    return (a && a->isMutable) ? a : nullptr;
}

/* New immutable array of numValues values; NULL for bad arguments or when allocation fails. */
CFArrayRef CFArrayCreate(CFAllocatorRef alloc, const void** values, CFIndex numValues,
                         const CFArrayCallBacks* callBacks)
{
    (void)alloc;
    if (numValues < 0 || (values == nullptr && numValues > 0))
        return nullptr;
    __CFArray* a = cfNew<__CFArray>(callBacks, false);
    if (a == nullptr)
        return nullptr;
    a->values.reserve((size_t)numValues);
    for (CFIndex i = 0; i < numValues; ++i)
        a->values.push_back(a->retainValue(values[i]));
    return a;
}

/* New empty mutable array. */
CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef alloc, CFIndex capacity, const CFArrayCallBacks* callBacks)
{
    (void)alloc;
    if (capacity < 0)
        return nullptr;
    return cfNew<__CFArray>(callBacks, true);
}

/* New immutable array with the values and callbacks of theArray. */
CFArrayRef CFArrayCreateCopy(CFAllocatorRef alloc, CFArrayRef theArray)
{
    (void)alloc;
    __CFArray* src = asArray(theArray);
    if (src == nullptr)
        return nullptr;
    __CFArray* a = cfNew<__CFArray>(&src->callBacks, false);
    if (a == nullptr)
        return nullptr;
    for (const void* v : src->values)
        a->values.push_back(a->retainValue(v));
    return a;
}

/* Number of values; 0 for a non-array. */
CFIndex CFArrayGetCount(CFArrayRef theArray)
{
    __CFArray* a = asArray(theArray);
    return a ? (CFIndex)a->values.size() : 0;
}

/* Value at idx (borrowed); NULL when out of range. */
const void* CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx)
{
    __CFArray* a = asArray(theArray);
    if (a == nullptr || idx < 0 || (size_t)idx >= a->values.size())
        return nullptr;
    return a->values[(size_t)idx];
}

/* Adds value at the end. */
void CFArrayAppendValue(CFMutableArrayRef theArray, const void* value)
{
    __CFArray* a = asMutableArray(theArray);
    if (a == nullptr)
        return;
    a->values.push_back(a->retainValue(value));
}

/* Inserts value before idx (idx == count appends); ignored when out of range. */
void CFArrayInsertValueAtIndex(CFMutableArrayRef theArray, CFIndex idx, const void* value)
{
    __CFArray* a = asMutableArray(theArray);
    if (a == nullptr || idx < 0 || (size_t)idx > a->values.size())
        return;
    a->values.insert(a->values.begin() + idx, a->retainValue(value));
}

/* Replaces the value at idx (idx == count appends); ignored when out of range. */
void CFArraySetValueAtIndex(CFMutableArrayRef theArray, CFIndex idx, const void* value)
{
    __CFArray* a = asMutableArray(theArray);
    if (a == nullptr || idx < 0 || (size_t)idx > a->values.size())
        return;
    const void* retained = a->retainValue(value);
    if ((size_t)idx == a->values.size()) {
        a->values.push_back(retained);
        return;
    }
    const void* old = a->values[(size_t)idx];
    a->values[(size_t)idx] = retained;
    a->releaseValue(old);
}

/* Removes the value at idx; ignored when out of range. */
void CFArrayRemoveValueAtIndex(CFMutableArrayRef theArray, CFIndex idx)
{
    __CFArray* a = asMutableArray(theArray);
    if (a == nullptr || idx < 0 || (size_t)idx >= a->values.size())
        return;
    const void* old = a->values[(size_t)idx];
    a->values.erase(a->values.begin() + idx);
    a->releaseValue(old);
}

/* Removes every value. */
void CFArrayRemoveAllValues(CFMutableArrayRef theArray)
{
    __CFArray* a = asMutableArray(theArray);
    if (a == nullptr)
        return;
    std::vector<const void*> old;
    old.swap(a->values);
    for (const void* v : old)
        a->releaseValue(v);
}

/* Copies the values of range into values (borrowed), NULL for each position
 * the array does not hold; nothing when values is NULL or the length negative. */
void CFArrayGetValues(CFArrayRef theArray, CFRange range, const void** values)
{
    if (values == nullptr || range.length < 0)
        return;
    __CFArray* a = asArray(theArray);
    for (CFIndex i = 0; i < range.length; ++i) {
        CFIndex at = range.location + i;
        values[i] = (a != nullptr && at >= 0 && (size_t)at < a->values.size()) ? a->values[(size_t)at] : nullptr;
    }
}

/* True when a value equal to value lies within range. */
Boolean CFArrayContainsValue(CFArrayRef theArray, CFRange range, const void* value)
{
    __CFArray* a = asArray(theArray);
    if (a == nullptr || range.location < 0 || range.length < 0)
        return false;
    size_t end = (size_t)range.location + (size_t)range.length;
    if (end > a->values.size())
        return false;
    for (size_t i = (size_t)range.location; i < end; ++i)
        if (a->valuesEqual(a->values[i], value))
            return true;
    return false;
}
