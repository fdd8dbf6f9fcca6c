// The option model: the supported PPD main keys with their choices and the
// constraint tests on them.  This file makes and frees the model and holds
// what both ways of building it share: the queries, the product check and
// the page format's paper size.  Building from a CUPS ppd_file_t is in
// CPPDInformationCups.cpp, building from a compiled PPD in
// CPPDInformationCompiled.cpp.

// libcups marks its PPD interface deprecated; SetPageSizeSelection marks the
// page size and reads the custom page size range through it.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include "CPPDInformation.h"
#include "CPPDInformationPrivate.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <strings.h>
#include <vector>

namespace
{

// PageSize's choice for the PPD's custom page size, and the prefix of the
// keyword that gives it a size ("Custom.WIDTHxLENGTH").
const char kCustomChoice[] = "Custom";
const char kCustomSizePrefix[] = "Custom.";

// Writes a size in points to the hundredth of a point, without trailing
// zeros, '.' as the decimal point whatever the locale; false when it does
// not fit.
bool FormatPoints(double points, char** at, char* end)
{
    std::to_chars_result written = std::to_chars(*at, end, std::round(points * 100) / 100);
    if (written.ec != std::errc())
        return false;
    *at = written.ptr;
    return true;
}

// Makes the PageSize keyword "Custom.WIDTHxLENGTH" of a size in points (the
// form libcups's ppdMarkOption takes for the custom page size), to the
// hundredth of a point; NULL when it cannot be made.
CFStringRef CreateCustomSizeKeyword(double width, double length)
{
    char keyword[kStringBufferSize];
    char* at = keyword + strlen(kCustomSizePrefix);
    char* end = keyword + sizeof(keyword) - 1;
    memcpy(keyword, kCustomSizePrefix, strlen(kCustomSizePrefix));
    if (!FormatPoints(width, &at, end) || at >= end)
        return NULL;
    *at++ = 'x';
    if (!FormatPoints(length, &at, end))
        return NULL;
    *at = '\0';
    return CFStringCreateWithCString(kCFAllocatorDefault, keyword, kCFStringEncodingUTF8);
}

// Reads the width and length in points of the unadjusted page of a paper
// info ticket (its top, left, bottom and right edges); false when it has no
// such rectangle of four numbers.
bool ReadPageRectSize(PMTicketRef pageInfoTicket, double* width, double* length)
{
    *width = 0;
    *length = 0;
    CFArrayRef pageRect = NULL;
    if (PMTicketGetCFArray(pageInfoTicket, 0, 0, kPMUnadjustedPageRectKey, &pageRect) != kPMNoError ||
        pageRect == NULL || CFArrayGetCount(pageRect) < 4)
        return false;
    double edges[4] = {0, 0, 0, 0};
    for (CFIndex i = 0; i < 4; i++) {
        CFNumberRef number = (CFNumberRef)CFArrayGetValueAtIndex(pageRect, i);
        if (number == NULL || CFGetTypeID(number) != CFNumberGetTypeID())
            return false;
        CFNumberGetValue(number, kCFNumberDoubleType, &edges[i]);
    }
    double margY = edges[0];
    double margX = edges[1];
    double rectY = edges[2];
    double rectX = edges[3];
    *width = rectX - margX;
    *length = rectY - margY;
    return true;
}

// Releases a CF object if set and sets the reference to value.
void ReplaceString(CFStringRef* string, CFStringRef value)
{
    if (*string != NULL)
        CFRelease(*string);
    *string = value;
}

// Releases a CF object if set and clears the reference.
void ReleaseAndClear(CFStringRef* string)
{
    if (*string != NULL) {
        CFRelease(*string);
        *string = NULL;
    }
}

// Frees one record and everything it owns.
void FreeUIHeader(pst_UIHeader header)
{
    if (header == NULL)
        return;
    ReleaseAndClear(&header->ui_key);
    ReleaseAndClear(&header->ui_string);
    ReleaseAndClear(&header->default_option);
    if (header->option != NULL) {
        for (int j = 0; j < header->numOption; j++) {
            ReleaseAndClear(&header->option[j].option_key);
            ReleaseAndClear(&header->option[j].option_string);
        }
        delete[] header->option;
        header->option = NULL;
    }
    ReleaseAndClear(&header->customKeyword);
    delete header->custom;
    header->custom = NULL;
    delete header;
}

} // namespace

