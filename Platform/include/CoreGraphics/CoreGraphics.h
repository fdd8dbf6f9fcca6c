/* CoreGraphics: data providers on files and PNG images. */
#ifndef PLATFORM_COREGRAPHICS_H
#define PLATFORM_COREGRAPHICS_H

#include <CoreFoundation/CoreFoundation.h>
#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef double CGFloat;
typedef struct CGDataProvider* CGDataProviderRef;
typedef struct CGImage* CGImageRef;

typedef enum {
    kCGRenderingIntentDefault = 0,
    kCGRenderingIntentAbsoluteColorimetric,
    kCGRenderingIntentRelativeColorimetric,
    kCGRenderingIntentPerceptual,
    kCGRenderingIntentSaturation
} CGColorRenderingIntent;

/* A provider that reads the file at url when the data is first needed; NULL
 * for a URL that is not a readable file. */
CGDataProviderRef CGDataProviderCreateWithURL(CFURLRef url);
CGDataProviderRef CGDataProviderCreateWithCFData(CFDataRef data);
void CGDataProviderRelease(CGDataProviderRef provider);
/* Decodes a PNG (libpng); NULL for a file that is not a PNG, is truncated, has
 * a bad checksum, or declares more than 16384 pixels on a side. */
CGImageRef CGImageCreateWithPNGDataProvider(CGDataProviderRef source, const CGFloat* decode, bool shouldInterpolate,
                                            CGColorRenderingIntent intent);
void CGImageRelease(CGImageRef image);
CGImageRef CGImageRetain(CGImageRef image);
size_t CGImageGetWidth(CGImageRef image);
size_t CGImageGetHeight(CGImageRef image);

#ifdef __cplusplus
}
#endif

#endif
