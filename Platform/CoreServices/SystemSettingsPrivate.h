/* The system settings that Gestalt and the Script Manager answer from, shared
 * with the driving surface that changes them. */
#ifndef PLATFORM_CORESERVICES_SYSTEMSETTINGSPRIVATE_H
#define PLATFORM_CORESERVICES_SYSTEMSETTINGSPRIVATE_H

#include <CoreServices/CoreServices.h>

/* Packed system version reported for 'sysv' (10.4.8 until changed). */
void SystemSettingsSetVersion(SInt32 packedVersion);
SInt32 SystemSettingsGetVersion(void);

/* Region code reported for smRegionCode (verUS until changed). */
void SystemSettingsSetRegion(long regionCode);
long SystemSettingsGetRegion(void);

#endif
