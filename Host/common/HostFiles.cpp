// Files for the host's programs: reading through the platform's rule,
// writing whole or not at all.
#include "HostFiles.h"

#include "CFConversions.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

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

// path without the slashes it ends with ("/" stays).
std::string WithoutTrailingSlashes(const std::string& path)
{
    size_t end = path.find_last_not_of('/');
    return end == std::string::npos ? path.substr(0, 1) : path.substr(0, end + 1);
}

// The folder that holds path: "." for a bare name.
std::string FolderOf(const std::string& path)
{
    std::string trimmed = WithoutTrailingSlashes(path);
    size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : trimmed.substr(0, slash);
}

// The last component of path.
std::string NameOf(const std::string& path)
{
    std::string trimmed = WithoutTrailingSlashes(path);
    size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// What a file that is not a regular one is, for a refusal.
const char* FileTypeText(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

// Creates a new file beside target for writing, "<folder>/.<name>.XXXXXX" with
// six random letters, exclusively (as mkstemp does) but with mode 0666 less
// the umask, as a plain create gives; -1 with errno set when it cannot.
int CreateFileBeside(const std::string& target, std::string* temporary)
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; attempt++) {
        unsigned char random[6];
        if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            return -1;
        std::string suffix;
        for (unsigned char byte : random)
            suffix.push_back(kLetters[byte % (sizeof kLetters - 1)]);
        *temporary = FolderOf(target) + "/." + NameOf(target) + "." + suffix;
        int fd = open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// Copies the regular file from to the new file to with from's permissions;
// 0, or the errno of the step that failed, which goes into *step.
int CopyFile(const std::string& from, const std::string& to, const char** step)
{
    *step = "reading";
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    struct stat info;
    if (fstat(in, &info) != 0) {
        int failure = errno;
        close(in);
        return failure;
    }
    *step = "creating";
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, info.st_mode & 0777);
    if (out < 0) {
        int failure = errno;
        close(in);
        return failure;
    }
    char buffer[65536];
    int failure = 0;
    for (;;) {
        ssize_t got = read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *step = "reading";
            failure = errno;
        }
        if (got <= 0)
            break;
        *step = "writing";
        if ((failure = WriteAllBytes(out, buffer, static_cast<size_t>(got))) != 0)
            break;
    }
    if (failure == 0 && fchmod(out, info.st_mode & 0777) != 0) {
        *step = "keeping the permissions of";
        failure = errno;
    }
    if (close(out) != 0 && failure == 0) {
        *step = "writing";
        failure = errno;
    }
    close(in);
    return failure;
}

// Syncs the file or folder at path to the disk; 0, or the errno of the failure.
int SyncPath(const std::string& path, bool folder)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (folder ? O_DIRECTORY : 0));
    if (fd < 0)
        return errno;
    int failure = fsync(fd) == 0 ? 0 : errno;
    close(fd);
    // Some file systems cannot sync a folder; its entries are then as safe as they get.
    return failure == EINVAL && folder ? 0 : failure;
}

} // namespace

