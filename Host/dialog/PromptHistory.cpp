// The prompt's lines kept between runs (see the header).
#include "PromptHistory.h"

#include "HostFiles.h"
#include "OwnFolders.h"
#include "SecretText.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

PromptHistory::PromptHistory(std::string path) : path_(std::move(path)) {}

// The user's history file (see the header).
std::string PromptHistory::UserHistoryPath()
{
    std::string state = UserBaseFolder("XDG_STATE_HOME", ".local/state");
    return state.empty() ? state : state + "/pde-host/history";
}

// Reads the kept lines (see the header).
bool PromptHistory::Load(std::string* error)
{
    lines_.clear();
    struct stat info;
    if (path_.empty() || (lstat(path_.c_str(), &info) != 0 && errno == ENOENT))
        return true;
    std::string text;
    if (!ReadWholeFile(path_, kPDFileHistory, &text, error))
        return false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        Add(text.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

// Adds a line typed now (see the header).
bool PromptHistory::Add(const std::string& line)
{
    if (line.find_first_not_of(" \t") == std::string::npos || line.find('\n') != std::string::npos ||
        (!lines_.empty() && lines_.back() == line) || TextMayCarrySecret(line))
        return false;
    lines_.push_back(line);
    if (lines_.size() > kLimit)
        lines_.erase(lines_.begin(), lines_.begin() + static_cast<long>(lines_.size() - kLimit));
    return true;
}

// Writes the lines back (see the header): the folder made the user's own,
// the file written with no one else's permission, then kept so.
bool PromptHistory::Save(std::string* error) const
{
    if (path_.empty())
        return true;
    std::string folder = std::filesystem::path(path_).parent_path().string();
    if (!MakeOwnFolders(folder, error))
        return false;
    std::string text;
    for (const std::string& line : lines_)
        text += line + "\n";
    mode_t mask = umask(077);
    bool written = WriteWholeFile(path_, text, error);
    umask(mask);
    if (written && chmod(path_.c_str(), 0600) != 0) {
        *error = "cannot make \"" + path_ + "\" the user's alone: " + std::strerror(errno);
        return false;
    }
    return written;
}
