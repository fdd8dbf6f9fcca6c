/* Reading files, for every framework of the platform and, through
 * PlatformFiles.h, for the host: the one place where the platform opens a
 * file.  The rule and the statuses are those of PlatformFiles.h; the caps by
 * kind are listed in CFFiles.cpp and docs/files.md. */
#ifndef PLATFORM_CFFILES_H
#define PLATFORM_CFFILES_H

#include <PlatformDriving/PlatformFiles.h>

#include <string>

/* The largest size in bytes a file of kind may have; 0 for an unknown kind. */
UInt64 cfFileSizeCap(PDFileKind kind);

/* Opens the file at path under the rule: noErr with *descriptor (blocking,
 * close-on-exec, owned by the caller), else *descriptor -1 and the reason in
 * *reason. */
OSStatus cfOpenFile(const std::string& path, PDFileKind kind, int* descriptor, std::string* reason);

/* Reads the file at path whole under the rule into *contents: noErr, or
 * *contents empty and the reason in *reason. */
OSStatus cfReadFile(const std::string& path, PDFileKind kind, std::string* contents, std::string* reason);

#endif
