// The printer's PPD as the host reads it with libcups.
#include "PrinterPPD.h"

#include "CFConversions.h"
#include "HostFiles.h"
#include <PPDText/PPDRules.h>
#include <PPDText/PPDText.h>
#include <PlatformDriving/PlatformDriving.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cups/pwg.h>

// libcups marks its PPD interface deprecated; this file is where the host uses it.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

// libcups's reader with a choice of the translations kept, which libcups 2
// exports but declares only in its private header: 3 keeps every language's
// (its _PPD_LOCALIZATION_ALL, which ppdc and cupsd use to read a PPD whole).
extern "C" ppd_file_t* _ppdOpen(cups_file_t* fp, int localization);
static const int kKeepEveryLanguage = 3;

// Opens the PPD file at path (see the header).
bool OpenPrinterPPD(const std::string& path, PrinterPPD& printer, std::string* error, bool everyLanguage)
{
    if (error == nullptr)
        return false;
    error->clear();
    ClosePrinterPPD(printer);
    printer.path = path;
    // libcups reads from a descriptor opened under the platform's rule, so
    // that a pipe or a device is refused before it could block or run on.
    std::string reason;
    int descriptor = OpenFileForReading(path, kPDFilePPD, &reason);
    if (descriptor < 0) {
        *error = "cannot read the PPD: " + reason;
        return false;
    }
    cups_file_t* file = cupsFileOpenFd(descriptor, "r");
    if (file == nullptr) {
        close(descriptor);
        *error = "cannot read the PPD \"" + path + "\": no memory to open it";
        return false;
    }
    printer.ppd = everyLanguage ? _ppdOpen(file, kKeepEveryLanguage) : ppdOpen2(file);
    cupsFileClose(file);
    if (printer.ppd == nullptr) {
        int line = 0;
        ppd_status_t status = ppdLastError(&line);
        // libcups words its errors in the user's language, which it loads
        // then: with no memory left that load fails and the lookup crashes.
        std::string why = status == PPD_ALLOC_ERROR ? "not enough memory to read it" : ppdErrorString(status);
        *error = "cannot read the PPD \"" + path + "\": " + why + " on line " + std::to_string(line);
        return false;
    }
    GetPPDTextSource(printer.ppd, &printer.textSource);
    return true;
}

// True for "ll" or "ll_CC": two lowercase letters, then "_" and two capitals.
static bool IsLanguagePrefix(const std::string& text)
{
    auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
    auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    if (text.size() != 2 && text.size() != 5)
        return false;
    return lower(text[0]) && lower(text[1]) &&
           (text.size() == 2 || (text[2] == '_' && upper(text[3]) && upper(text[4])));
}

// The languages the PPD translates (see the header).
std::vector<std::string> PPDTranslatedLanguages(const PrinterPPD& printer)
{
    std::vector<std::string> languages;
    if (printer.ppd == nullptr)
        return languages;
    auto add = [&languages](std::string language) {
        if (language.compare(0, 2, "jp") == 0)
            language.replace(0, 2, "ja");
        if (IsLanguagePrefix(language) && std::find(languages.begin(), languages.end(), language) == languages.end())
            languages.push_back(language);
    };
    if (ppd_attr_t* listed = ppdFindAttr(printer.ppd, "cupsLanguages", nullptr); listed != nullptr && listed->value)
        for (const char* word = listed->value; *word != '\0';) {
            size_t length = std::strcspn(word, " \t");
            add(std::string(word, length));
            word += length;
            word += std::strspn(word, " \t");
        }
    for (int a = 0; a < printer.ppd->num_attrs; a++) {
        const char* name = printer.ppd->attrs[a]->name;
        const char* dot = std::strchr(name, '.');
        if (dot != nullptr && dot[1] != '\0')
            add(std::string(name, static_cast<size_t>(dot - name)));
    }
    return languages;
}

// Closes the PPD, if open, after ending its loan to the compiled-PPD library.
void ClosePrinterPPD(PrinterPPD& printer)
{
    if (printer.lent)
        PDTakeBackParsedPPD(printer.ppd);
    printer.lent = false;
    if (printer.ppd != nullptr)
        ppdClose(printer.ppd);
    printer.ppd = nullptr;
    printer.textSource = {};
}

