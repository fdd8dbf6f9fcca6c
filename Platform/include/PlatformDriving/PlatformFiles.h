/* The platform's rule for reading files, for the host: the platform reads
 * every file of a bundle through it, and the host its PPDs, print settings
 * and page files, so that both refuse the same files.
 *
 * A file is opened without blocking and close-on-exec, must be a regular
 * file (a symbolic link to one is followed; a FIFO, a device or a folder is
 * refused without waiting for it) and may be no larger than the cap of its
 * kind; it is read whole.  For the host and tests only; a plug-in never
 * calls it.
 *
 * Statuses: noErr; fnfErr when nothing is at the path; paramErr for a NULL
 * path or result or an unknown kind; ioErr when the file is refused or
 * cannot be opened or read; memFullErr when its bytes do not fit in memory.
 * Every failure but paramErr gives a reason that names the file, and for a
 * file over its cap its size and the cap. */
#ifndef PLATFORM_FILES_H
#define PLATFORM_FILES_H

#include <CoreFoundation/CoreFoundation.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What a file is for; each kind has its size cap (docs/files.md).  A kind
 * is an SInt32, so that any value a caller passes is one the calls can check
 * and refuse; the constants name the known ones. */
typedef SInt32 PDFileKind;
enum {
    kPDFileInfoPlist = 0, /* a bundle's Contents/Info.plist: 1 MiB */
    kPDFileStringsTable,  /* a bundle's .strings table: 4 MiB */
    kPDFileNib,           /* a bundle's .nib: 4 MiB */
    kPDFileImage,         /* a PNG image, the bundle's logo: 32 MiB */
    kPDFilePrintSettings, /* a print settings file (an XML property list): 16 MiB */
    kPDFilePPD,           /* a PPD file: 64 MiB */
    kPDFileWebAsset,      /* a file of the page the host serves: 1 MiB */
    kPDFileExecutable,    /* a bundle's executable, checked before dlopen loads it: 256 MiB */
    kPDFileFont,          /* a font face the host serves its page: 16 MiB */
    kPDFileHistory,       /* the lines a person typed at the host's prompt: 1 MiB */
    kPDFileKindCount
};

/* The largest size in bytes a file of kind may have; 0 for an unknown kind. */
UInt64 PDGetFileSizeCap(PDFileKind kind);

/* Reads the file at path whole into a new CFData (*data, released by the
 * caller).  On failure *data is NULL and *reason, when reason is not NULL,
 * a new string that says why (NULL for paramErr). */
OSStatus PDCopyFileData(const char* path, PDFileKind kind, CFDataRef* data, CFStringRef* reason);

/* Opens the file at path for reading under the same rule, for a reader that
 * takes a descriptor (libcups): *descriptor is a blocking, close-on-exec
 * descriptor at the file's start, closed by the caller, or -1 on failure,
 * with *reason as above. */
OSStatus PDOpenFileForReading(const char* path, PDFileKind kind, int* descriptor, CFStringRef* reason);

#ifdef __cplusplus
}
#endif

#endif