// Makes an empty model: no keys, no compiled PPD, Mac Roman texts.
CPPDInformation::CPPDInformation()
    : m_ppdContext(NULL), m_FSSpec(), m_encoding(kCFStringEncodingMacRoman), m_keyInfoArray(NULL), m_pageSize(),
      m_PPDInfoDict(NULL), m_pageFormatPaper(NULL), m_customRange(), m_pageFormatCustomSize(NULL),
      m_customPageSize(NULL)
{
    GetPPDTextSource(NULL, &m_textSource);
}

// Frees every record once (a key named twice shares one), the key array and
// the dictionary, then closes the compiled PPD if one is open.  The CUPS PPD
// belongs to the print session and stays open.
CPPDInformation::~CPPDInformation()
{
    if (m_PPDInfoDict != NULL) {
        // A record shared by keys named twice is freed at its first key; the
        // search allocates nothing, so a teardown with no memory left is safe.
        CFIndex count = m_keyInfoArray != NULL ? CFArrayGetCount(m_keyInfoArray) : 0;
        for (CFIndex i = 0; i < count; i++) {
            pst_UIHeader header =
                (pst_UIHeader)CFDictionaryGetValue(m_PPDInfoDict, CFArrayGetValueAtIndex(m_keyInfoArray, i));
            bool alreadyFreed = false;
            for (CFIndex j = 0; header != NULL && !alreadyFreed && j < i; j++)
                alreadyFreed = CFDictionaryGetValue(m_PPDInfoDict, CFArrayGetValueAtIndex(m_keyInfoArray, j)) == header;
            if (header != NULL && !alreadyFreed)
                FreeUIHeader(header);
        }
        CFRelease(m_PPDInfoDict);
        m_PPDInfoDict = NULL;
    }
    if (m_keyInfoArray != NULL) {
        CFRelease(m_keyInfoArray);
        m_keyInfoArray = NULL;
    }
    ReleaseAndClear(&m_pageFormatPaper);
    ReleaseAndClear(&m_pageFormatCustomSize);
    ReleaseAndClear(&m_customPageSize);
    if (m_ppdContext != NULL) {
        ppdCloseCompiledPPDFromTicket(m_ppdContext, &m_FSSpec);
        m_ppdContext = NULL;
    }
}

// Makes the empty key dictionary and key array that a builder fills.  False
// (both left NULL) when either cannot be made.
bool CPPDInformation::CreateKeyContainers()
{
    m_PPDInfoDict = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFCopyStringDictionaryKeyCallBacks, NULL);
    m_keyInfoArray = CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
    if (m_PPDInfoDict != NULL && m_keyInfoArray != NULL)
        return true;
    if (m_PPDInfoDict != NULL)
        CFRelease(m_PPDInfoDict);
    if (m_keyInfoArray != NULL)
        CFRelease(m_keyInfoArray);
    m_PPDInfoDict = NULL;
    m_keyInfoArray = NULL;
    return false;
}

// ---- Queries ---------------------------------------------------------------

// Returns the number of accepted keys (0 before building).
UInt16 CPPDInformation::GetMatchPPDKeyNum()
{
    if (m_keyInfoArray == NULL)
        return 0;
    // Keys past the 16-bit count are never reached.
    CFIndex count = CFArrayGetCount(m_keyInfoArray);
    return count > 0xFFFF ? (UInt16)0xFFFF : (UInt16)count;
}

// Returns the key at model index index, borrowed; NULL out of range.
CFStringRef CPPDInformation::GetKeyAtIndex(int index)
{
    if (m_keyInfoArray == NULL || index < 0 || index >= CFArrayGetCount(m_keyInfoArray))
        return NULL;
    return (CFStringRef)CFArrayGetValueAtIndex(m_keyInfoArray, index);
}

