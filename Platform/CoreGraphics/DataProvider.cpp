/* Data providers: bytes from a CFData, or from a file read on first use. */
#include "CoreGraphics/CGPrivate.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

/* Largest file a provider reads; images are far smaller. */
static const off_t kMaxProviderFileSize = 64L * 1024 * 1024;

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
 * for a URL that is not a readable regular file. */
CGDataProviderRef CGDataProviderCreateWithURL(CFURLRef url)
{
    const std::string* path = cfURLPath(url);
    if (path == nullptr)
        return nullptr;
    struct stat info;
    if (stat(path->c_str(), &info) != 0 || !S_ISREG(info.st_mode) || access(path->c_str(), R_OK) != 0) {
        return nullptr;
    }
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

/* Reads the whole regular file at path into a new CFData; NULL when it cannot. */
static CFDataRef readFile(const std::string& path)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return nullptr;
    struct stat info;
    CFDataRef result = nullptr;
    if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxProviderFileSize) {
        try {
            std::vector<UInt8> bytes((size_t)info.st_size);
            if (bytes.empty() || fread(bytes.data(), 1, bytes.size(), file) == bytes.size()) {
                result = CFDataCreate(nullptr, bytes.data(), (CFIndex)bytes.size());
            }
        } catch (...) {
            result = nullptr;
        }
    }
    fclose(file);
    return result;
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
