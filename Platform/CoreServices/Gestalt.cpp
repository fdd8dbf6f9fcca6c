// Gestalt and the Script Manager's variables, answered from the process-wide
// system settings that the driving surface can change.
#include "CoreServices/SystemSettingsPrivate.h"

#include <atomic>

namespace
{

constexpr SInt32 kDefaultSystemVersion = 0x1048; // 10.4.8
std::atomic<SInt32> systemVersion{kDefaultSystemVersion};
std::atomic<long> regionCode{verUS};

} // namespace

// Stores the packed version that Gestalt('sysv') reports from now on.
void SystemSettingsSetVersion(SInt32 packedVersion)
{
    systemVersion.store(packedVersion);
}

// Answers the packed version currently reported.
SInt32 SystemSettingsGetVersion(void)
{
    return systemVersion.load();
}

// Stores the region code that GetScriptManagerVariable(smRegionCode) reports.
void SystemSettingsSetRegion(long region)
{
    regionCode.store(region);
}

// Answers the region code currently reported.
long SystemSettingsGetRegion(void)
{
    return regionCode.load();
}

// Answers the value of a Gestalt selector: noErr for 'sysv', paramErr for a
// NULL response, gestaltUndefSelectorErr (response untouched) otherwise.
OSErr Gestalt(OSType selector, SInt32* response)
{
    if (response == nullptr)
        return paramErr;
    if (selector != gestaltSystemVersion)
        return gestaltUndefSelectorErr;
    *response = SystemSettingsGetVersion();
    return noErr;
}

// Answers a Script Manager variable; only the region code is kept, any other
// selector reads as 0.
long GetScriptManagerVariable(short selector)
{
    if (selector != smRegionCode)
        return 0;
    return SystemSettingsGetRegion();
}
