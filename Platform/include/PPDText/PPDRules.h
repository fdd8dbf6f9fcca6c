// Rules about reading a PPD that the pane, the compiled-PPD library and the
// host must apply alike, so each is written once here: which group holds the
// printer's installable options.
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

#endif
