// The option model: the supported PPD main keys with their choices and the
// constraint tests on them.  This file makes and frees the model and holds
// what both ways of building it share: the queries, the product check and
// the page format's paper size.  Building from a CUPS ppd_file_t is in
// CPPDInformationCups.cpp, building from a compiled PPD in
// CPPDInformationCompiled.cpp.

// libcups marks its PPD interface deprecated; SetPageSizeSelection marks the
// page size through it.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include "CPPDInformation.h"
#include "CPPDInformationPrivate.h"

#include <vector>

namespace
{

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
    delete header;
}

} // namespace

// Makes an empty model: no keys, no compiled PPD, Mac Roman texts.
CPPDInformation::CPPDInformation()
    : m_ppdContext(NULL), m_FSSpec(), m_encoding(kCFStringEncodingMacRoman), m_keyInfoArray(NULL), m_pageSize(),
      m_PPDInfoDict(NULL), m_pageFormatPaper(NULL)
{
    GetPPDTextSource(NULL, &m_textSource);
}

// Frees every record once (a key named twice shares one), the key array and
// the dictionary, then closes the compiled PPD if one is open.  The CUPS PPD
// belongs to the print session and stays open.
CPPDInformation::~CPPDInformation()
{
    if (m_PPDInfoDict != NULL) {
        std::vector<pst_UIHeader> freed;
        for (CFIndex i = 0; m_keyInfoArray != NULL && i < CFArrayGetCount(m_keyInfoArray); i++) {
            const void* key = CFArrayGetValueAtIndex(m_keyInfoArray, i);
            pst_UIHeader header = (pst_UIHeader)CFDictionaryGetValue(m_PPDInfoDict, key);
            if (header == NULL)
                continue;
            bool alreadyFreed = false;
            for (pst_UIHeader done : freed) {
                if (done == header) {
                    alreadyFreed = true;
                    break;
                }
            }
            if (alreadyFreed)
                continue;
            freed.push_back(header);
            FreeUIHeader(header);
        }
        CFRelease(m_PPDInfoDict);
        m_PPDInfoDict = NULL;
    }
    if (m_keyInfoArray != NULL) {
        CFRelease(m_keyInfoArray);
        m_keyInfoArray = NULL;
    }
    if (m_pageFormatPaper != NULL) {
        CFRelease(m_pageFormatPaper);
        m_pageFormatPaper = NULL;
    }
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

pst_UIHeader CPPDInformation::GetUIHeaderAtIndex(int index)
{
    const std::vector<pst_UIHeader>& headers = GetUIHeaders();
    if (index < 0 || (size_t)index >= headers.size())
        return NULL;
    return headers[(size_t)index];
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

// Returns the page format's PPD paper name (borrowed), or NULL.
CFStringRef CPPDInformation::GetPageFormatPaper()
{
    return m_pageFormatPaper;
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

// Carries the page format's paper into the model: on the CUPS path marks it
// as the PPD's PageSize (or the custom size when it is no PPD size but fits
// the custom maximum), on the compiled path records it in m_pageSize.
// Returns 0.
SInt16 CPPDInformation::SetPageSizeSelection(PMTicketRef paperInfoTicket, ppd_file_t* ppd)
{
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

    // Not a PPD size: fall back to the custom size when the page fits it.
    CFArrayRef pageRect = NULL;
    if (PMTicketGetCFArray(pageInfoTicket, 0, 0, kPMUnadjustedPageRectKey, &pageRect) != kPMNoError ||
        pageRect == NULL || CFArrayGetCount(pageRect) < 4)
        return 0;
    double edges[4] = {0, 0, 0, 0};
    for (CFIndex i = 0; i < 4; i++) {
        CFNumberRef number = (CFNumberRef)CFArrayGetValueAtIndex(pageRect, i);
        if (number == NULL || CFGetTypeID(number) != CFNumberGetTypeID())
            return 0;
        CFNumberGetValue(number, kCFNumberDoubleType, &edges[i]);
    }
    double margY = edges[0];
    double margX = edges[1];
    double rectY = edges[2];
    double rectX = edges[3];
    rectX = rectX - margX;
    rectY = rectY - margY;
    if (rectX <= (double)ppd->custom_max[0] && rectY <= (double)ppd->custom_max[1])
        ppdMarkOption(ppd, "PageSize", "Custom.");
    return 0;
}
