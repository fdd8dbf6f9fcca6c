/* CoreGraphics internals: data providers and decoded images. */
#ifndef PLATFORM_CGPRIVATE_H
#define PLATFORM_CGPRIVATE_H

#include <CoreGraphics/CoreGraphics.h>

#include "CoreFoundation/CFPrivate.h"

#include <string>
#include <vector>

struct CGDataProvider final : CFObject {
    CGDataProvider();
    ~CGDataProvider() override;

    std::string path; /* file to read on first use, when not from data */
    CFDataRef data;   /* retained; NULL until read for a file provider */
};

struct CGImage final : CFObject {
    CGImage();

    size_t width;
    size_t height;
    std::vector<UInt8> rgba; /* width * height * 4 bytes, rows top to bottom */
};

/* True when ref is a data provider or an image respectively. */
bool cgIsDataProvider(CFTypeRef ref);
bool cgIsImage(CFTypeRef ref);
/* The provider's bytes, reading its file on first use; NULL when unreadable. */
CFDataRef cgDataProviderCopyData(CGDataProviderRef provider);

/* Largest side of an image that is decoded, and the most bytes its RGBA
 * pixels may take (2048 x 2048); both are checked against the declared size
 * before anything is allocated. */
enum { kCGMaxImageSide = 16384 };
static const size_t kCGMaxImageBytes = 16u * 1024 * 1024;

#endif