// Returns the record of key (owned by the model), or NULL when it has none.
pst_UIHeader CPPDInformation::GetUIHeader(CFStringRef key)
{
    if (m_PPDInfoDict == NULL || key == NULL)
        return NULL;
    return (pst_UIHeader)CFDictionaryGetValue(m_PPDInfoDict, key);
}

// The records of the model's keys by index (NULL for a key without one),
// gathered again when the key count has changed.
const std::vector<pst_UIHeader>& CPPDInformation::GetUIHeaders()
{
    size_t count = GetMatchPPDKeyNum();
    if (m_headersByIndex.size() != count) {
        m_headersByIndex.clear();
        m_headersByIndex.reserve(count);
        m_headerFoundByOwnKey.assign(count, false);
        for (size_t k = 0; k < count; k++) {
            pst_UIHeader header = GetUIHeader(GetKeyAtIndex((int)k));
            m_headersByIndex.push_back(header);
            m_headerFoundByOwnKey[k] = header != NULL && GetUIHeader(header->ui_key) == header;
        }
    }
    return m_headersByIndex;
}

// Sets noFreeChoice on every record whose choices the installed options all
// rule out (isConflict set on each).
void CPPDInformation::MarkKeysWithoutFreeChoice()
{
    for (pst_UIHeader header : GetUIHeaders()) {
        if (header == NULL || header->option == NULL || header->numOption <= 0)
            continue;
        bool free = false;
        for (int j = 0; !free && j < header->numOption; j++)
            free = !header->option[j].isConflict;
        header->noFreeChoice = free ? 0 : 1;
    }
}

// Returns the page format's PPD paper name (borrowed), or NULL.
CFStringRef CPPDInformation::GetPageFormatPaper()
{
    return m_pageFormatPaper;
}

// Returns the page format's paper as a custom size keyword (borrowed), or NULL.
CFStringRef CPPDInformation::GetPageFormatCustomSize()
{
    return m_pageFormatCustomSize;
}

// Returns the index of PageSize's "Custom" for a custom size keyword the
// custom range holds, its size in points in *width and *length; else -1.
SInt32 CPPDInformation::FindCustomPageSizeChoice(CFStringRef ui_key, CFStringRef option_key, double* width,
                                                 double* length)
{
    if (width != NULL)
        *width = 0;
    if (length != NULL)
        *length = 0;
    if (width == NULL || length == NULL || !IsString(ui_key) || !IsString(option_key) ||
        CFStringCompare(ui_key, CFSTR("PageSize"), 0) != kCFCompareEqualTo)
        return -1;
    char keyword[kStringBufferSize];
    double w = 0, l = 0;
    if (!CFStringGetCString(option_key, keyword, sizeof(keyword), kCFStringEncodingUTF8) ||
        !ParsePPDCustomSizeKeyword(keyword, &w, &l) || !IsInCustomPageSizeRange(w, l))
        return -1;
    SInt32 index = FindPPDKeyPairsMatch(ui_key, CFSTR("Custom"));
    if (index != -1) {
        *width = w;
        *length = l;
    }
    return index;
}

// Makes width x length points the size of PageSize's "Custom"; a size whose
// keyword cannot be made leaves the one held.
void CPPDInformation::SetCustomPageSize(double width, double length)
{
    CFStringRef keyword = CreateCustomSizeKeyword(width, length);
    if (keyword != NULL)
        ReplaceString(&m_customPageSize, keyword);
}

