/* What the compiled-PPD library's own files share: the layout of an open
 * compiled PPD, the registry of live contexts and the title conversion.
 *
 * A compiled PPD holds no libcups object: ppdOpenCompiledPPDFromTicket reads
 * the file with libcups, copies what the library answers into the tables
 * below and closes the ppd_file_t again.  When the host has lent the library
 * its own record of that very file (PDLendParsedPPD), the tables are copied
 * from the lent record instead, which the library neither marks nor closes.
 *
 *   keys[m - 1]             main key with Mindex m (UI options first, in group
 *                           and subgroup order, then other main keywords that
 *                           carry option keywords)
 *   optionKeywords[o - 1]   choice keyword with Oindex o, one per keyword
 *   keysByKeyword,          the indices sorted by their keywords, and each
 *   optionsByKeyword,       key's choice positions sorted by Oindex, searched
 *   choicesByIndex          by halves: two bytes an entry, no keyword copied
 *   translations[t - 1]     title with Tindex t, in titleEncoding: the
 *                           script encoding, or UTF-8 when that cannot hold
 *                           every title of the PPD
 *   constraintBlock         the UIConstraint list, empty choices expanded
 *   rawConstraints          the UIConstraints that name an installable option,
 *                           as the PPD states them, for the installed-options
 *                           rule (a constraint naming none never applies)
 *   customMinimum/Maximum   the custom page size's range, when it has one
 *   keys[m - 1].customParams  the values of a key's custom option (not the
 *                           page size's), in order, with their names
 */
#ifndef PLATFORM_PPDLIB_PPDLIBPRIVATE_H
#define PLATFORM_PPDLIB_PPDLIBPRIVATE_H

#include <PPDLib/PPDLib.h>

#include <string>
#include <sys/stat.h>
#include <vector>

struct ppd_file_s;

/* Largest count an index or the constraint list's 16-bit count can carry. */
constexpr size_t kPPDLibMaxIndex = 32767;
/* Longest string that crosses the library (the length byte's range). */
constexpr size_t kPPDLibMaxString = 255;

/* One main key: a user-interface option (type 1) or another main keyword
 * with option keywords (type 2; no header, options or forbidden flags). */
struct CompiledMainKey {
    std::string keyword; /* UTF-8 */
    SInt16 type = 0;
    Tindex title = 0;                       /* 0: no title */
    xUIHeader header = {};                  /* type 1 only */
    std::vector<xUIOption> options;         /* type 1: one per choice, PPD order */
    std::vector<Oindex> choices;            /* every choice keyword, PPD order */
    std::vector<Tindex> choiceTitles;       /* parallel to choices */
    std::vector<UInt16> choicesByIndex;     /* positions in choices, by their Oindex */
    std::vector<xCustomParam> customParams; /* type 1: its custom option's values, in order */
    std::vector<std::string> customNames;   /* parallel to customParams, UTF-8 */
};

/* A UIConstraint as the PPD states it (choices may be empty); kept only
 * when one of its options is installable. */
struct RawConstraint {
    std::string option1, choice1, option2, choice2;
};

/* An option of the top-level group named exactly "InstallableOptions". */
struct InstallableOption {
    std::string keyword;
    std::string defaultChoice;
};

struct OpaquePPDContext {
    std::vector<CompiledMainKey> keys;
    std::vector<Mindex> keysByKeyword; /* every Mindex, by its keyword */
    std::vector<std::string> optionKeywords;
    std::vector<Oindex> optionsByKeyword; /* every Oindex, by its keyword */
    std::vector<std::string> translations;
    CFStringEncoding titleEncoding = kCFStringEncodingMacRoman;
    UIConstraintList* constraintBlock = nullptr; /* malloc'd, never NULL once open */
    std::vector<RawConstraint> rawConstraints;
    std::vector<InstallableOption> installableOptions;
    bool customPageSize = false;      /* the PPD offers a custom page size */
    double customMinimum[2] = {0, 0}; /* its smallest width and length, points */
    double customMaximum[2] = {0, 0}; /* its largest */
    FSSpec spec = {};
};

/* ---- Lookups ------------------------------------------------------------ */

