/* Umbrella of the desktop frameworks the pane uses. */
#ifndef PLATFORM_CARBON_H
#define PLATFORM_CARBON_H

#include <ApplicationServices/ApplicationServices.h>
#include <CoreFoundation/CFPlugInCOM.h>
#include <CoreFoundation/CoreFoundation.h>
#include <CoreServices/CoreServices.h>
#include <HIToolbox/HIToolbox.h>

#endif
