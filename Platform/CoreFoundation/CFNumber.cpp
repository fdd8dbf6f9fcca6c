/* Numbers and booleans: integer or floating values with lossless-conversion checks. */
#include "CoreFoundation/CFPrivate.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

/* Type ID of numbers, registered on first use. */
CFTypeID CFNumberGetTypeID(void)
{
    static const CFTypeID id = cfRegisterType("CFNumber");
    return id;
}

/* Type ID of booleans, registered on first use. */
CFTypeID CFBooleanGetTypeID(void)
{
    static const CFTypeID id = cfRegisterType("CFBoolean");
    return id;
}

/* The storage type a number type maps to: the fixed-size integer or float type. */
static CFNumberType canonicalType(CFNumberType t)
{
    switch (t) {
    case kCFNumberSInt8Type:
    case kCFNumberCharType:
        return kCFNumberSInt8Type;
    case kCFNumberSInt16Type:
    case kCFNumberShortType:
        return kCFNumberSInt16Type;
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
        return kCFNumberSInt32Type;
    case kCFNumberSInt64Type:
    case kCFNumberLongLongType:
        return kCFNumberSInt64Type;
    case kCFNumberLongType:
    case kCFNumberCFIndexType:
    case kCFNumberNSIntegerType:
        return sizeof(long) == 8 ? kCFNumberSInt64Type : kCFNumberSInt32Type;
    case kCFNumberFloat32Type:
    case kCFNumberFloatType:
        return kCFNumberFloat32Type;
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
    case kCFNumberCGFloatType:
        return kCFNumberFloat64Type;
    default:
        return (CFNumberType)0;
    }
}

struct __CFNumber final : CFObject {
    __CFNumber() : CFObject(CFNumberGetTypeID()), type(kCFNumberSInt32Type), isFloat(false), i(0), d(0) {}

    /* Numbers are equal when their values are, whatever their types. */
    bool equals(const CFObject* other) const override
    {
        const __CFNumber* o = static_cast<const __CFNumber*>(other);
        if (!isFloat && !o->isFloat)
            return i == o->i;
        if (isFloat && o->isFloat)
            return d == o->d || (std::isnan(d) && std::isnan(o->d));
        const __CFNumber* fl = isFloat ? this : o;
        const __CFNumber* in = isFloat ? o : this;
        double f = fl->d;
        if (!std::isfinite(f) || f != std::floor(f) || f < -9223372036854775808.0 || f >= 9223372036854775808.0)
            return false;
        return (SInt64)f == in->i;
    }

