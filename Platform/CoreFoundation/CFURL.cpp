/* File URLs: absolute POSIX paths, with or without the directory flag. */
#include "CoreFoundation/CFPrivate.h"

#include <climits>
#include <cstring>
#include <functional>
#include <unistd.h>

/* Type ID of URLs, registered on first use. */
CFTypeID CFURLGetTypeID(void)
{
    static const CFTypeID id = cfRegisterType("CFURL");
    return id;
}

struct __CFURL final : CFObject {
    __CFURL(std::string p, bool dir) : CFObject(CFURLGetTypeID()), path(std::move(p)), isDirectory(dir) {}

    /* URLs are equal when they name the same path with the same directory flag. */
    bool equals(const CFObject* other) const override
    {
        const __CFURL* o = static_cast<const __CFURL*>(other);
        return path == o->path && isDirectory == o->isDirectory;
    }

    /* Hash of the path. */
    CFHashCode hash() const override
    {
        return (CFHashCode)std::hash<std::string>()(path);
    }

    /* "file:///path" with a trailing slash for a directory. */
    std::string describe() const override
    {
        std::string text = "file://" + path;
        if (isDirectory && path != "/")
            text += "/";
        return text;
    }

    std::string path; /* absolute, no trailing slash (except "/"), no empty or "." components */
    bool isDirectory;
};

/* The URL behind ref, or NULL. */
static __CFURL* asURL(CFTypeRef ref)
{
    return cfCast<__CFURL>(ref, CFURLGetTypeID());
}

/* Absolute form of path: relative paths are taken from the working directory; "//" and "/./" collapse. */
static std::string normalisePath(const std::string& path)
{
    std::string full = path;
    if (full.empty() || full[0] != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd) != nullptr)
            full = std::string(cwd) + "/" + full;
        else
            full = "/" + full;
    }
    std::string out;
    size_t i = 0;
    while (i < full.size()) {
        size_t j = full.find('/', i);
        if (j == std::string::npos)
            j = full.size();
        std::string part = full.substr(i, j - i);
        if (!part.empty() && part != ".")
            out += "/" + part;
        i = j + 1;
    }
    return out.empty() ? "/" : out;
}

/* POSIX path of a file URL, or NULL when ref is not a URL. */
const std::string* cfURLPath(CFURLRef ref)
{
    __CFURL* u = asURL(ref);
    return u ? &u->path : nullptr;
}

/* New file URL for path; NULL when allocation fails. */
CFURLRef cfURLCreateWithPath(const std::string& path, bool isDirectory)
{
    return cfNew<__CFURL>(normalisePath(path), isDirectory);
}

/* New file URL from a POSIX path string; NULL for an empty or non-string path. */
CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef alloc, CFStringRef filePath, CFURLPathStyle pathStyle,
                                       Boolean isDirectory)
{
    (void)alloc;
    const std::string* path = cfStringText(filePath);
    if (path == nullptr || path->empty() || pathStyle != kCFURLPOSIXPathStyle)
        return nullptr;
    return cfURLCreateWithPath(*path, isDirectory);
}

/* New file URL from path bytes (UTF-8, up to bufLen or a NUL); NULL when empty or invalid. */
CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef alloc, const UInt8* buffer, CFIndex bufLen,
                                                 Boolean isDirectory)
{
    (void)alloc;
    if (buffer == nullptr || bufLen <= 0)
        return nullptr;
    const char* chars = reinterpret_cast<const char*>(buffer);
    const void* nul = memchr(chars, '\0', (size_t)bufLen);
    size_t length = nul ? (size_t)(static_cast<const char*>(nul) - chars) : (size_t)bufLen;
    if (length == 0 || !cfIsValidUTF8(chars, length))
        return nullptr;
    return cfURLCreateWithPath(std::string(chars, length), isDirectory);
}

/* NUL-terminated POSIX path into buffer; false (and an empty buffer) when it does not fit. */
Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean resolveAgainstBase, UInt8* buffer, CFIndex maxBufLen)
{
    (void)resolveAgainstBase;
    if (buffer == nullptr || maxBufLen <= 0)
        return false;
    buffer[0] = 0;
    __CFURL* u = asURL(url);
    if (u == nullptr || (CFIndex)u->path.size() + 1 > maxBufLen)
        return false;
    memcpy(buffer, u->path.c_str(), u->path.size() + 1);
    return true;
}

/* New string with the URL's POSIX path; NULL for a non-URL. */
CFStringRef CFURLCopyFileSystemPath(CFURLRef anURL, CFURLPathStyle pathStyle)
{
    __CFURL* u = asURL(anURL);
    if (u == nullptr || pathStyle != kCFURLPOSIXPathStyle)
        return nullptr;
    return cfStringCreateUTF8(u->path);
}

/* New URL with pathComponent (which may itself hold slashes) added to url's path. */
CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef alloc, CFURLRef url, CFStringRef pathComponent,
                                               Boolean isDirectory)
{
    (void)alloc;
    __CFURL* u = asURL(url);
    const std::string* component = cfStringText(pathComponent);
    if (u == nullptr || component == nullptr)
        return nullptr;
    return cfURLCreateWithPath(u->path + "/" + *component, isDirectory);
}
