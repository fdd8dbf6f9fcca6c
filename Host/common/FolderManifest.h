// A manifest of a folder's files: each file's path in the folder, size and
// SHA-256, written into the folder as its last file, so that the folder can
// be checked whole before anything in it is used.
#ifndef HOST_FOLDERMANIFEST_H
#define HOST_FOLDERMANIFEST_H

#include "HostFiles.h"

#include <string>

// The manifest's path inside a folder.
extern const char kFolderManifestName[];

// Writes the manifest of every regular file under folder (the manifest
// itself aside) into it, whole or not at all. False with the reason in
// *error; also when the folder holds anything but folders and regular files.
bool WriteFolderManifest(const std::string& folder, std::string* error, FileDurability durability);

// True when folder holds exactly the files its manifest lists, each of its
// size and SHA-256, and nothing but folders and those files; false with
// what differs in *why (no manifest, a file missing, cut short or changed,
// one more file, a link).
bool FolderMatchesManifest(const std::string& folder, std::string* why);

#endif