    /* Integral values hash as their integer so that 2 and 2.0 agree. */
    CFHashCode hash() const override
    {
        if (!isFloat)
            return (CFHashCode)i;
        if (std::isfinite(d) && d == std::floor(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
            return (CFHashCode)(SInt64)d;
        UInt64 bits;
        memcpy(&bits, &d, sizeof bits);
        return (CFHashCode)bits;
    }

    /* The value as text: "42" or "0.5". */
    std::string describe() const override
    {
        char buffer[64];
        if (isFloat)
            snprintf(buffer, sizeof buffer, "%.17g", d);
        else
            snprintf(buffer, sizeof buffer, "%lld", (long long)i);
        return buffer;
    }

    CFNumberType type; /* canonical */
    bool isFloat;
    SInt64 i;
    double d;
};

struct __CFBoolean final : CFObject {
    explicit __CFBoolean(bool v) : CFObject(CFBooleanGetTypeID()), value(v)
    {
        cfMakeImmortal(this);
    }
    std::string describe() const override
    {
        return value ? "true" : "false";
    }
    bool value;
};

static __CFBoolean trueValue(true);
static __CFBoolean falseValue(false);
const CFBooleanRef kCFBooleanTrue = &trueValue;
const CFBooleanRef kCFBooleanFalse = &falseValue;

/* The number behind ref, or NULL. */
static __CFNumber* asNumber(CFTypeRef ref)
{
    return cfCast<__CFNumber>(ref, CFNumberGetTypeID());
}

/* New number holding *valuePtr read as theType; NULL for an unknown type or NULL pointer. */
CFNumberRef CFNumberCreate(CFAllocatorRef alloc, CFNumberType theType, const void* valuePtr)
{
    (void)alloc;
    CFNumberType canon = canonicalType(theType);
    if (valuePtr == nullptr || canon == 0)
        return nullptr;
    __CFNumber* n = cfNew<__CFNumber>();
    if (n == nullptr)
        return nullptr;
    n->type = canon;
    switch (canon) {
    case kCFNumberSInt8Type:
        n->i = *static_cast<const SInt8*>(valuePtr);
        break;
    case kCFNumberSInt16Type:
        n->i = *static_cast<const SInt16*>(valuePtr);
        break;
    case kCFNumberSInt32Type:
        n->i = *static_cast<const SInt32*>(valuePtr);
        break;
    case kCFNumberSInt64Type:
        n->i = *static_cast<const SInt64*>(valuePtr);
        break;
    case kCFNumberFloat32Type:
        n->isFloat = true;
        n->d = *static_cast<const Float32*>(valuePtr);
        break;
    default:
        n->isFloat = true;
        n->d = *static_cast<const Float64*>(valuePtr);
        break;
    }
    return n;
}

/* The fixed-size type the number is stored as; 0 for a non-number. */
CFNumberType CFNumberGetType(CFNumberRef number)
{
    __CFNumber* n = asNumber(number);
    return n ? n->type : (CFNumberType)0;
}

/* True when the number holds a floating value. */
Boolean CFNumberIsFloatType(CFNumberRef number)
{
    __CFNumber* n = asNumber(number);
    return n && n->isFloat;
}

/* Stores an integer value into an integer type of the given range; false when it does not fit (clamped). */
template <class T> static bool storeInteger(SInt64 v, void* out)
{
    T r;
    bool exact = true;
    if (v < (SInt64)std::numeric_limits<T>::min()) {
        r = std::numeric_limits<T>::min();
        exact = false;
    } else if (v > (SInt64)std::numeric_limits<T>::max()) {
        r = std::numeric_limits<T>::max();
        exact = false;
    } else {
        r = (T)v;
    }
    memcpy(out, &r, sizeof r);
    return exact;
}

/* Writes the value converted to theType into *valuePtr; false when the conversion lost information. */
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr)
{
    __CFNumber* n = asNumber(number);
    CFNumberType canon = canonicalType(theType);
    if (n == nullptr || valuePtr == nullptr || canon == 0)
        return false;

    if (canon == kCFNumberFloat32Type || canon == kCFNumberFloat64Type) {
        double v = n->isFloat ? n->d : (double)n->i;
        bool exact = n->isFloat ? true : ((double)v >= 9223372036854775808.0 ? false : (SInt64)v == n->i);
        if (canon == kCFNumberFloat32Type) {
            Float32 f = (Float32)v;
            memcpy(valuePtr, &f, sizeof f);
            return exact && ((double)f == v || std::isnan(v));
        }
        memcpy(valuePtr, &v, sizeof v);
        return exact;
    }

    /* To an integer type: floats are truncated toward zero, exact only when integral and in range. */
    SInt64 v;
    bool exact = true;
    if (n->isFloat) {
        double d = n->d;
        if (std::isnan(d)) {
            v = 0;
            exact = false;
        } else if (d <= -9223372036854775808.0) {
            v = std::numeric_limits<SInt64>::min();
            exact = d == -9223372036854775808.0;
        } else if (d >= 9223372036854775808.0) {
            v = std::numeric_limits<SInt64>::max();
            exact = false;
        } else {
            v = (SInt64)d;
            exact = (double)v == d;
        }
    } else {
        v = n->i;
    }
    bool fits;
    switch (canon) {
    case kCFNumberSInt8Type:
        fits = storeInteger<SInt8>(v, valuePtr);
        break;
    case kCFNumberSInt16Type:
        fits = storeInteger<SInt16>(v, valuePtr);
        break;
    case kCFNumberSInt32Type:
        fits = storeInteger<SInt32>(v, valuePtr);
        break;
    default:
        fits = storeInteger<SInt64>(v, valuePtr);
        break;
    }
    return exact && fits;
}

/* Value of a boolean; false for a non-boolean. */
Boolean CFBooleanGetValue(CFBooleanRef boolean)
{
    __CFBoolean* b = cfCast<__CFBoolean>(boolean, CFBooleanGetTypeID());
    return b && b->value;
}
