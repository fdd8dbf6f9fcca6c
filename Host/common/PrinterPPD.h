// The printer's PPD as the host reads it with libcups: opening it with
// libcups's own error report, its texts as the pane reads them, its page
// sizes, and the keys of the bundle's list that it offers as rows.
#ifndef HOST_PRINTERPPD_H
#define HOST_PRINTERPPD_H

#include <CoreFoundation/CoreFoundation.h>
#include <PPDText/PPDText.h>
#include <cups/ppd.h>

#include <string>
#include <utility>
#include <vector>

struct PrinterPPD {
    ppd_file_t* ppd = nullptr;        // owned; closed by ClosePrinterPPD
    st_PPDTextSource textSource = {}; // how its texts are read, filled when it is opened
    std::string path;
    bool lent = false; // lent to the compiled-PPD library (LendPrinterPPD)
};

// Opens the PPD file at path; false with libcups's error text and line in
// *error when libcups cannot read it (ppd stays null).
// With everyLanguage, the translations of every language are kept (libcups
// keeps only the user's language's otherwise), for a bundle laid out in each.
bool OpenPrinterPPD(const std::string& path, PrinterPPD& printer, std::string* error, bool everyLanguage = false);

// The languages the PPD translates its texts into, "ll" or "ll_CC" in the
// order they first appear (its *cupsLanguages, then the prefixes of its
// "ll.Keyword" lines; "jp" read as "ja"), the PPD opened with everyLanguage.
std::vector<std::string> PPDTranslatedLanguages(const PrinterPPD& printer);

// Closes the PPD, if open, taking it back from the compiled-PPD library first.
void ClosePrinterPPD(PrinterPPD& printer);

// Lends the open PPD to the compiled-PPD library, which then compiles the
// pane's view of the same file from it rather than parsing the file again;
// the host keeps owning it and its marks stay the host's. False when nothing
// is open or the library refuses (it then parses the file itself).
bool LendPrinterPPD(PrinterPPD& printer);

// The PPD's NickName, or "" when it has none.
std::string PPDNickName(const PrinterPPD& printer);

// The PPD's default PageSize choice (its marked choice after the defaults
// were marked, else its DefaultPageSize), or "" when it has no PageSize.
std::string PPDDefaultPaper(const PrinterPPD& printer);

// The first page size the PPD lists (its custom size left out), or "" when
// it lists none.
std::string PPDFirstPaper(const PrinterPPD& printer);

// Width and length in points of the PPD's page size name; false when the PPD
// does not have that size.
bool PPDPaperDimensions(const PrinterPPD& printer, const std::string& name, double* width, double* length);

// Largest difference, in hundredths of a millimetre (PWG units), of width and
// of length at which a size is still a PPD size: libcups takes a PPD size for
// a job's size when each differs by less than this (_ppdCacheGetPageSize in
// ppd-cache.c, Adobe's matching epsilon of 5 points), comparing both as
// PWG_FROM_POINTS gives them.
const int kPPDSizeTolerance = 176;

// The first page size the PPD lists (its custom size left out) whose width
// and length each differ from width x length points by less than
// kPPDSizeTolerance, or "" when none does.
std::string PPDPaperOfSize(const PrinterPPD& printer, double width, double length);

// The PPD's custom page size range in points (ParamCustomPageSize and
// MaxMediaWidth/MaxMediaHeight, as libcups reads them); false, and all four
// values 0, when the PPD offers no custom page size.
struct CustomSizeRange {
    double minWidth = 0, minLength = 0, maxWidth = 0, maxLength = 0;
};
bool PPDCustomSizeRange(const PrinterPPD& printer, CustomSizeRange* range);

// Whether the PPD offers a custom page size whose range holds width x length
// points, its ends included.
bool PPDCustomSizeFits(const PrinterPPD& printer, double width, double length);

// A PPD text (a translation string) as UTF-8, read as the pane reads its
// titles (PPDText.h); keyword when the text is empty or cannot be decoded.
std::string PPDTextAsUTF8(const PrinterPPD& printer, const char* text, const char* keyword);

// The text the pane shows in language ("ll" or "ll_CC") for an option or
// group keyword (spec null) or for its choice spec, as UTF-8: the PPD's
// translation with libcups's fallbacks, else mainText (PPDText.h,
// CreateStringFromPPDTranslation); the keyword, or spec, when nothing gives one.
std::string PPDTranslationAsUTF8(const PrinterPPD& printer, const std::string& language, const char* keyword,
                                 const char* spec, const char* mainText);

// One key of the bundle's list that the PPD offers with choices: such keys,
// in list order, become the pane's rows.
struct RowKey {
    std::string key;      // as the bundle lists it
    long listPosition;    // its position in PMPPDKeysSupported (the nib's 1000+i and 2000+i)
    ppd_option_t* option; // the PPD's option (borrowed from the PPD)
};

// The rows' keys: every position of keyList whose key the PPD offers with at
// least one choice, found as the pane finds it (ppdFindOption).
std::vector<RowKey> RowKeysFromPPD(const PrinterPPD& printer, CFArrayRef keyList);

// The default choice of every option in the PPD's "InstallableOptions"
// group, in PPD order: what a queue's PPD says is installed.
std::vector<std::pair<std::string, std::string>> PPDInstalledDefaults(const PrinterPPD& printer);

// The PPD's top-level group named "InstallableOptions" (libcups keeps one
// group per name), or null when it has none: FindPPDInstallableGroup
// (PPDText/PPDRules.h) of the printer's PPD.
const ppd_group_t* PPDInstallableGroup(const PrinterPPD& printer);

// The most choices a popup row holds (its value and maximum are 16-bit
// signed); the pane gives a key with more no row.
const int kMaxPopupChoiceCount = 32767;

// For each key of the list whose choices do not fit a popup, a sentence
// saying so ("InputSlot has 40000 choices, more than a popup holds (32767)").
std::vector<std::string> TooManyChoicesTexts(const std::vector<RowKey>& keys);

// The PPD's option of key (ppdFindOption), or null when it has none.
const ppd_option_t* PPDOption(const PrinterPPD& printer, const std::string& key);

// The index of choice among the option's choices, in PPD order, or -1.
int PPDChoiceIndex(const ppd_option_t* option, const std::string& choice);

// True when the PPD has option key with a choice named choice.
bool PPDHasChoice(const PrinterPPD& printer, const std::string& key, const std::string& choice);

// The choice keywords of an option, comma-separated, for messages ("" for none).
std::string PPDChoiceList(const ppd_option_t* option);

#endif
