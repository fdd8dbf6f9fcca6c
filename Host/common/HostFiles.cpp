// Files for the host's programs: reading through the platform's rule.
#include "HostFiles.h"

#include "CFConversions.h"

namespace
{

// The reason a platform call gave for status, or one naming the file.
std::string ReasonText(CFStringRef reason, const std::string& path, OSStatus status)
{
    ScopedCF<CFStringRef> holder(reason);
    if (reason != nullptr)
        return StringFromCF(reason);
    return "cannot read \"" + path + "\" (status " + std::to_string(status) + ")";
}

} // namespace

// Reads a file whole under the platform's rule (see the header).
bool ReadWholeFile(const std::string& path, PDFileKind kind, std::string* contents, std::string* error)
{
    if (contents == nullptr || error == nullptr)
        return false;
    contents->clear();
    ScopedCF<CFDataRef> data(CreateDataFromFile(path, kind, error));
    if (data.Get() == nullptr)
        return false;
    if (CFDataGetLength(data.Get()) > 0)
        contents->assign(reinterpret_cast<const char*>(CFDataGetBytePtr(data.Get())),
                         static_cast<size_t>(CFDataGetLength(data.Get())));
    return true;
}

// Reads a file whole into a new CFData (see the header).
CFDataRef CreateDataFromFile(const std::string& path, PDFileKind kind, std::string* error)
{
    if (error == nullptr)
        return nullptr;
    error->clear();
    CFDataRef data = nullptr;
    CFStringRef reason = nullptr;
    OSStatus status = PDCopyFileData(path.c_str(), kind, &data, &reason);
    if (status != noErr)
        *error = ReasonText(reason, path, status);
    return data;
}

// Opens a file for reading under the platform's rule (see the header).
int OpenFileForReading(const std::string& path, PDFileKind kind, std::string* error)
{
    if (error == nullptr)
        return -1;
    error->clear();
    int descriptor = -1;
    CFStringRef reason = nullptr;
    OSStatus status = PDOpenFileForReading(path.c_str(), kind, &descriptor, &reason);
    if (status != noErr)
        *error = ReasonText(reason, path, status);
    return descriptor;
}
