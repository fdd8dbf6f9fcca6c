// Folders and files that only the user can change: what a run may load code
// from or keep its caches in, folders made private, and the temporaries of
// runs that were killed cleared away.
#ifndef HOST_OWNFOLDERS_H
#define HOST_OWNFOLDERS_H

#include <functional>
#include <string>

// True when folder is a folder of the user's own that no one else can
// change: it and each folder above it are no links' targets but real
// folders (the last component), owned by the user or (above it) by root,
// and writable by no one else, unless sticky as /tmp is (whose entries only
// their owners may rename). False with the reason in *why.
bool IsOwnFolderChain(const std::string& folder, std::string* why);

// True when path and everything under it are the user's own: owned by the
// user, writable by no one else, and no link among them. False with the
// reason in *why.
bool IsOwnTree(const std::string& path, std::string* why);

// The user's base folder for a kind of file, as the XDG base directories
// name it: $variable when it is an absolute path ("XDG_STATE_HOME"), else
// $HOME/underHome (".local/state"); "" when neither is one.
std::string UserBaseFolder(const char* variable, const char* underHome);

// Makes the folders of path that are missing, each 0700; false with the
// reason in *error.
bool MakeOwnFolders(const std::string& path, std::string* error);

// Removes from folder the temporaries of killed runs: the entries named
// ".BASE.XXXXXX" (six letters or digits, as the files and folders made
// beside a target are named) whose BASE belongs to the caller, owned by
// the user and unchanged for olderThanSeconds, longer than a run takes to
// write one. Returns how many were removed.
int RemoveStaleTemporaries(const std::string& folder, const std::function<bool(const std::string& base)>& belongs,
                           long olderThanSeconds);

// The age past which a temporary is a killed run's: an hour.
constexpr long kStaleTemporarySeconds = 3600;

#endif
