// The driving surface's system settings: the system version and region that
// Gestalt and the Script Manager report, the count of open compiled PPDs, and
// the PPD records the host lends the compiled-PPD library.
#include <PlatformDriving/PlatformDriving.h>

#include "CoreServices/SystemSettingsPrivate.h"
#include "PPDLib/PPDLibPrivate.h"

namespace
{

// Reads one version part of 1 to 3 decimal digits starting at *cursor and
// moves the cursor past it; false when there is no digit or too many.
bool ReadVersionPart(const char** cursor, int* value)
{
    const char* text = *cursor;
    int digits = 0;
    int result = 0;
    while (text[digits] >= '0' && text[digits] <= '9') {
        if (digits == 3)
            return false;
        result = result * 10 + (text[digits] - '0');
        ++digits;
    }
    if (digits == 0)
        return false;
    *cursor = text + digits;
    *value = result;
    return true;
}

} // namespace

// Sets the packed version that Gestalt('sysv') reports.
void PDSetSystemVersion(SInt32 packedVersion)
{
    SystemSettingsSetVersion(packedVersion);
}

// Parses "10.x.y" (x, y of up to three digits) into the packed form 0x10xy,
// each of x and y capped at 9 as the system packs them (10.4.11 is 0x1049,
// 10.10.0 is 0x1090); false, with *packedVersion 0, for anything else.
Boolean PDParseSystemVersion(const char* text, SInt32* packedVersion)
{
    if (packedVersion == nullptr)
        return false;
    *packedVersion = 0;
    if (text == nullptr)
        return false;

    int parts[3] = {0, 0, 0};
    int count = 0;
    const char* cursor = text;
    while (true) {
        if (count == 3 || !ReadVersionPart(&cursor, &parts[count]))
            return false;
        ++count;
        if (*cursor == '\0')
            break;
        if (*cursor != '.')
            return false;
        ++cursor;
    }
    if (count != 3 || parts[0] != 10)
        return false;
    const int minor = parts[1] > 9 ? 9 : parts[1];
    const int bugFix = parts[2] > 9 ? 9 : parts[2];
    *packedVersion = 0x1000 | (minor << 4) | bugFix;
    return true;
}

// Sets the region code that GetScriptManagerVariable(smRegionCode) reports.
void PDSetRegionCode(long regionCode)
{
    SystemSettingsSetRegion(regionCode);
}

// Answers how many compiled PPDs are open and not yet closed.
long PDGetOpenCompiledPPDCount(void)
{
    return PPDLibOpenContextCount();
}

// Lends the compiled-PPD library the host's record of the PPD at path.
OSStatus PDLendParsedPPD(const char* path, struct ppd_file_s* ppd)
{
    return PPDLibLendRecord(path, ppd);
}

// Ends the loan of ppd.
OSStatus PDTakeBackParsedPPD(struct ppd_file_s* ppd)
{
    return PPDLibTakeBackRecord(ppd);
}

// Answers how many lent records have not been taken back.
long PDGetLentParsedPPDCount(void)
{
    return PPDLibLentRecordCount();
}