// Lends the open PPD to the compiled-PPD library (see the header).
bool LendPrinterPPD(PrinterPPD& printer)
{
    if (printer.ppd == nullptr)
        return false;
    printer.lent = PDLendParsedPPD(printer.path.c_str(), printer.ppd) == noErr;
    return printer.lent;
}

// The PPD's NickName, or "".
std::string PPDNickName(const PrinterPPD& printer)
{
    if (printer.ppd == nullptr || printer.ppd->nickname == nullptr)
        return std::string();
    return printer.ppd->nickname;
}

// The PPD's default PageSize choice (see the header).
std::string PPDDefaultPaper(const PrinterPPD& printer)
{
    if (printer.ppd == nullptr)
        return std::string();
    ppd_choice_t* marked = ppdFindMarkedChoice(printer.ppd, "PageSize");
    if (marked != nullptr)
        return marked->choice;
    ppd_option_t* option = ppdFindOption(printer.ppd, "PageSize");
    if (option != nullptr && option->defchoice[0] != '\0')
        return option->defchoice;
    return std::string();
}

// The first page size the PPD lists, the custom size left out (see the header).
std::string PPDFirstPaper(const PrinterPPD& printer)
{
    if (printer.ppd == nullptr)
        return std::string();
    for (int i = 0; i < printer.ppd->num_sizes; i++) {
        const ppd_size_t& size = printer.ppd->sizes[i];
        if (size.name[0] != '\0' && strcmp(size.name, "Custom") != 0)
            return size.name;
    }
    return std::string();
}

// Width and length in points of a PPD page size (see the header).
bool PPDPaperDimensions(const PrinterPPD& printer, const std::string& name, double* width, double* length)
{
    if (printer.ppd == nullptr || width == nullptr || length == nullptr || name.empty())
        return false;
    // ppdPageSize also answers "Custom.WxH" names; only the PPD's own sizes count here.
    for (int i = 0; i < printer.ppd->num_sizes; i++) {
        const ppd_size_t& size = printer.ppd->sizes[i];
        if (std::strcmp(size.name, name.c_str()) == 0 && size.width > 0 && size.length > 0) {
            *width = size.width;
            *length = size.length;
            return true;
        }
    }
    return false;
}

// The first PPD size of width x length within libcups's tolerance (see the header).
std::string PPDPaperOfSize(const PrinterPPD& printer, double width, double length)
{
    if (printer.ppd == nullptr || !(width > 0) || !(length > 0))
        return std::string();
    int wanted[2] = {PWG_FROM_POINTS(width), PWG_FROM_POINTS(length)};
    for (int i = 0; i < printer.ppd->num_sizes; i++) {
        const ppd_size_t& size = printer.ppd->sizes[i];
        if (size.name[0] == '\0' || std::strcmp(size.name, "Custom") == 0 || size.width <= 0 || size.length <= 0)
            continue;
        if (std::abs(PWG_FROM_POINTS(size.width) - wanted[0]) < kPPDSizeTolerance &&
            std::abs(PWG_FROM_POINTS(size.length) - wanted[1]) < kPPDSizeTolerance)
            return size.name;
    }
    return std::string();
}

// The PPD's custom page size range (see the header).
bool PPDCustomSizeRange(const PrinterPPD& printer, CustomSizeRange* range)
{
    if (range == nullptr)
        return false;
    *range = CustomSizeRange();
    if (printer.ppd == nullptr || !printer.ppd->variable_sizes)
        return false;
    ppd_option_t* pageSize = ppdFindOption(printer.ppd, "PageSize");
    if (pageSize == nullptr || ppdFindChoice(pageSize, "Custom") == nullptr)
        return false;
    range->minWidth = printer.ppd->custom_min[0];
    range->minLength = printer.ppd->custom_min[1];
    range->maxWidth = printer.ppd->custom_max[0];
    range->maxLength = printer.ppd->custom_max[1];
    return true;
}

// Whether the custom page size range holds the size (see the header).
bool PPDCustomSizeFits(const PrinterPPD& printer, double width, double length)
{
    CustomSizeRange range;
    if (!PPDCustomSizeRange(printer, &range))
        return false;
    return width >= range.minWidth && width <= range.maxWidth && length >= range.minLength && length <= range.maxLength;
}

