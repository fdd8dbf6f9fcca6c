/* PNG images decoded with libpng's simplified reading interface, which
 * reports every failure (bad signature, checksum, truncation) as a status,
 * so no error jump crosses C++ frames. */
#include "CoreGraphics/CGPrivate.h"

#include <png.h>

#include <cstring>
#include <string>

static CFTypeID imageTypeID()
{
    static const CFTypeID id = cfRegisterType("CGImage");
    return id;
}

/* An empty image. */
CGImage::CGImage() : CFObject(imageTypeID()), width(0), height(0) {}

/* True when ref is an image. */
bool cgIsImage(CFTypeRef ref)
{
    return ref != nullptr && CFGetTypeID(ref) == imageTypeID();
}

/* True when the chunks after the signature run, each within the data, up
 * to an IEND chunk; libpng itself stops once the image data is complete. */
static bool reachesEndChunk(const UInt8* bytes, size_t length)
{
    size_t at = 8;
    while (at + 12 <= length) {
        size_t chunkLength =
            (size_t)bytes[at] << 24 | (size_t)bytes[at + 1] << 16 | (size_t)bytes[at + 2] << 8 | (size_t)bytes[at + 3];
        if (chunkLength > 0x7FFFFFFF || chunkLength > length - at - 12)
            return false;
        if (memcmp(bytes + at + 4, "IEND", 4) == 0)
            return true;
        at += 12 + chunkLength;
    }
    return false;
}

/* Decodes PNG bytes into image as RGBA; false, with *problem saying why,
 * for anything that is not a complete, valid PNG within kCGMaxImageSide
 * pixels a side and kCGMaxImageBytes of pixels.  The declared size is checked
 * before the pixels are allocated. */
static bool decodePNG(const UInt8* bytes, size_t length, CGImage* image, std::string* problem)
{
    if (bytes == nullptr || !reachesEndChunk(bytes, length)) {
        *problem = "not a complete PNG (its chunks do not run to IEND)";
        return false;
    }
    png_image png;
    memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes, length)) {
        *problem = std::string("not a PNG: ") + png.message;
        png_image_free(&png);
        return false;
    }
    png.format = PNG_FORMAT_RGBA;
    const size_t pixelBytes = (size_t)png.width * png.height * 4;
    if (png.width == 0 || png.height == 0 || png.width > kCGMaxImageSide || png.height > kCGMaxImageSide ||
        pixelBytes > kCGMaxImageBytes) {
        *problem = "declares " + std::to_string(png.width) + " x " + std::to_string(png.height) +
                   " pixels, more than an image may hold (" + std::to_string(kCGMaxImageBytes / (1024 * 1024)) +
                   " MiB of pixels)";
        png_image_free(&png);
        return false;
    }
    try {
        image->rgba.resize(PNG_IMAGE_SIZE(png));
    } catch (...) {
        *problem = "out of memory";
        png_image_free(&png);
        return false;
    }
    bool ok = png_image_finish_read(&png, nullptr, image->rgba.data(), 0, nullptr) != 0;
    ok = ok && PNG_IMAGE_FAILED(png) == 0;
    if (!ok)
        *problem = std::string("damaged PNG: ") + png.message;
    png_image_free(&png);
    if (!ok) {
        image->rgba.clear();
        image->rgba.shrink_to_fit();
        return false;
    }
    image->width = png.width;
    image->height = png.height;
    return true;
}

/* Decodes the provider's PNG; NULL, with the reason on the console, for data
 * that is not a PNG, is truncated, has a bad checksum, or declares more
 * pixels than an image may hold. */
CGImageRef CGImageCreateWithPNGDataProvider(CGDataProviderRef source, const CGFloat* decode, bool shouldInterpolate,
                                            CGColorRenderingIntent intent)
{
    (void)decode;
    (void)shouldInterpolate;
    (void)intent;
    CFDataRef data = cgDataProviderCopyData(source);
    if (data == nullptr)
        return nullptr;
    CGImage* image = cfNew<CGImage>();
    std::string problem;
    if (image && !decodePNG(CFDataGetBytePtr(data), (size_t)CFDataGetLength(data), image, &problem)) {
        cfConsoleLog("CGImageCreateWithPNGDataProvider: %s%s%s", source->path.empty() ? "" : source->path.c_str(),
                     source->path.empty() ? "" : ": ", problem.c_str());
        CFRelease(image);
        image = nullptr;
    }
    CFRelease(data);
    return image;
}

/* Drops a reference; NULL is ignored. */
void CGImageRelease(CGImageRef image)
{
    if (cgIsImage(image))
        CFRelease(image);
}

/* Adds a reference; answers image. */
CGImageRef CGImageRetain(CGImageRef image)
{
    if (cgIsImage(image))
        CFRetain(image);
    return image;
}

/* Width in pixels; 0 for NULL. */
size_t CGImageGetWidth(CGImageRef image)
{
    return cgIsImage(image) ? image->width : 0;
}

/* Height in pixels; 0 for NULL. */
size_t CGImageGetHeight(CGImageRef image)
{
    return cgIsImage(image) ? image->height : 0;
}
