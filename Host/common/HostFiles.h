// Files for the host's programs.  Every file they read goes through the
// platform's reading rule (PlatformFiles.h: no blocking, regular files only,
// a size cap by kind), so that the host and the platform refuse the same
// files with the same words.
#ifndef HOST_HOSTFILES_H
#define HOST_HOSTFILES_H

#include <PlatformDriving/PlatformFiles.h>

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

#endif