// A PPD text as UTF-8, read as the pane reads it (see the header).
std::string PPDTextAsUTF8(const PrinterPPD& printer, const char* text, const char* keyword)
{
    if (printer.ppd == nullptr)
        return std::string();
    ScopedCF<CFStringRef> string(CreateStringFromPPDText(&printer.textSource, text));
    if (string.Get() == nullptr)
        return keyword != nullptr ? keyword : std::string();
    return StringFromCF(string.Get());
}

// The translated text (see the header).
std::string PPDTranslationAsUTF8(const PrinterPPD& printer, const std::string& language, const char* keyword,
                                 const char* spec, const char* mainText)
{
    if (printer.ppd == nullptr || keyword == nullptr)
        return std::string();
    ScopedCF<CFStringRef> string(
        CreateStringFromPPDTranslation(printer.ppd, &printer.textSource, language.c_str(), keyword, spec, mainText));
    if (string.Get() == nullptr)
        return spec != nullptr ? spec : keyword;
    return StringFromCF(string.Get());
}

// The rows' keys (see the header).
std::vector<RowKey> RowKeysFromPPD(const PrinterPPD& printer, CFArrayRef keyList)
{
    std::vector<RowKey> rows;
    if (printer.ppd == nullptr || keyList == nullptr || CFGetTypeID(keyList) != CFArrayGetTypeID())
        return rows;
    for (CFIndex i = 0; i < CFArrayGetCount(keyList); i++) {
        std::string key = StringFromCF(CFArrayGetValueAtIndex(keyList, i));
        if (key.empty() || key.size() > 63)
            continue;
        ppd_option_t* option = ppdFindOption(printer.ppd, key.c_str());
        if (option == nullptr || option->num_choices <= 0)
            continue;
        rows.push_back(RowKey{key, static_cast<long>(i), option});
    }
    return rows;
}

// The default choices of the "InstallableOptions" group (see the header).
std::vector<std::pair<std::string, std::string>> PPDInstalledDefaults(const PrinterPPD& printer)
{
    std::vector<std::pair<std::string, std::string>> installed;
    const ppd_group_t* group = PPDInstallableGroup(printer);
    for (int o = 0; group != nullptr && o < group->num_options; o++) {
        const ppd_option_t& option = group->options[o];
        if (option.defchoice[0] != '\0' && PPDChoiceIndex(&option, option.defchoice) >= 0)
            installed.emplace_back(option.keyword, option.defchoice);
    }
    return installed;
}

// The PPD's "InstallableOptions" group, found by the rule the pane applies.
const ppd_group_t* PPDInstallableGroup(const PrinterPPD& printer)
{
    return FindPPDInstallableGroup(printer.ppd);
}

// The keys whose choices do not fit a popup, each in a sentence.
std::vector<std::string> TooManyChoicesTexts(const std::vector<RowKey>& keys)
{
    std::vector<std::string> texts;
    for (const RowKey& key : keys)
        if (key.option != nullptr && key.option->num_choices > kMaxPopupChoiceCount)
            texts.push_back(key.key + " has " + std::to_string(key.option->num_choices) +
                            " choices, more than a popup holds (" + std::to_string(kMaxPopupChoiceCount) + ")");
    return texts;
}

// The PPD's option of key (see the header).
const ppd_option_t* PPDOption(const PrinterPPD& printer, const std::string& key)
{
    return printer.ppd != nullptr ? ppdFindOption(printer.ppd, key.c_str()) : nullptr;
}

// True when the PPD has the option with that choice (see the header).
bool PPDHasChoice(const PrinterPPD& printer, const std::string& key, const std::string& choice)
{
    return printer.ppd != nullptr && PPDChoiceIndex(ppdFindOption(printer.ppd, key.c_str()), choice) >= 0;
}

// The index of choice among the option's choices, or -1.
int PPDChoiceIndex(const ppd_option_t* option, const std::string& choice)
{
    if (option == nullptr)
        return -1;
    for (int i = 0; i < option->num_choices; i++)
        if (choice == option->choices[i].choice)
            return i;
    return -1;
}

// The choices of an option, for messages (see the header).
std::string PPDChoiceList(const ppd_option_t* option)
{
    std::string list;
    for (int i = 0; option != nullptr && i < option->num_choices; i++)
        list += (list.empty() ? "" : ", ") + std::string(option->choices[i].choice);
    return list;
}
