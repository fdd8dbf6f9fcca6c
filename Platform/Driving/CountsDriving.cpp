/* Driving surface: the counts that leak checks read. */
#include "PlatformDriving/PlatformDriving.h"

#include "CoreFoundation/CFBundlePrivate.h"

/* Live CF objects of every kind (constants excluded). */
long PDGetLiveObjectCount(void)
{
    return cfLiveObjectCount();
}

/* Test hook: after n more object creations every creation fails; n < 0 turns it off. */
void PDFailAllocationsAfter(long n)
{
    cfFailAllocationsAfter(n);
}

/* Instances registered with CFPlugInAddInstanceForFactory for this factory. */
long PDGetPlugInInstanceCount(CFUUIDRef factoryID)
{
    return cfPlugInInstanceCount(factoryID);
}
