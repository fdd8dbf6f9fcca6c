// The libcups records the host lends the library: a host that has already
// parsed the printer's PPD lends its ppd_file_t, and compiling that same file
// copies the record instead of parsing the file a second time.  A loan is
// tied to the file's identity when lent; the library reads a lent record
// only while compiling, and never marks, keeps or closes it.
#include "PPDLib/PPDLibPrivate.h"

#include <vector>

namespace
{

// One loan: the host's record and the file it was lent for.
struct LentRecord {
    struct ppd_file_s* ppd; // the host's; never closed here
    PPDFileIdentity identity;
};

// The loans not taken back, in the order made.
std::vector<LentRecord>& LentRecords()
{
    static std::vector<LentRecord> records;
    return records;
}

// True for two equal file times.
bool SameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// True when a and b describe the same state of the same file.
bool SameIdentity(const PPDFileIdentity& a, const PPDFileIdentity& b)
{
    return a.device == b.device && a.inode == b.inode && a.size == b.size && SameTime(a.modified, b.modified) &&
           SameTime(a.changed, b.changed);
}

} // namespace

// Fills identity for the regular file at path; false for anything else.
bool PPDLibIdentifyFile(const char* path, PPDFileIdentity* identity)
{
    if (identity == nullptr)
        return false;
    *identity = PPDFileIdentity();
    struct stat info;
    if (path == nullptr || path[0] == '\0' || stat(path, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    *identity = PPDFileIdentity{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
    return true;
}

// Records ppd as a parse of the file at path as it is now; noErr, or
// paramErr for NULL arguments or a path that is not a regular file.
OSStatus PPDLibLendRecord(const char* path, struct ppd_file_s* ppd)
{
    PPDFileIdentity identity;
    if (ppd == nullptr || !PPDLibIdentifyFile(path, &identity))
        return paramErr;
    for (LentRecord& record : LentRecords()) {
        if (record.ppd == ppd) {
            record.identity = identity;
            return noErr;
        }
    }
    LentRecords().push_back({ppd, identity});
    return noErr;
}

// Forgets the loan of ppd; noErr, or paramErr when ppd is not lent.
OSStatus PPDLibTakeBackRecord(struct ppd_file_s* ppd)
{
    std::vector<LentRecord>& records = LentRecords();
    for (auto record = records.begin(); record != records.end(); ++record) {
        if (record->ppd == ppd) {
            records.erase(record);
            return noErr;
        }
    }
    return paramErr;
}

// The record lent for the file with identity, or NULL.
struct ppd_file_s* PPDLibFindLentRecord(const PPDFileIdentity& identity)
{
    for (const LentRecord& record : LentRecords())
        if (SameIdentity(record.identity, identity))
            return record.ppd;
    return nullptr;
}

// Answers the number of records lent and not taken back.
long PPDLibLentRecordCount(void)
{
    return static_cast<long>(LentRecords().size());
}
