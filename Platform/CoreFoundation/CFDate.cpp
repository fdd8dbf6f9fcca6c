/* Dates: absolute times in seconds since 2001-01-01 00:00:00 UTC. */
#include "CoreFoundation/CFPrivate.h"

#include <cstdio>

/* Type ID of dates, registered on first use. */
CFTypeID CFDateGetTypeID(void)
{
    static const CFTypeID id = cfRegisterType("CFDate");
    return id;
}

struct __CFDate final : CFObject {
    explicit __CFDate(CFAbsoluteTime t) : CFObject(CFDateGetTypeID()), at(t) {}

    /* Dates are equal when they name the same instant. */
    bool equals(const CFObject* other) const override
    {
        return at == static_cast<const __CFDate*>(other)->at;
    }

    /* Hash of the whole seconds. */
    CFHashCode hash() const override
    {
        return (CFHashCode)(SInt64)at;
    }

    /* The absolute time as text. */
    std::string describe() const override
    {
        char buffer[64];
        snprintf(buffer, sizeof buffer, "%.3f", at);
        return buffer;
    }

    CFAbsoluteTime at;
};

/* New date for the absolute time at. */
CFDateRef CFDateCreate(CFAllocatorRef alloc, CFAbsoluteTime at)
{
    (void)alloc;
    return cfNew<__CFDate>(at);
}

/* Absolute time of a date; 0 for a non-date. */
CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef theDate)
{
    __CFDate* d = cfCast<__CFDate>(theDate, CFDateGetTypeID());
    return d ? d->at : 0;
}
