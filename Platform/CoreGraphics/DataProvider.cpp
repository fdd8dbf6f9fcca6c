/* Data providers: bytes from a CFData, or from a file read on first use. */
#include "CoreGraphics/CGPrivate.h"

#include "CoreFoundation/CFFiles.h"

#include <unistd.h>

static CFTypeID providerTypeID()
{
    static const CFTypeID id = cfRegisterType("CGDataProvider");
    return id;
}

/* A provider without data yet. */
CGDataProvider::CGDataProvider() : CFObject(providerTypeID()), data(nullptr) {}

/* Drops the data. */
CGDataProvider::~CGDataProvider()
{
    if (data)
        CFRelease(data);
}

/* True when ref is a data provider. */
bool cgIsDataProvider(CFTypeRef ref)
{
    return ref != nullptr && CFGetTypeID(ref) == providerTypeID();
}

/* A provider that reads the file at url when the data is first needed; NULL
 * for a URL that is not a readable regular file within the image cap (the
 * console says why, unless the file is missing). */
CGDataProviderRef CGDataProviderCreateWithURL(CFURLRef url)
{
    const std::string* path = cfURLPath(url);
    if (path == nullptr)
        return nullptr;
    int descriptor = -1;
    std::string reason;
    OSStatus status = cfOpenFile(*path, kPDFileImage, &descriptor, &reason);
    if (status != noErr) {
        if (status != fnfErr)
            cfConsoleLog("CGDataProvider: %s", reason.c_str());
        return nullptr;
    }
    close(descriptor);
    CGDataProvider* provider = cfNew<CGDataProvider>();
    if (provider == nullptr)
        return nullptr;
    try {
        provider->path = *path;
    } catch (...) {
        CFRelease(provider);
        return nullptr;
    }
    return provider;
}

/* A provider of data's bytes (retained); NULL for a non-data object. */
CGDataProviderRef CGDataProviderCreateWithCFData(CFDataRef data)
{
    if (data == nullptr || CFGetTypeID(data) != CFDataGetTypeID())
        return nullptr;
    CGDataProvider* provider = cfNew<CGDataProvider>();
    if (provider == nullptr)
        return nullptr;
    provider->data = (CFDataRef)CFRetain(data);
    return provider;
}

/* Drops a reference; NULL is ignored. */
void CGDataProviderRelease(CGDataProviderRef provider)
{
    if (cgIsDataProvider(provider))
        CFRelease(provider);
}

/* Reads the image file at path into a new CFData; NULL, with a console message that says why, when it cannot. */
static CFDataRef readFile(const std::string& path)
{
    std::string bytes, reason;
    if (cfReadFile(path, kPDFileImage, &bytes, &reason) != noErr) {
        cfConsoleLog("CGDataProvider: %s", reason.c_str());
        return nullptr;
    }
    return CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()), (CFIndex)bytes.size());
}

/* The provider's bytes as a new reference, reading its file on first use; NULL when unreadable. */
CFDataRef cgDataProviderCopyData(CGDataProviderRef provider)
{
    if (!cgIsDataProvider(provider))
        return nullptr;
    if (provider->data == nullptr && !provider->path.empty())
        provider->data = readFile(provider->path);
    return provider->data ? (CFDataRef)CFRetain(provider->data) : nullptr;
}
