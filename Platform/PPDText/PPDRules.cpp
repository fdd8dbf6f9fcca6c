// The rules about reading a PPD that the pane, the compiled-PPD library and
// the host share.

#include <PPDText/PPDRules.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The PPD's top-level "InstallableOptions" group, or NULL (see the header).
ppd_group_t* FindPPDInstallableGroup(ppd_file_t* ppd)
{
    if (ppd == NULL || ppd->groups == NULL)
        return NULL;
    for (int g = 0; g < ppd->num_groups; g++) {
        if (std::strcmp(ppd->groups[g].name, kPPDInstallableGroupName) == 0)
            return &ppd->groups[g];
    }
    return NULL;
}

// The same group of a PPD the caller only reads.
const ppd_group_t* FindPPDInstallableGroup(const ppd_file_t* ppd)
{
    return FindPPDInstallableGroup(const_cast<ppd_file_t*>(ppd));
}

// True when the packed version's hexadecimal digits, read as a decimal
// number, are above 1029 (see the header).
bool IsPPDReadThroughCups(SInt32 packedVersion)
{
    char versionText[10];
    std::snprintf(versionText, sizeof(versionText), "%x", (unsigned int)packedVersion);
    return std::atoi(versionText) - 1029 > 0;
}
