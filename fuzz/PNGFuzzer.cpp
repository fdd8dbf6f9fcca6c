// The PNG loader, from data as the bundle's logo is read: an image it makes
// has the size its header declares, within the loader's limit.
#include "FuzzSupport.h"

#include "CoreGraphics/CGPrivate.h"

#include <ApplicationServices/ApplicationServices.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    LiveObjectsBalance balance;
    CFDataRef data = CFDataCreate(kCFAllocatorDefault, bytes, static_cast<CFIndex>(size));
    FUZZ_CHECK(data != nullptr, "data for the input");
    CGDataProviderRef provider = CGDataProviderCreateWithCFData(data);
    CFRelease(data);
    FUZZ_CHECK(provider != nullptr, "a provider for the data");
    CGImageRef image = CGImageCreateWithPNGDataProvider(provider, nullptr, false, kCGRenderingIntentDefault);
    CGDataProviderRelease(provider);
    if (image == nullptr)
        return 0;
    FUZZ_CHECK(size >= 24, "an image comes from at least a signature and a header");
    // The header's width and height, big-endian after the signature and the chunk's length and type.
    auto headerValue = [bytes](size_t at) {
        return static_cast<size_t>(bytes[at]) << 24 | static_cast<size_t>(bytes[at + 1]) << 16 |
               static_cast<size_t>(bytes[at + 2]) << 8 | static_cast<size_t>(bytes[at + 3]);
    };
    FUZZ_CHECK(CGImageGetWidth(image) == headerValue(16), "the width the header declares");
    FUZZ_CHECK(CGImageGetHeight(image) == headerValue(20), "the height the header declares");
    FUZZ_CHECK(CGImageGetWidth(image) <= kCGMaxImageSide && CGImageGetHeight(image) <= kCGMaxImageSide,
               "within the loader's limit");
    CGImageRelease(image);
    return 0;
}