// Returns the index of ui_key's "Custom" for a keyword giving values its
// custom option takes; else -1 with the reason in *error.
SInt32 CPPDInformation::FindCustomValueChoice(CFStringRef ui_key, CFStringRef option_key, std::string* error)
{
    if (error != NULL)
        error->clear();
    pst_UIHeader header = GetUIHeader(ui_key);
    if (header == NULL || header->custom == NULL || !IsString(option_key))
        return -1;
    std::string keyword = TextAsUTF8(option_key);
    std::vector<std::string> values;
    std::vector<bool> given;
    if (!IsPPDCustomKeyword(keyword.c_str()) ||
        !ParsePPDCustomKeyword(*header->custom, keyword, &values, &given, error))
        return -1;
    return FindPPDKeyPairsMatch(ui_key, CFSTR("Custom"));
}

// Makes keyword the values of header's "Custom".
void CPPDInformation::SetCustomValues(pst_UIHeader header, CFStringRef keyword)
{
    if (header == NULL || !IsString(keyword))
        return;
    ReplaceString(&header->customKeyword, CFStringCreateCopy(kCFAllocatorDefault, keyword));
}

// Returns the keyword to mark or write for header's choice option_key: the
// custom size's for PageSize's "Custom" when one is held, the values given
// for another key's "Custom", else option_key.
CFStringRef CPPDInformation::GetChoiceKeywordWithSize(pst_UIHeader header, CFStringRef option_key)
{
    if (header == NULL || !IsString(option_key) || !IsString(header->ui_key) ||
        CFStringCompare(option_key, CFSTR("Custom"), 0) != kCFCompareEqualTo)
        return option_key;
    if (header->customKeyword != NULL)
        return header->customKeyword;
    if (m_customPageSize == NULL || CFStringCompare(header->ui_key, CFSTR("PageSize"), 0) != kCFCompareEqualTo)
        return option_key;
    return m_customPageSize;
}

// The UTF-8 text of a string; empty for NULL or one that cannot be written.
std::string CPPDInformation::TextAsUTF8(CFStringRef text)
{
    if (!IsString(text))
        return std::string();
    CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(text), kCFStringEncodingUTF8) + 1;
    std::vector<char> buffer((size_t)(size > 0 ? size : 1), '\0');
    if (!CFStringGetCString(text, buffer.data(), size, kCFStringEncodingUTF8))
        return std::string();
    return std::string(buffer.data());
}

// Returns the encoding of the PPD's titles.
CFStringEncoding CPPDInformation::GetPPDEncodings()
{
    return m_encoding;
}

// Returns a new string of a text of the CUPS PPD the model was built from,
// read as the model reads its titles; the keyword (UTF-8) when the text is
// empty or cannot be decoded, NULL when neither gives a non-empty string.
CFStringRef CPPDInformation::CreatePPDTextString(const char* text, const char* keyword)
{
    CFStringRef string = CreateStringFromPPDText(&m_textSource, text);
    if (string == NULL && keyword != NULL && keyword[0] != '\0')
        string = CreateStringFromCString(keyword, kCFStringEncodingUTF8);
    return string;
}

// Returns the index of the first choice of ui_key whose keyword equals
// option_key exactly, or -1.
SInt32 CPPDInformation::FindPPDKeyPairsMatch(CFStringRef ui_key, CFStringRef option_key)
{
    pst_UIHeader header = GetUIHeader(ui_key);
    if (header == NULL || option_key == NULL || header->option == NULL)
        return -1;
    for (int j = 0; j < header->numOption; j++) {
        CFStringRef choice = header->option[j].option_key;
        if (choice != NULL && CFStringCompare(choice, option_key, 0) == kCFCompareEqualTo)
            return j;
    }
    return -1;
}

// Whether oIndex is one of the choices of the compiled PPD's user-interface
// key mIndex (false for 0 or a key without choices).
bool CPPDInformation::IsCompiledChoiceOfKey(Mindex mIndex, Oindex oIndex)
{
    if (m_ppdContext == NULL || mIndex == 0 || oIndex == 0)
        return false;
    SInt16 count = ppdCountUIOptions(m_ppdContext, mIndex);
    for (SInt16 i = 0; i < count; i++) {
        xUIOption optionUI = {};
        if (ppdGetIndUIOption(m_ppdContext, mIndex, i, &optionUI) == noErr && optionUI.optionKeyIndex == oIndex)
            return true;
    }
    return false;
}

