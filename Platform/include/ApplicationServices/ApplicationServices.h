/* Umbrella: CoreGraphics, Icon Services and the Printing Manager. */
#ifndef PLATFORM_APPLICATIONSERVICES_H
#define PLATFORM_APPLICATIONSERVICES_H

#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>
#include <CoreServices/CoreServices.h>
#include <PrintCore/PrintCore.h>

#endif
