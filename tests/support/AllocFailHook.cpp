// Allocation hook linked into a test-only build of the bundle with
// -Wl,--wrap=malloc and -Wl,--wrap=calloc: the bundle's own allocations can
// be made to fail (the optimiser may turn malloc + memset into calloc).
#include <stddef.h>

extern "C" void* __real_malloc(size_t size);
extern "C" void* __real_calloc(size_t count, size_t size);

// Calls to let through before one fails; -1 never fails.
static long allocationsBeforeFailure = -1;

// Makes the bundle's malloc call after `allowed` successful ones fail once;
// -1 disarms.
extern "C" __attribute__((visibility("default"))) void PaneAllocFailArm(long allowed)
{
    allocationsBeforeFailure = allowed;
}

// Answers whether the armed failure is due now, counting this allocation.
static bool FailThisAllocation()
{
    if (allocationsBeforeFailure == 0) {
        allocationsBeforeFailure = -1;
        return true;
    }
    if (allocationsBeforeFailure > 0)
        allocationsBeforeFailure--;
    return false;
}

// The bundle's malloc: fails once when armed, else the real one.
extern "C" void* __wrap_malloc(size_t size)
{
    return FailThisAllocation() ? NULL : __real_malloc(size);
}

// The bundle's calloc, counted with malloc.
extern "C" void* __wrap_calloc(size_t count, size_t size)
{
    return FailThisAllocation() ? NULL : __real_calloc(count, size);
}