// Returns the compiled PPD's main index of ui_key; 0 when it lacks the key.
Mindex CPPDInformation::GetMindex(PPDContext ppdContext, CFStringRef ui_key)
{
    if (ppdContext == NULL)
        return 0;
    Str255 caSerchKey = {0};
    AddPointer(ui_key, caSerchKey);
    return ppdGetMainIndex(ppdContext, caSerchKey);
}

// Returns the compiled PPD's index of the choice keyword option_key.
Oindex CPPDInformation::GetOindex(PPDContext ppdContext, CFStringRef option_key)
{
    if (ppdContext == NULL)
        return 0;
    Str255 caSerchKey = {0};
    AddPointer(option_key, caSerchKey);
    return ppdGetOptionIndex(ppdContext, caSerchKey);
}

// Writes inString into the 256-byte buffer caOutput as a length-prefixed
// UTF-8 string (empty when it needs more than 255 bytes).  Returns caOutput.
StringPtr CPPDInformation::AddPointer(CFStringRef inString, StringPtr caOutput)
{
    if (caOutput == NULL)
        return NULL;
    caOutput[0] = 0;
    if (!IsString(inString))
        return caOutput;

    if (!CFStringGetPascalString(inString, caOutput, kStringBufferSize, kCFStringEncodingUTF8))
        caOutput[0] = 0;
    return caOutput;
}

// ---- Product check and page size ------------------------------------------------

// Returns true when the printer has a PostScript driver and its make-and-model
// name equals an entry of printerInfoArray; *strMatchedModel then receives a
// copy of the name (the caller's).
Boolean CPPDInformation::CheckProducts(PMTicketRef printerInfo, CFArrayRef printerInfoArray,
                                       CFStringRef* strMatchedModel)
{
    if (printerInfo == NULL || strMatchedModel == NULL)
        return false;

    Boolean isPSDriver = false;
    if (PMTicketGetBoolean(printerInfo, 0, 0, kPMIsPostScriptDriverKey, &isPSDriver) != kPMNoError || !isPSDriver)
        return false;
    CFStringRef modelName = NULL;
    if (PMTicketGetCFString(printerInfo, 0, 0, kPMMakeAndModelNameKey, &modelName) != kPMNoError || modelName == NULL)
        return false;

    CFIndex count = printerInfoArray != NULL ? CFArrayGetCount(printerInfoArray) : 0;
    for (CFIndex i = 0; i < count; i++) {
        CFStringRef product = (CFStringRef)CFArrayGetValueAtIndex(printerInfoArray, i);
        if (IsString(product) && CFStringCompare(modelName, product, 0) == kCFCompareEqualTo) {
            *strMatchedModel = CFStringCreateCopy(kCFAllocatorDefault, modelName);
            return true;
        }
    }
    return false;
}

// Reads the PPD's custom page size range into m_customRange: from the CUPS
// PPD when ppd is given, else from the compiled PPD.
void CPPDInformation::ReadCustomPageSizeRange(ppd_file_t* ppd)
{
    m_customRange = CustomPageSizeRange();
    if (ppd == NULL) {
        m_customRange.offered = m_ppdContext != NULL && ppdGetCustomPageSizeRange(m_ppdContext, m_customRange.minimum,
                                                                                  m_customRange.maximum) != 0;
        return;
    }
    ppd_option_t* pageSize = ppdFindOption(ppd, "PageSize");
    if (!ppd->variable_sizes || pageSize == NULL || ppdFindChoice(pageSize, kCustomChoice) == NULL)
        return;
    m_customRange.offered = true;
    for (int i = 0; i < 2; i++) {
        m_customRange.minimum[i] = ppd->custom_min[i];
        m_customRange.maximum[i] = ppd->custom_max[i];
    }
}

// Whether the PPD's custom page size range holds width x length points, its
// ends included (compared as doubles).
bool CPPDInformation::IsInCustomPageSizeRange(double width, double length)
{
    return m_customRange.offered && width >= m_customRange.minimum[0] && width <= m_customRange.maximum[0] &&
           length >= m_customRange.minimum[1] && length <= m_customRange.maximum[1];
}

