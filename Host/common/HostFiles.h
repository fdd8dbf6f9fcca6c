// Files for the host's programs.  Every file they read goes through the
// platform's reading rule (PlatformFiles.h: no blocking, regular files only,
// a size cap by kind), so that the host and the platform refuse the same
// files with the same words.  Every file they write is written whole or not
// at all: a new temporary file beside it, flushed to the disk, renamed over
// it; a bundle folder is built beside its place and renamed into it.
#ifndef HOST_HOSTFILES_H
#define HOST_HOSTFILES_H

#include <PlatformDriving/PlatformFiles.h>

#include <cstddef>
#include <string>

// Reads the whole file at path, a file of kind, into *contents; false with
// the reason (naming the file) in *error.
bool ReadWholeFile(const std::string& path, PDFileKind kind, std::string* contents, std::string* error);

// Reads the whole file at path, a file of kind, into a new CFData (released
// by the caller); null with the reason in *error.
CFDataRef CreateDataFromFile(const std::string& path, PDFileKind kind, std::string* error);

// Opens the file at path, a file of kind, under the same rule: a blocking,
// close-on-exec descriptor at its start that the caller closes, or -1 with
// the reason in *error.
int OpenFileForReading(const std::string& path, PDFileKind kind, std::string* error);

// Whether a file put in place is synced to the disk first (the default), or
// left to the system's own writing, for files that serve this run only and
// need not outlive a crash of the machine (still whole or not at all).
enum class FileDurability { kSynced, kThisRunOnly };

// Writes all length bytes to fd, again after an interrupted or short write;
// 0, or the errno of the write that failed.
int WriteAllBytes(int fd, const char* bytes, size_t length);

// Writes the bytes to path whole or not at all: into a new file beside it,
// flushed and synced (unless kThisRunOnly), then renamed over it (a symbolic link at path is
// followed to its file; a replaced file keeps its permissions).  False,
// with the reason in *error, when anything fails or path is a folder, a
// FIFO or a device; the new file is removed then and path left as it was.
bool WriteWholeFile(const std::string& path, const void* bytes, size_t length, std::string* error,
                    FileDurability durability = FileDurability::kSynced);
bool WriteWholeFile(const std::string& path, const std::string& contents, std::string* error,
                    FileDurability durability = FileDurability::kSynced);

// Makes a new empty folder beside path, with the permissions of the folder
// model, to build in what becomes path; false with the reason in *error.
bool MakeFolderBeside(const std::string& path, const std::string& model, std::string* folder, std::string* error);

// Syncs every file and folder under folder to the disk (unless
// kThisRunOnly) and renames folder to path, which must not exist; false with
// the reason in *error, folder left for the caller to remove.
bool MoveFolderIntoPlace(const std::string& folder, const std::string& path, std::string* error,
                         FileDurability durability = FileDurability::kSynced);

// Copies everything in the folder from into the existing folder to: its
// folders, and its files with their permissions (a symbolic link is followed
// to what it leads to). Written with plain reads and writes, so that a
// failure gives the system's reason (a full disk "No space left on device",
// the file size limit "File too large"). False with the file that failed
// and the reason in *error; what was copied is left for the caller to remove.
bool CopyFolderInto(const std::string& from, const std::string& to, std::string* error);

// The folder of the running program (where the build puts the programs and
// their modules side by side), or "" when the system does not say.
std::string RunningProgramFolder();

#endif
