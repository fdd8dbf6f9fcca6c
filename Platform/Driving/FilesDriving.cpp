// The driving surface's files: the platform's reading rule (CFFiles) handed
// to the host, with CF results.
#include <PlatformDriving/PlatformFiles.h>

#include "CoreFoundation/CFFiles.h"
#include "CoreFoundation/CFPrivate.h"

#include <unistd.h>

namespace
{

// A new string of a reason; a path that is not UTF-8 is shown as Latin-1.
CFStringRef CreateReasonString(const std::string& reason)
{
    CFStringRef text = cfStringCreateFromUTF8Bytes(reason.data(), reason.size());
    if (text == nullptr)
        text = CFStringCreateWithCString(nullptr, reason.c_str(), kCFStringEncodingISOLatin1);
    return text;
}

// Hands the reason of a failure to the caller, when it asked for one.
void GiveReason(OSStatus status, const std::string& reason, CFStringRef* out)
{
    if (out != nullptr && status != noErr && status != paramErr)
        *out = CreateReasonString(reason);
}

} // namespace

// The cap of a kind (see the header).
UInt64 PDGetFileSizeCap(PDFileKind kind)
{
    return cfFileSizeCap(kind);
}

// Reads a file whole into a new CFData (see the header).
OSStatus PDCopyFileData(const char* path, PDFileKind kind, CFDataRef* data, CFStringRef* reason)
{
    if (reason != nullptr)
        *reason = nullptr;
    if (data == nullptr)
        return paramErr;
    *data = nullptr;
    try {
        std::string contents, why;
        OSStatus status = cfReadFile(path != nullptr ? path : "", kind, &contents, &why);
        if (status == noErr) {
            *data = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(contents.data()),
                                 static_cast<CFIndex>(contents.size()));
            if (*data == nullptr) {
                status = memFullErr;
                why = std::string("not enough memory to read \"") + path + "\"";
            }
        }
        GiveReason(status, why, reason);
        return status;
    } catch (...) {
        return memFullErr;
    }
}

// Opens a file for reading under the rule (see the header).
OSStatus PDOpenFileForReading(const char* path, PDFileKind kind, int* descriptor, CFStringRef* reason)
{
    if (reason != nullptr)
        *reason = nullptr;
    if (descriptor == nullptr)
        return paramErr;
    *descriptor = -1;
    try {
        std::string why;
        OSStatus status = cfOpenFile(path != nullptr ? path : "", kind, descriptor, &why);
        GiveReason(status, why, reason);
        return status;
    } catch (...) {
        // Only the reason's text can fail once the file is open; it is not handed out then.
        if (*descriptor >= 0)
            close(*descriptor);
        *descriptor = -1;
        return memFullErr;
    }
}
