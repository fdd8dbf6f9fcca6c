/* Umbrella of the desktop frameworks the pane uses. */
#ifndef PLATFORM_CARBON_H
#define PLATFORM_CARBON_H

#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/CFPlugInCOM.h>
#include <CoreServices/CoreServices.h>
#include <ApplicationServices/ApplicationServices.h>
#include <HIToolbox/HIToolbox.h>

#endif