/* The Mindex of a main keyword (exact, case-sensitive), 0 when the PPD lacks it. */
Mindex PPDLibFindMainIndex(const OpaquePPDContext& context, const std::string& keyword);
/* The Oindex of a choice keyword (exact, case-sensitive), 0 when no key has it. */
Oindex PPDLibFindOptionIndex(const OpaquePPDContext& context, const std::string& keyword);
/* Sets *position to choice's position among key's choices; false when key
 * lacks the choice. */
bool PPDLibFindChoicePosition(const CompiledMainKey& key, Oindex choice, size_t* position);

/* ---- Live contexts ------------------------------------------------------ */

void PPDLibRegisterContext(PPDContext context);
/* True when it was live and is now forgotten. */
bool PPDLibForgetContext(PPDContext context);
/* True for a context opened and not yet closed. */
bool PPDLibIsLiveContext(PPDContext context);
long PPDLibOpenContextCount(void);

/* ---- Records lent by the host ------------------------------------------ */

/* What tells one state of a file from another: a record lent for a file is
 * used only while the file still has the identity it had when lent. */
struct PPDFileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified = {};
    struct timespec changed = {};
};
/* The identity of a regular file; false for anything else or a failed stat. */
bool PPDLibIdentifyFile(const char* path, PPDFileIdentity* identity);
/* Records ppd as a parse of the file at path as it is now (replacing an
 * earlier loan of ppd); paramErr for NULL arguments or a path that is not a
 * regular file. */
OSStatus PPDLibLendRecord(const char* path, struct ppd_file_s* ppd);
/* Forgets the loan of ppd; paramErr when ppd is not lent. */
OSStatus PPDLibTakeBackRecord(struct ppd_file_s* ppd);
/* The lent record of the file with this identity, or NULL. */
struct ppd_file_s* PPDLibFindLentRecord(const PPDFileIdentity& identity);
long PPDLibLentRecordCount(void);

/* ---- Compilation -------------------------------------------------------- */

/* True for the choices that a UIConstraint naming no choice of a key leaves
 * out: None, Off and False, compared without case as libcups does. */
bool PPDLibIsOffChoice(const std::string& keyword);

/* Compiles the PPD at path into a new context (titles in titleEncoding, or
 * in UTF-8 when that encoding cannot hold them all; options' and choices'
 * titles from the PPD's translations for language when it names one), from the record lent
 * for the file when there is one, else from a parse of its own;
 * kPPDLibOpenErr when libcups cannot read it or its tables do not fit the
 * 16-bit indices. */
OSStatus PPDLibCompileFile(const char* path, CFStringEncoding titleEncoding, const char* language, PPDContext* context);
void PPDLibDisposeContext(PPDContext context);

/* ---- Strings ------------------------------------------------------------ */

/* Converts UTF-8 text to Mac Roman or Mac Japanese; a character the target
 * lacks (or a malformed byte sequence) becomes '?'.  The result is cut to at
 * most maxBytes at a character boundary of the target.  *lossless, when
 * given, tells whether no '?' stands in for a character.  One converter
 * serves a whole compilation. */
class PPDLibTitleConverter
{
  public:
    explicit PPDLibTitleConverter(CFStringEncoding target);
    ~PPDLibTitleConverter();
    PPDLibTitleConverter(const PPDLibTitleConverter&) = delete;
    PPDLibTitleConverter& operator=(const PPDLibTitleConverter&) = delete;

    std::string Convert(const std::string& utf8, size_t maxBytes, bool* lossless = nullptr);

  private:
    CFStringEncoding m_target;
    void* m_converter; /* iconv_t, (void*)-1 when unavailable */
};
/* The same for a single text. */
std::string PPDLibConvertTitle(const std::string& utf8, CFStringEncoding target, size_t maxBytes);
/* Cuts UTF-8 text to at most maxBytes without splitting a character. */
std::string PPDLibCutUTF8(const std::string& text, size_t maxBytes);
/* Cuts Shift-JIS text to at most maxBytes without splitting a double-byte character. */
std::string PPDLibCutShiftJIS(const std::string& text, size_t maxBytes);
/* Writes text (at most 255 bytes) as a length-prefixed string. */
void PPDLibWritePascal(const std::string& text, StringPtr out);

#endif
