// The document the page chose, kept in the run's private folder (ServeDocument.h).
#include "ServeDocument.h"

#include "HostFiles.h"
#include "OwnFolders.h"
#include "TerminalText.h"

#include <magic.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace
{

// The run folder's name, ".pde-host-serve.XXXXXX", as a killed run's
// temporaries are found again (OwnFolders.h).
const char kFolderBase[] = "pde-host-serve";

// How much of a document libmagic looks at.
const size_t kTypeBytes = 1 << 20;

// The media types CUPS takes a document as (its mime.types) that its
// filters print: PDF, PostScript, plain text and its images, by the names
// libmagic gives them and then by CUPS's own.
const struct {
    const char* found;
    const char* cups;
} kPrintableTypes[] = {
    {"application/pdf", "application/pdf"},
    {"application/postscript", "application/postscript"},
    {"text/plain", "text/plain"},
    {"image/png", "image/png"},
    {"image/jpeg", "image/jpeg"},
    {"image/gif", "image/gif"},
    {"image/tiff", "image/tiff"},
    {"image/x-portable-bitmap", "image/x-portable-bitmap"},
    {"image/x-portable-greymap", "image/x-portable-graymap"},
    {"image/x-portable-pixmap", "image/x-portable-pixmap"},
};

// Closes libmagic's cookie.
struct MagicCloser {
    void operator()(magic_set* cookie) const
    {
        magic_close(cookie);
    }
};

// The value of one hex digit, or -1.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A folder of this run alone: in the temporary folder when it is the
// user's own or sticky, else in /tmp; "" with the reason in *error.
std::string MakeRunFolder(std::string* error)
{
    std::error_code failed;
    std::string temporary = std::filesystem::temp_directory_path(failed).string();
    std::string why;
    if (failed || temporary.empty() || !IsOwnFolderChain(temporary, &why))
        temporary = "/tmp";
    // What killed runs left goes first.
    RemoveStaleTemporaries(
        temporary, [](const std::string& base) { return base == kFolderBase; }, kStaleTemporarySeconds);
    std::string pattern = temporary + "/." + kFolderBase + ".XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) {
        *error = "cannot make a private folder in \"" + temporary + "\": " + std::strerror(errno);
        return "";
    }
    if (!IsOwnFolderChain(pattern, &why)) {
        std::filesystem::remove_all(pattern, failed);
        *error = "the private folder is not the user's own: " + why;
        return "";
    }
    return pattern;
}

// Writes bytes to a new file at path that only the user may read; false
// with the reason in *error, nothing left behind.
bool WritePrivateFile(const std::string& path, const std::string& bytes, std::string* error)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = "cannot make \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    int failure = WriteAllBytes(fd, bytes.data(), bytes.size());
    if (close(fd) != 0 && failure == 0)
        failure = errno;
    if (failure != 0) {
        unlink(path.c_str());
        *error = "cannot write \"" + path + "\": " + std::strerror(failure);
        return false;
    }
    return true;
}

} // namespace

// The media type CUPS prints the bytes as (see the header).
std::string PrintableDocumentType(const std::string& bytes, std::string* found)
{
    found->clear();
    std::unique_ptr<magic_set, MagicCloser> cookie(magic_open(MAGIC_MIME_TYPE | MAGIC_NO_CHECK_COMPRESS));
    if (cookie == nullptr || magic_load(cookie.get(), nullptr) != 0)
        return "";
    size_t most = kTypeBytes;
    magic_setparam(cookie.get(), MAGIC_PARAM_BYTES_MAX, &most);
    const char* type = magic_buffer(cookie.get(), bytes.data(), std::min(bytes.size(), kTypeBytes));
    if (type == nullptr)
        return "";
    *found = type;
    for (const auto& printable : kPrintableTypes)
        if (*found == printable.found)
            return printable.cups;
    return "";
}

// The document's name from its header (see the header).
bool DecodeDocumentName(const std::string& header, std::string* name)
{
    name->clear();
    for (size_t at = 0; at < header.size(); at++) {
        if (header[at] != '%') {
            name->push_back(header[at]);
            continue;
        }
        int high = at + 2 < header.size() ? HexValue(header[at + 1]) : -1;
        int low = high >= 0 ? HexValue(header[at + 2]) : -1;
        if (low < 0)
            return false;
        name->push_back(static_cast<char>(high * 16 + low));
        at += 2;
    }
    size_t slash = name->find_last_of("/\\");
    if (slash != std::string::npos)
        name->erase(0, slash + 1);
    return !name->empty() && name->size() <= 255 && PrintableText(*name) == *name;
}

ServeDocument::~ServeDocument()
{
    Drop();
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

// The run's private folder, made on first use (see the header).
std::string ServeDocument::Folder(std::string* error)
{
    if (folder_.empty())
        folder_ = MakeRunFolder(error);
    return folder_;
}

// Takes the page's bytes as the document (see the header).
bool ServeDocument::Take(const std::string& name, const std::string& bytes, int* status, std::string* reason)
{
    *status = 400;
    if (bytes.empty()) {
        *reason = "the document is empty; there is nothing to print";
        return false;
    }
    std::string found;
    std::string type = PrintableDocumentType(bytes, &found);
    if (type.empty()) {
        *status = 415;
        *reason = "the document is not of a kind the printer takes (" + (found.empty() ? "unknown" : found) +
                  "): choose a PDF, PostScript, plain text or image file";
        return false;
    }
    *status = 500;
    std::string folder = Folder(reason);
    if (folder.empty())
        return false;
    std::string path = folder + "/document-" + std::to_string(++serial_);
    if (!WritePrivateFile(path, bytes, reason))
        return false;
    Drop();
    path_ = path;
    name_ = name;
    type_ = type;
    size_ = bytes.size();
    return true;
}

// Removes the document's file (see the header).
void ServeDocument::Drop()
{
    if (!path_.empty())
        unlink(path_.c_str());
    path_.clear();
    name_.clear();
    type_.clear();
    size_ = 0;
}

// The document for the page's state (see the header).
nlohmann::json ServeDocument::ToJson() const
{
    if (path_.empty())
        return nullptr;
    return {{"name", name_}, {"type", type_}, {"size", size_}};
}
