/* Reading files under the platform's rule: opened without blocking, regular
 * files only, a size cap by kind, read whole. */
#include "CoreFoundation/CFFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

const UInt64 kMiB = 1024 * 1024;

/* Each kind's cap and how messages name files of that kind, in PDFileKind order. */
const struct {
    const char* plural;
    UInt64 cap;
} kFileKinds[] = {
    {"Info.plist files", 1 * kMiB},
    {"strings tables", 4 * kMiB},
    {"nibs", 4 * kMiB},
    /* Twice the 16 MiB of pixels the PNG decoder accepts: any image it takes
     * fits, even stored without compression. */
    {"PNG images", 32 * kMiB},
    /* A print settings ticket may carry many entries of other programs
     * (100,000 are about 6 MB); the host keeps them all. */
    {"print settings files", 16 * kMiB},
    {"PPD files", 64 * kMiB},
    {"web page files", 1 * kMiB},
    /* Loaded with dlopen; checked, not read. A sanitizer build's is some tens of MB. */
    {"bundle executables", 256 * kMiB},
    /* The page's font faces that serve hands the browser (DejaVu Sans's are under 1 MB). */
    {"font files", 16 * kMiB},
    /* The prompt keeps its last 500 lines, a few kB. */
    {"history files", 1 * kMiB},
};
static_assert(sizeof kFileKinds / sizeof kFileKinds[0] == kPDFileKindCount, "a cap for every kind");

/* True for a kind of the table. */
bool isKnownKind(PDFileKind kind)
{
    return static_cast<int>(kind) >= 0 && static_cast<int>(kind) < kPDFileKindCount;
}

/* What a file of this mode is, for a refusal. */
const char* fileTypeText(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "of an unknown type";
}

/* The refusal of a file of size bytes (or more, when atLeast) over kind's cap. */
std::string overCapText(const std::string& path, PDFileKind kind, UInt64 size, bool atLeast)
{
    const UInt64 cap = kFileKinds[kind].cap;
    return "\"" + path + "\" has " + (atLeast ? "more than " : "") + std::to_string(size) + " bytes; the cap for " +
           kFileKinds[kind].plural + " is " + std::to_string(cap) + " bytes (" + std::to_string(cap / kMiB) + " MiB)";
}

/* Opens path without blocking, checks that it is a regular file within kind's cap and makes the descriptor
 * blocking again; noErr with *descriptor and *size, else the reason in *reason.  *descriptor holds the file
 * while the checks run, so that a caller that catches an exception closes it. */
OSStatus openChecked(const std::string& path, PDFileKind kind, int* descriptor, UInt64* size, std::string* reason)
{
    *size = 0;
    reason->clear();
    *descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (*descriptor < 0) {
        int error = errno;
        *reason = "cannot open \"" + path + "\": " + std::strerror(error);
        return error == ENOENT ? fnfErr : ioErr;
    }
    struct stat info;
    int flags = -1;
    if (fstat(*descriptor, &info) != 0)
        *reason = "cannot read \"" + path + "\": " + std::strerror(errno);
    else if (!S_ISREG(info.st_mode))
        *reason = "\"" + path + "\" is " + fileTypeText(info.st_mode) + ", not a regular file";
    else if (static_cast<UInt64>(info.st_size) > kFileKinds[kind].cap)
        *reason = overCapText(path, kind, static_cast<UInt64>(info.st_size), false);
    else if ((flags = fcntl(*descriptor, F_GETFL)) < 0 || fcntl(*descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0)
        *reason = "cannot read \"" + path + "\": " + std::strerror(errno);
    if (!reason->empty()) {
        close(*descriptor);
        *descriptor = -1;
        return ioErr;
    }
    *size = static_cast<UInt64>(info.st_size);
    return noErr;
}

/* Reads fd to its end into *contents, expecting size bytes and refusing more than kind's cap (a file that grew
 * since it was opened); noErr, or the reason in *reason. */
OSStatus readToEnd(int fd, const std::string& path, PDFileKind kind, UInt64 size, std::string* contents,
                   std::string* reason)
{
    const UInt64 cap = kFileKinds[kind].cap;
    /* One byte more than expected, so that a file that grew is noticed. */
    contents->resize(static_cast<size_t>(size) + 1);
    size_t got = 0;
    for (;;) {
        if (got == contents->size()) {
            if (got > cap) {
                *reason = overCapText(path, kind, cap, true);
                return ioErr;
            }
            contents->resize(static_cast<size_t>(std::min<UInt64>(cap + 1, 2 * static_cast<UInt64>(got))));
        }
        ssize_t count = read(fd, &(*contents)[got], contents->size() - got);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            *reason = "cannot read \"" + path + "\": " + std::strerror(errno);
            return ioErr;
        }
        if (count == 0)
            break;
        got += static_cast<size_t>(count);
    }
    contents->resize(got);
    return noErr;
}

/* The reason for memFullErr, or none when even that text does not fit. */
void setOutOfMemory(const std::string& path, std::string* reason)
{
    try {
        *reason = "not enough memory to read \"" + path + "\"";
    } catch (...) {
        reason->clear();
    }
}

} // namespace

/* The cap of a kind (see the header). */
UInt64 cfFileSizeCap(PDFileKind kind)
{
    return isKnownKind(kind) ? kFileKinds[kind].cap : 0;
}

/* Opens a file under the rule (see the header). */
OSStatus cfOpenFile(const std::string& path, PDFileKind kind, int* descriptor, std::string* reason)
{
    if (descriptor == nullptr || reason == nullptr)
        return paramErr;
    *descriptor = -1;
    reason->clear();
    if (!isKnownKind(kind) || path.empty())
        return paramErr;
    UInt64 size = 0;
    OSStatus status = memFullErr;
    try {
        status = openChecked(path, kind, descriptor, &size, reason);
    } catch (...) {
        setOutOfMemory(path, reason);
    }
    if (status == memFullErr && *descriptor >= 0) {
        close(*descriptor);
        *descriptor = -1;
    }
    return status;
}

/* Reads a file whole under the rule (see the header). */
OSStatus cfReadFile(const std::string& path, PDFileKind kind, std::string* contents, std::string* reason)
{
    if (contents == nullptr || reason == nullptr)
        return paramErr;
    contents->clear();
    reason->clear();
    if (!isKnownKind(kind) || path.empty())
        return paramErr;
    int fd = -1;
    OSStatus status = memFullErr;
    try {
        UInt64 size = 0;
        status = openChecked(path, kind, &fd, &size, reason);
        if (status == noErr)
            status = readToEnd(fd, path, kind, size, contents, reason);
    } catch (...) {
        status = memFullErr;
        setOutOfMemory(path, reason);
    }
    if (fd >= 0)
        close(fd);
    if (status != noErr)
        std::string().swap(*contents);
    return status;
}
