// Folders and files only the user can change.
#include "OwnFolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace
{

// Why an entry's owner or mode lets someone else change it, or "" when they
// do not: owned by the user (or by root, where rootToo), and writable by no
// one else unless sticky (where stickyToo).
std::string OthersCanChange(const std::string& path, const struct stat& info, bool rootToo, bool stickyToo)
{
    uid_t user = geteuid();
    if (info.st_uid != user && !(rootToo && info.st_uid == 0))
        return "\"" + path + "\" belongs to another user (uid " + std::to_string(info.st_uid) + ")";
    bool sticky = (info.st_mode & S_ISVTX) != 0;
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !(stickyToo && sticky))
        return "others may write to \"" + path + "\"";
    return "";
}

// True when name is ".BASE.XXXXXX" with six letters or digits; BASE in *base.
bool TemporaryBase(const std::string& name, std::string* base)
{
    const size_t kSuffix = 7; // ".XXXXXX"
    if (name.size() < 2 + kSuffix || name[0] != '.' || name[name.size() - kSuffix] != '.')
        return false;
    for (size_t i = name.size() - kSuffix + 1; i < name.size(); i++)
        if (!std::isalnum(static_cast<unsigned char>(name[i])))
            return false;
    *base = name.substr(1, name.size() - 1 - kSuffix);
    return true;
}

} // namespace

// Checks the folder and every folder above it (see the header).
bool IsOwnFolderChain(const std::string& folder, std::string* why)
{
    if (why == nullptr)
        return false;
    why->clear();
    namespace fs = std::filesystem;
    struct stat info;
    if (lstat(folder.c_str(), &info) != 0) {
        *why = "\"" + folder + "\" cannot be read: " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        *why = "\"" + folder + "\" is not a folder";
        return false;
    }
    *why = OthersCanChange(folder, info, false, false);
    if (!why->empty())
        return false;
    std::error_code failure;
    fs::path real = fs::canonical(folder, failure);
    if (failure) {
        *why = "\"" + folder + "\" cannot be resolved: " + failure.message();
        return false;
    }
    for (fs::path above = real.parent_path();; above = above.parent_path()) {
        if (stat(above.c_str(), &info) != 0) {
            *why = "\"" + above.string() + "\" cannot be read: " + std::strerror(errno);
            return false;
        }
        *why = OthersCanChange(above.string(), info, true, true);
        if (!why->empty())
            return false;
        if (above == above.parent_path())
            return true;
    }
}

// Why path, lstat-ed, is not the user's own, or "" when it is.
static std::string NotOwn(const std::string& path)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return "\"" + path + "\" cannot be read: " + std::strerror(errno);
    if (S_ISLNK(info.st_mode))
        return "\"" + path + "\" is a link";
    return OthersCanChange(path, info, false, false);
}

// Checks path and everything under it (see the header).
bool IsOwnTree(const std::string& path, std::string* why)
{
    if (why == nullptr)
        return false;
    *why = NotOwn(path);
    if (!why->empty())
        return false;
    namespace fs = std::filesystem;
    std::error_code failure;
    if (!fs::is_directory(fs::symlink_status(path, failure)))
        return true;
    // Links are not followed: each is itself refused.
    for (fs::recursive_directory_iterator item(path, failure), end; !failure && item != end; item.increment(failure)) {
        *why = NotOwn(item->path().string());
        if (!why->empty())
            return false;
    }
    if (failure) {
        *why = "cannot go through \"" + path + "\": " + failure.message();
        return false;
    }
    return true;
}

// Makes the missing folders of path, each 0700 (see the header).
bool MakeOwnFolders(const std::string& path, std::string* error)
{
    if (error == nullptr)
        return false;
    error->clear();
    namespace fs = std::filesystem;
    fs::path made;
    for (const fs::path& part : fs::path(path)) {
        made /= part;
        if (made.empty() || made == made.root_path())
            continue;
        if (mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
            *error = "cannot make the folder \"" + made.string() + "\": " + std::strerror(errno);
            return false;
        }
    }
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        *error = "\"" + path + "\" is not a folder";
        return false;
    }
    return true;
}

// Removes the killed runs' temporaries (see the header).
int RemoveStaleTemporaries(const std::string& folder, const std::function<bool(const std::string& base)>& belongs,
                           long olderThanSeconds)
{
    namespace fs = std::filesystem;
    int removed = 0;
    std::error_code failure;
    time_t now = std::time(nullptr);
    for (fs::directory_iterator item(folder, failure), end; !failure && item != end; item.increment(failure)) {
        std::string base;
        struct stat info;
        if (!TemporaryBase(item->path().filename().string(), &base) || !belongs(base) ||
            lstat(item->path().c_str(), &info) != 0 || info.st_uid != geteuid() ||
            now - info.st_mtime < olderThanSeconds)
            continue;
        std::error_code ignored;
        if (fs::remove_all(item->path(), ignored) > 0)
            removed++;
    }
    return removed;
}

// The user's base folder of a kind (see the header).
std::string UserBaseFolder(const char* variable, const char* underHome)
{
    const char* base = std::getenv(variable);
    if (base != nullptr && base[0] == '/')
        return base;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return std::string(home) + "/" + underHome;
    return std::string();
}
