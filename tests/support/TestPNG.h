/* PNG images for tests, encoded with libpng, and images decoded from them
 * through the platform. */
#ifndef TESTS_SUPPORT_TEST_PNG_H
#define TESTS_SUPPORT_TEST_PNG_H

#include <CoreGraphics/CoreGraphics.h>

#include <png.h>

#include <vector>

/* A width x height RGBA PNG of one grey; empty when libpng cannot encode it. */
inline std::vector<UInt8> MakeTestPNG(png_uint_32 width, png_uint_32 height)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    std::vector<UInt8> pixels(PNG_IMAGE_SIZE(image), 0x80);
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr))
        return {};
    std::vector<UInt8> bytes(size);
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr))
        return {};
    bytes.resize(size);
    return bytes;
}

/* The platform's image of bytes (NULL when it refuses them); the caller releases it. */
inline CGImageRef DecodeTestPNG(const std::vector<UInt8>& bytes)
{
    CFDataRef data = CFDataCreate(nullptr, bytes.data(), (CFIndex)bytes.size());
    CGDataProviderRef provider = CGDataProviderCreateWithCFData(data);
    CGImageRef image = CGImageCreateWithPNGDataProvider(provider, nullptr, false, kCGRenderingIntentDefault);
    CGDataProviderRelease(provider);
    if (data)
        CFRelease(data);
    return image;
}

#endif
