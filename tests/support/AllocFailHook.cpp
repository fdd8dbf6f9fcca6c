// Allocation hook linked into a test-only build of the bundle with
// -Wl,--wrap=malloc: the bundle's own malloc calls can be made to fail.
#include <stddef.h>

extern "C" void* __real_malloc(size_t size);

// Calls to let through before one fails; -1 never fails.
static long allocationsBeforeFailure = -1;

// Makes the bundle's malloc call after `allowed` successful ones fail once;
// -1 disarms.
extern "C" __attribute__((visibility("default"))) void PaneAllocFailArm(long allowed)
{
    allocationsBeforeFailure = allowed;
}

// The bundle's malloc: fails once when armed, else the real one.
extern "C" void* __wrap_malloc(size_t size)
{
    if (allocationsBeforeFailure == 0) {
        allocationsBeforeFailure = -1;
        return NULL;
    }
    if (allocationsBeforeFailure > 0)
        allocationsBeforeFailure--;
    return __real_malloc(size);
}
