// The manifest of a folder's files, written and checked.
#include "FolderManifest.h"

#include <cups/cups.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <vector>

const char kFolderManifestName[] = "Contents/Manifest.txt";

namespace
{

// One file of a folder: its path in the folder, size and SHA-256 in hex.
struct ManifestEntry {
    std::string path;
    std::string size;
    std::string hash;
};

// The SHA-256 of bytes in hex; "" when libcups cannot hash them.
std::string HashText(const std::string& bytes)
{
    unsigned char hash[32];
    char text[65];
    ssize_t length = cupsHashData("sha2-256", bytes.data(), bytes.size(), hash, sizeof hash);
    if (length <= 0 || cupsHashString(hash, static_cast<size_t>(length), text, sizeof text) == nullptr)
        return "";
    return text;
}

// The entries of every regular file under folder but the manifest, in path
// order; false with the reason in *error, also for anything but folders and
// regular files (a link could point anywhere).
bool ReadFolderEntries(const std::string& folder, std::vector<ManifestEntry>* entries, std::string* error)
{
    namespace fs = std::filesystem;
    entries->clear();
    std::error_code failure;
    for (fs::recursive_directory_iterator item(folder, failure), end; !failure && item != end;
         item.increment(failure)) {
        fs::file_status status = item->symlink_status(failure);
        if (failure)
            break;
        if (fs::is_directory(status))
            continue;
        std::string relative = fs::relative(item->path(), folder, failure).string();
        if (failure)
            break;
        if (!fs::is_regular_file(status)) {
            *error = "\"" + relative + "\" is not a regular file";
            return false;
        }
        if (relative == kFolderManifestName)
            continue;
        std::string bytes;
        if (!ReadWholeFile(item->path().string(), kPDFileExecutable, &bytes, error))
            return false;
        std::string hash = HashText(bytes);
        if (hash.empty()) {
            *error = "cannot hash \"" + relative + "\"";
            return false;
        }
        entries->push_back(ManifestEntry{relative, std::to_string(bytes.size()), hash});
    }
    if (failure) {
        *error = "cannot go through \"" + folder + "\": " + failure.message();
        return false;
    }
    std::sort(entries->begin(), entries->end(),
              [](const ManifestEntry& a, const ManifestEntry& b) { return a.path < b.path; });
    return true;
}

// The manifest's text: a line "SIZE SHA256 PATH" per file, in path order.
std::string ManifestText(const std::vector<ManifestEntry>& entries)
{
    std::string text;
    for (const ManifestEntry& entry : entries)
        text += entry.size + " " + entry.hash + " " + entry.path + "\n";
    return text;
}

} // namespace

// Writes the folder's manifest (see the header).
bool WriteFolderManifest(const std::string& folder, std::string* error, FileDurability durability)
{
    if (error == nullptr)
        return false;
    error->clear();
    std::vector<ManifestEntry> entries;
    if (!ReadFolderEntries(folder, &entries, error))
        return false;
    return WriteWholeFile(folder + "/" + kFolderManifestName, ManifestText(entries), error, durability);
}

// Checks the folder against its manifest (see the header).
bool FolderMatchesManifest(const std::string& folder, std::string* why)
{
    if (why == nullptr)
        return false;
    why->clear();
    std::string written;
    if (!ReadWholeFile(folder + "/" + kFolderManifestName, kPDFileInfoPlist, &written, why)) {
        *why = "it has no manifest (" + *why + ")";
        return false;
    }
    std::vector<ManifestEntry> entries;
    if (!ReadFolderEntries(folder, &entries, why))
        return false;
    if (ManifestText(entries) != written) {
        *why = "its files differ from its manifest";
        return false;
    }
    return true;
}