// Takes the page of the paper info ticket as the PPD's custom page size when
// the custom range holds it: records its keyword as the page format's paper
// and as the size PageSize's "Custom" stands for.  False, nothing recorded,
// otherwise.
bool CPPDInformation::TakePageAsCustomSize(PMTicketRef pageInfoTicket)
{
    double width = 0, length = 0;
    if (!ReadPageRectSize(pageInfoTicket, &width, &length) || !IsInCustomPageSizeRange(width, length))
        return false;
    CFStringRef keyword = CreateCustomSizeKeyword(width, length);
    if (keyword == NULL)
        return false;
    ReplaceString(&m_pageFormatCustomSize, keyword);
    ReplaceString(&m_customPageSize, (CFStringRef)CFRetain(keyword));
    return true;
}

// Carries the page format's paper into the model: on the CUPS path marks it
// as the PPD's PageSize, on the compiled path records it in m_pageSize.  A
// paper that is no PPD size but that the custom page size range holds
// (libcups's own range test when it takes a custom size for a job's size) is
// the custom size, marked with its dimensions ("Custom.WIDTHxLENGTH") and
// kept for the PageSize row.  Returns 0.
SInt16 CPPDInformation::SetPageSizeSelection(PMTicketRef paperInfoTicket, ppd_file_t* ppd)
{
    ReadCustomPageSizeRange(ppd);
    if (paperInfoTicket == NULL)
        return 0;
    PMTicketRef pageInfoTicket = NULL;
    if (PMTicketGetTicket(paperInfoTicket, kPMPaperInfoTicket, 0, &pageInfoTicket) != kPMNoError ||
        pageInfoTicket == NULL)
        return 0;
    CFStringRef paperSize = NULL;
    if (PMTicketGetCFString(pageInfoTicket, 0, 0, kPMPPDNameKey, &paperSize) != kPMNoError) {
        paperSize = NULL;
        if (PMTicketGetCFString(pageInfoTicket, 0, 0, kPMPaperNameKey, &paperSize) != kPMNoError)
            return 0;
    }
    if (paperSize != NULL && CFGetTypeID(paperSize) == CFStringGetTypeID() && m_pageFormatPaper == NULL)
        m_pageFormatPaper = CFStringCreateCopy(kCFAllocatorDefault, paperSize);

    if (ppd == NULL) {
        m_pageSize.selection.mIndex = GetMindex(m_ppdContext, CFSTR("PageSize"));
        m_pageSize.selection.oIndex = GetOindex(m_ppdContext, paperSize);
        m_pageSize.selection.flagConstraint = 0;
        if (paperSize != NULL && !IsCompiledChoiceOfKey(m_pageSize.selection.mIndex, m_pageSize.selection.oIndex) &&
            TakePageAsCustomSize(pageInfoTicket))
            m_pageSize.selection.oIndex = GetOindex(m_ppdContext, CFSTR("Custom"));
        return 0;
    }

    if (paperSize == NULL)
        return 0;
    char caSerchKey[kStringBufferSize];
    if (!CFStringGetCString(paperSize, caSerchKey, sizeof(caSerchKey), kCFStringEncodingUTF8))
        caSerchKey[0] = '\0';
    if (ppdIsMarked(ppd, "PageSize", caSerchKey))
        return 0;
    ppdMarkOption(ppd, "PageSize", caSerchKey);
    if (ppdIsMarked(ppd, "PageSize", caSerchKey))
        return 0;

    // Not a PPD size: the custom size when the page fits its range.
    char customKeyword[kStringBufferSize];
    if (TakePageAsCustomSize(pageInfoTicket) &&
        CFStringGetCString(m_pageFormatCustomSize, customKeyword, sizeof(customKeyword), kCFStringEncodingUTF8))
        ppdMarkOption(ppd, "PageSize", customKeyword);
    return 0;
}