// Writes all length bytes to fd (see the header).
int WriteAllBytes(int fd, const char* bytes, size_t length)
{
    while (length > 0) {
        ssize_t written = write(fd, bytes, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return errno;
        bytes += written;
        length -= static_cast<size_t>(written);
    }
    return 0;
}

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

// Writes a file whole or not at all (see the header).
bool WriteWholeFile(const std::string& path, const void* bytes, size_t length, std::string* error,
                    FileDurability durability)
{
    if (error == nullptr)
        return false;
    error->clear();
    if (path.empty() || (bytes == nullptr && length > 0)) {
        *error = "no file or no bytes to save";
        return false;
    }
    // The file replaced: the one a symbolic link leads to, and only a regular file.
    std::string target = path;
    struct stat old;
    bool replacing = stat(path.c_str(), &old) == 0;
    if (replacing && !S_ISREG(old.st_mode)) {
        *error = "cannot save \"" + path + "\": it is " + FileTypeText(old.st_mode) + "; nothing is written";
        return false;
    }
    char resolved[PATH_MAX];
    if (replacing && realpath(path.c_str(), resolved) != nullptr)
        target = resolved;
    const std::string unchanged = replacing ? "; \"" + path + "\" is left as it was" : "; nothing is written";

    std::string temporary;
    int fd = CreateFileBeside(target, &temporary);
    if (fd < 0) {
        *error = "cannot save \"" + path + "\": cannot create a file in \"" + FolderOf(target) +
                 "\": " + std::strerror(errno) + unchanged;
        return false;
    }
    const char* step = "writing it";
    int failure = WriteAllBytes(fd, static_cast<const char*>(bytes), length);
    if (failure == 0 && replacing && fchmod(fd, old.st_mode & 0777) != 0) {
        step = "keeping its permissions";
        failure = errno;
    }
    const bool synced = durability == FileDurability::kSynced;
    if (failure == 0 && synced && fsync(fd) != 0) {
        step = "syncing it to the disk";
        failure = errno;
    }
    if (close(fd) != 0 && failure == 0) {
        step = "closing it";
        failure = errno;
    }
    if (failure == 0 && std::rename(temporary.c_str(), target.c_str()) != 0) {
        step = "renaming it into place";
        failure = errno;
    }
    if (failure != 0) {
        unlink(temporary.c_str());
        *error = "cannot save \"" + path + "\": " + step + " failed: " + std::strerror(failure) + unchanged;
        return false;
    }
    if (synced)
        SyncPath(FolderOf(target), true);
    return true;
}

// Writes a string whole or not at all (see the header).
bool WriteWholeFile(const std::string& path, const std::string& contents, std::string* error, FileDurability durability)
{
    return WriteWholeFile(path, contents.data(), contents.size(), error, durability);
}

// Makes the folder to build path in (see the header).
bool MakeFolderBeside(const std::string& path, const std::string& model, std::string* folder, std::string* error)
{
    if (folder == nullptr || error == nullptr)
        return false;
    folder->clear();
    error->clear();
    std::string pattern = FolderOf(path) + "/." + NameOf(path) + ".XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) {
        *error = "cannot make a folder beside \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    struct stat info;
    if (stat(model.c_str(), &info) == 0 && chmod(pattern.c_str(), info.st_mode & 0777) != 0) {
        *error = "cannot set the permissions of \"" + pattern + "\": " + std::strerror(errno);
        rmdir(pattern.c_str());
        return false;
    }
    *folder = pattern;
    return true;
}

// Syncs folder and renames it to path (see the header).
bool MoveFolderIntoPlace(const std::string& folder, const std::string& path, std::string* error,
                         FileDurability durability)
{
    if (error == nullptr)
        return false;
    error->clear();
    namespace fs = std::filesystem;
    std::error_code failure;
    const bool synced = durability == FileDurability::kSynced;
    for (fs::recursive_directory_iterator entry(folder, failure), end; synced && !failure && entry != end;
         entry.increment(failure)) {
        fs::file_status status = entry->symlink_status(failure);
        bool isFolder = fs::is_directory(status);
        if (failure || (!isFolder && !fs::is_regular_file(status)))
            continue;
        if (int failed = SyncPath(entry->path().string(), isFolder)) {
            *error = "cannot sync \"" + entry->path().string() + "\" to the disk: " + std::strerror(failed);
            return false;
        }
    }
    if (failure) {
        *error = "cannot go through \"" + folder + "\": " + failure.message();
        return false;
    }
    if (int failed = synced ? SyncPath(folder, true) : 0) {
        *error = "cannot sync \"" + folder + "\" to the disk: " + std::strerror(failed);
        return false;
    }
    // Never onto something that appeared at path meanwhile, not even an empty
    // folder; a file system that cannot promise that gets the check before.
    int moved = renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
    if (moved != 0 && errno == EINVAL) {
        struct stat existing;
        if (lstat(path.c_str(), &existing) == 0)
            errno = EEXIST;
        else
            moved = std::rename(folder.c_str(), path.c_str());
    }
    if (moved != 0) {
        *error = "cannot move \"" + folder + "\" to \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    if (synced)
        SyncPath(FolderOf(path), true);
    return true;
}

// Copies a folder's contents into another (see the header).
bool CopyFolderInto(const std::string& from, const std::string& to, std::string* error)
{
    if (error == nullptr)
        return false;
    error->clear();
    namespace fs = std::filesystem;
    std::error_code failure;
    for (fs::recursive_directory_iterator entry(from, failure), end; !failure && entry != end;
         entry.increment(failure)) {
        std::string source = entry->path().string();
        std::string target = (fs::path(to) / entry->path().lexically_relative(from)).string();
        struct stat info;
        if (stat(source.c_str(), &info) != 0) {
            *error = "reading \"" + source + "\" failed: " + std::strerror(errno);
            return false;
        }
        if (S_ISDIR(info.st_mode)) {
            if (mkdir(target.c_str(), info.st_mode & 0777) != 0) {
                *error = "creating \"" + target + "\" failed: " + std::strerror(errno);
                return false;
            }
            continue;
        }
        if (!S_ISREG(info.st_mode)) {
            *error = "\"" + source + "\" is " + FileTypeText(info.st_mode) + "; it is not copied";
            return false;
        }
        const char* step = "";
        if (int failed = CopyFile(source, target, &step)) {
            *error = std::string(step) + " \"" + (std::strcmp(step, "reading") == 0 ? source : target) +
                     "\" failed: " + std::strerror(failed);
            return false;
        }
    }
    if (failure) {
        *error = "cannot go through \"" + from + "\": " + failure.message();
        return false;
    }
    return true;
}

// The running program's folder (see the header).
std::string RunningProgramFolder()
{
    std::error_code failure;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failure);
    return failure ? std::string() : self.parent_path().string();
}
