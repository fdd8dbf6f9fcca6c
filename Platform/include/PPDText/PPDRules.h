// Rules about reading a PPD that the pane, the compiled-PPD library and the
// host must apply alike, so each is written once here: which group holds the
// printer's installable options, and on which systems the pane reads the
// PPD through CUPS.
#ifndef PPDRULES_H
#define PPDRULES_H

#include <CoreFoundation/CoreFoundation.h>
#include <cups/ppd.h>

// The name of the PPD group that holds the printer's installable options.
#define kPPDInstallableGroupName "InstallableOptions"

// The PPD's top-level group named exactly "InstallableOptions" (libcups
// keeps one group per name; subgroups and names that only begin so do not
// count), or NULL when it has none or ppd is NULL.
ppd_group_t* FindPPDInstallableGroup(ppd_file_t* ppd);
const ppd_group_t* FindPPDInstallableGroup(const ppd_file_t* ppd);

// Whether the pane reads the PPD through CUPS (the session's ppd_file_t)
// rather than through the compiled-PPD library on the system whose packed
// version ('sysv') is packedVersion: the version's hexadecimal digits, read
// back as a decimal number, are above 1029, so 10.3.0 (0x1030) and later.
// The decimal reading stops at the first digit above 9 (0x103A reads as
// 103) and a version that could not be read (0) has no CUPS.
bool IsPPDReadThroughCups(SInt32 packedVersion);

#endif
