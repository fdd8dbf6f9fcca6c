// The option model: supported PPD main keys with their choices, read from a
// CUPS ppd_file_t or from a compiled PPD, and the constraint tests on them.

// libcups marks its PPD interface deprecated; this file is one of the few
// that must call it.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include "CPPDInformation.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>
#include <vector>

namespace
{

// LanguageEncoding values the CUPS path recognises, compared exactly.
const char kISOLatin1[] = "ISOLatin1";
const char kWindowsANSI[] = "WindowsANSI";
const char kJIS83_RKSJ[] = "JIS83-RKSJ";
const char kUTF_8[] = "UTF-8";
const char kUTF8[] = "UTF8";

// Name of the PPD group holding the printer's installable options.
const char kInstallableOptionsGroup[] = "InstallableOptions";

// Buffer sizes for keywords: libcups keywords fit in 41 bytes, a 64-byte
// buffer leaves room; strings of the compiled library and ticket keywords
// use 256 bytes.
const CFIndex kCUPSKeyBufferSize = 64;
const CFIndex kStringBufferSize = 256;

// Makes a CFString of a NUL-terminated C string in encoding; NULL for a NULL
// string or bytes that are not valid in the encoding.
CFStringRef CreateStringFromCString(const char* text, CFStringEncoding encoding)
{
    if (text == NULL)
        return NULL;
    return CFStringCreateWithCString(kCFAllocatorDefault, text, encoding);
}

// Returns true when value is a CFString.
bool IsString(CFTypeRef value)
{
    return value != NULL && CFGetTypeID(value) == CFStringGetTypeID();
}

// Releases a CF object if set and clears the reference.
void ReleaseAndClear(CFStringRef* string)
{
    if (*string != NULL) {
        CFRelease(*string);
        *string = NULL;
    }
}

// Truncates a PPD order value toward zero into an int; NaN gives 0 and values
// beyond the int range are held at its ends.
int TruncateOrder(float order)
{
    if (std::isnan(order))
        return 0;
    if (order >= static_cast<float>(INT_MAX))
        return INT_MAX;
    if (order <= static_cast<float>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(order);
}

// The key of a (main key, choice) pair in the constraint index and the
// selection set.
UInt32 PairKey(Mindex mainKey, Oindex optionKey)
{
    return (static_cast<UInt32>(static_cast<UInt16>(mainKey)) << 16) | static_cast<UInt16>(optionKey);
}

// The PPD's group named "InstallableOptions", or NULL.
ppd_group_t* FindInstallableGroup(ppd_file_t* ppd)
{
    for (int g = 0; g < ppd->num_groups && ppd->groups != NULL; g++) {
        if (strcmp(ppd->groups[g].name, kInstallableOptionsGroup) == 0)
            return &ppd->groups[g];
    }
    return NULL;
}

// One text for a main keyword and a choice keyword (neither holds a newline).
std::string ChoicePairKey(const char* option, const char* choice)
{
    return std::string(option) + '\n' + choice;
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

// ---- Building from a CUPS PPD ------------------------------------------------

// Builds the model from a CUPS PPD after marking the page format's paper size
// in it.  Returns 0; paramErr when the model was already built.
OSStatus CPPDInformation::InitMember_CUPS(ppd_file_t* ppd, CFArrayRef keyInfoArray, PMTicketRef paperInfo)
{
    if (ppd == NULL || keyInfoArray == NULL)
        return noErr;
    if (m_PPDInfoDict != NULL || m_keyInfoArray != NULL || m_ppdContext != NULL)
        return paramErr;

    m_PPDInfoDict = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFCopyStringDictionaryKeyCallBacks, NULL);
    m_keyInfoArray = CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
    if (m_PPDInfoDict == NULL || m_keyInfoArray == NULL) {
        if (m_PPDInfoDict != NULL)
            CFRelease(m_PPDInfoDict);
        if (m_keyInfoArray != NULL)
            CFRelease(m_keyInfoArray);
        m_PPDInfoDict = NULL;
        m_keyInfoArray = NULL;
        return noErr;
    }

    SetPageSizeSelection(paperInfo, ppd);
    return GetUIListFromPPD(ppd, keyInfoArray, &m_PPDInfoDict, &m_keyInfoArray);
}

// Sets m_encoding from the PPD, then makes one record per key of keyArray
// that the PPD offers with at least one choice.  Returns 0.
OSStatus CPPDInformation::GetUIListFromPPD(ppd_file_t* ppd, CFArrayRef keyArray, CFMutableDictionaryRef* cfMutDict,
                                           CFMutableArrayRef* retArray)
{
    GetCFStringEncodingFromPPD(ppd, &m_encoding);
    GetPPDTextSource(ppd, &m_textSource);
    if (ppd == NULL || keyArray == NULL || cfMutDict == NULL || *cfMutDict == NULL || retArray == NULL ||
        *retArray == NULL)
        return noErr;

    std::unordered_set<std::string> ruledOut = ChoicesRuledOutByInstalledOptions(ppd);
    for (CFIndex i = 0; i < CFArrayGetCount(keyArray); i++) {
        CFStringRef key = (CFStringRef)CFArrayGetValueAtIndex(keyArray, i);
        if (!IsString(key))
            continue;

        // Find the key's option; a key too long for a PPD keyword is skipped.
        char caKey[kCUPSKeyBufferSize];
        if (!CFStringGetCString(key, caKey, sizeof(caKey), kCFStringEncodingUTF8))
            continue;
        ppd_option_t* option = ppdFindOption(ppd, caKey);
        if (option == NULL || option->num_choices <= 0 || option->choices == NULL)
            continue;

        // A key named again shares the record made for its first position.
        if (CFDictionaryContainsKey(*cfMutDict, key)) {
            CFArrayAppendValue(*retArray, key);
            continue;
        }

        pst_UIHeader header = new st_UIHeader();
        header->ui_key = CreateStringFromCString(option->keyword, kCFStringEncodingUTF8);
        header->ui_string = CreatePPDTextString(option->text, option->keyword);
        header->default_option = CreateStringFromCString(option->defchoice, kCFStringEncodingUTF8);
        header->order = TruncateOrder(option->order);
        header->numOption = option->num_choices;
        header->option = new st_UIOption[option->num_choices]();
        for (int j = 0; j < option->num_choices; j++) {
            ppd_choice_t* choice = &option->choices[j];
            header->option[j].option_key = CreateStringFromCString(choice->choice, kCFStringEncodingUTF8);
            header->option[j].option_string = CreatePPDTextString(choice->text, choice->choice);
            header->option[j].isConflict = ruledOut.count(ChoicePairKey(option->keyword, choice->choice)) != 0 ? 1 : 0;
        }

        CFArrayAppendValue(*retArray, key);
        CFDictionaryAddValue(*cfMutDict, key, header);
    }
    return noErr;
}

// Writes the encoding of the PPD's titles into *encoding.  libcups hands out
// every text as UTF-8, also when the file declares no LanguageEncoding (it
// then reads it as ISO Latin-1 and converts), so a missing value means UTF-8.
void CPPDInformation::GetCFStringEncodingFromPPD(ppd_file_t* ppd, CFStringEncoding* encoding)
{
    if (encoding == NULL)
        return;
    *encoding = kCFStringEncodingMacRoman;
    if (ppd == NULL)
        return;

    const char* language = ppd->lang_encoding;
    if (language == NULL)
        *encoding = kCFStringEncodingUTF8;
    else if (strcmp(language, kISOLatin1) == 0)
        *encoding = kCFStringEncodingISOLatin1;
    else if (strcmp(language, kWindowsANSI) == 0)
        *encoding = kCFStringEncodingWindowsLatin1;
    else if (strcmp(language, kJIS83_RKSJ) == 0)
        *encoding = kCFStringEncodingMacJapanese;
    else if (strcmp(language, kUTF_8) == 0 || strcmp(language, kUTF8) == 0)
        *encoding = kCFStringEncodingUTF8;
}

// The (main keyword, choice) pairs that IsPPDChoiceConflictedWithInstallableOption
// finds, gathered in one pass over the UIConstraints: those a constraint
// names first with, second, the installed value of an installable option.
std::unordered_set<std::string> CPPDInformation::ChoicesRuledOutByInstalledOptions(ppd_file_t* ppd)
{
    std::unordered_set<std::string> ruledOut;
    if (ppd == NULL)
        return ruledOut;
    ppd_group_t* installable = FindInstallableGroup(ppd);
    if (installable == NULL || installable->options == NULL)
        return ruledOut;

    // The installed value of each installable keyword (one per option of the group).
    std::unordered_map<std::string, std::vector<const char*>> installed;
    for (int o = 0; o < installable->num_options; o++) {
        ppd_option_t* option = &installable->options[o];
        ppd_choice_t* marked = ppdFindMarkedChoice(ppd, option->keyword);
        installed[option->keyword].push_back(marked != NULL ? marked->choice : option->defchoice);
    }
    for (int c = 0; c < ppd->num_consts && ppd->consts != NULL; c++) {
        const ppd_const_t* constraint = &ppd->consts[c];
        // An empty choice stands for no keyword and never matches.
        if (constraint->choice1[0] == '\0' || constraint->choice2[0] == '\0')
            continue;
        auto values = installed.find(constraint->option2);
        if (values == installed.end())
            continue;
        for (const char* value : values->second) {
            if (strcmp(constraint->choice2, value) == 0) {
                ruledOut.insert(ChoicePairKey(constraint->option1, constraint->choice1));
                break;
            }
        }
    }
    return ruledOut;
}

// Returns true when a UIConstraint names (optionStr, choiceStr) first and, as
// its second choice, the installed value of an option of the
// "InstallableOptions" group (its marked choice, else its default).
Boolean CPPDInformation::IsPPDChoiceConflictedWithInstallableOption(ppd_file_t* ppd, const char* optionStr,
                                                                    const char* choiceStr)
{
    if (ppd == NULL || optionStr == NULL || choiceStr == NULL)
        return false;

    ppd_group_t* installable = FindInstallableGroup(ppd);
    if (installable == NULL)
        return false;

    for (int c = 0; c < ppd->num_consts && ppd->consts != NULL; c++) {
        const ppd_const_t* constraint = &ppd->consts[c];
        // An empty choice stands for no keyword and never matches, also not
        // an installable option whose default is missing.
        if (constraint->choice1[0] == '\0' || constraint->choice2[0] == '\0')
            continue;
        if (strcmp(constraint->option1, optionStr) != 0 || strcmp(constraint->choice1, choiceStr) != 0)
            continue;
        for (int o = 0; o < installable->num_options && installable->options != NULL; o++) {
            ppd_option_t* option = &installable->options[o];
            if (strcmp(option->keyword, constraint->option2) != 0)
                continue;
            ppd_choice_t* marked = ppdFindMarkedChoice(ppd, option->keyword);
            const char* installed = marked != NULL ? marked->choice : option->defchoice;
            if (strcmp(constraint->choice2, installed) == 0)
                return true;
        }
    }
    return false;
}

// ---- Building from a compiled PPD -------------------------------------------

// Sets m_encoding from the system's region, opens the compiled PPD of the
// printer information ticket, applies the installed options, records the
// page size and reads the keys.  Returns 0 or the library's open status;
// paramErr when the model was already built.
OSStatus CPPDInformation::InitMember_NonCUPS(CFArrayRef keyInfoArray, PMTicketRef printerInfo, PMTicketRef paperInfo)
{
    m_encoding =
        GetScriptManagerVariable(smRegionCode) == verJapan ? kCFStringEncodingMacJapanese : kCFStringEncodingMacRoman;
    if (printerInfo == NULL || keyInfoArray == NULL)
        return noErr;
    if (m_PPDInfoDict != NULL || m_keyInfoArray != NULL || m_ppdContext != NULL)
        return paramErr;

    PPDContext context = NULL;
    FSSpec spec = {};
    OSStatus status = ppdOpenCompiledPPDFromTicket(printerInfo, &context, &spec);
    if (status != noErr)
        return status;
    m_ppdContext = context;
    m_FSSpec = spec;
    IndexConstraintList();
    // The library writes a PPD's titles in UTF-8 when the region's script
    // cannot hold them.
    CFStringEncoding titleEncoding = ppdGetTitleEncoding(m_ppdContext);
    if (titleEncoding != kCFStringEncodingInvalidId)
        m_encoding = titleEncoding;

    setInstallableOptions(m_ppdContext, printerInfo);
    SetPageSizeSelection(paperInfo, NULL);

    m_PPDInfoDict = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFCopyStringDictionaryKeyCallBacks, NULL);
    m_keyInfoArray = CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
    if (m_PPDInfoDict == NULL || m_keyInfoArray == NULL) {
        if (m_PPDInfoDict != NULL)
            CFRelease(m_PPDInfoDict);
        if (m_keyInfoArray != NULL)
            CFRelease(m_keyInfoArray);
        m_PPDInfoDict = NULL;
        m_keyInfoArray = NULL;
        return noErr;
    }
    status = GetPPDItem(m_ppdContext, keyInfoArray, m_PPDInfoDict, m_keyInfoArray);
    RecordRuledOutChoices(printerInfo);
    return status;
}

// Lists every choice of the model's keys that the installed options rule out
// (isConflict set), with the installed option that rules it out, so that the
// constraint tests count a key on such a choice as in conflict.
void CPPDInformation::RecordRuledOutChoices(PMTicketRef printerInfo)
{
    m_ruledOut.clear();
    m_ruledOutIndex.clear();
    CFDictionaryRef installed = NULL;
    if (PMTicketGetCFDictionary(printerInfo, 0, 0, kPMInstalledOptionsKey, &installed) != kPMNoError ||
        installed == NULL || CFGetTypeID(installed) != CFDictionaryGetTypeID())
        installed = NULL;

    m_modelMainKeys.clear();
    for (int k = 0; k < GetMatchPPDKeyNum(); k++)
        m_modelMainKeys.insert(GetMindex(m_ppdContext, GetKeyAtIndex(k)));

    for (int k = 0; k < GetMatchPPDKeyNum(); k++) {
        pst_UIHeader header = GetUIHeader(GetKeyAtIndex(k));
        Mindex mIndex = GetMindex(m_ppdContext, GetKeyAtIndex(k));
        // A key named twice shares one record: its choices are listed once.
        bool listed = false;
        for (const RuledOutChoice& earlier : m_ruledOut)
            listed = listed || earlier.mIndex == mIndex;
        if (header == NULL || header->option == NULL || mIndex == 0 || listed)
            continue;
        for (int j = 0; j < header->numOption; j++) {
            if (!header->option[j].isConflict)
                continue;
            RuledOutChoice ruledOut = {mIndex, GetOindex(m_ppdContext, header->option[j].option_key), 0, 0};
            if (ruledOut.oIndex == 0)
                continue;
            FindRuledOutPartner(ruledOut.mIndex, ruledOut.oIndex, installed, &ruledOut.partnerMIndex,
                                &ruledOut.partnerOIndex);
            m_ruledOut.push_back(ruledOut);
            m_ruledOutIndex.emplace(PairKey(ruledOut.mIndex, ruledOut.oIndex), ruledOut);
        }
    }
}

// Finds the installed option that rules out (mainKey, optionKey): a
// constraint from that choice to an option outside the model at its installed
// choice.  An option the installed options name wins over one that is only at
// its default; the first in list order wins among equals.  0 and 0 when none
// is found.
void CPPDInformation::FindRuledOutPartner(Mindex mainKey, Oindex optionKey, CFDictionaryRef installed,
                                          Mindex* partnerKey, Oindex* partnerChoice)
{
    *partnerKey = 0;
    *partnerChoice = 0;
    // The constraint list's entries from (mainKey, optionKey), in list order.
    auto entries = m_constraintIndex.find(PairKey(mainKey, optionKey));
    if (entries == m_constraintIndex.end())
        return;

    for (const ConstraintPartner& entry : entries->second) {
        if (entry.oIndex == 0)
            continue;
        if (IsModelKey(entry.mIndex))
            continue;
        Oindex installedChoice = 0;
        bool named = GetInstalledChoice(installed, entry.mIndex, &installedChoice);
        if (installedChoice != entry.oIndex)
            continue;
        if (named || *partnerKey == 0) {
            *partnerKey = entry.mIndex;
            *partnerChoice = entry.oIndex;
        }
        if (named)
            return;
    }
}

// Whether mainKey is the compiled PPD's index of one of the model's keys
// (as RecordRuledOutChoices gathered them).
bool CPPDInformation::IsModelKey(Mindex mainKey)
{
    return m_modelMainKeys.count(mainKey) != 0;
}

// The installed choice of the compiled PPD's key mainKey: the installed
// options' entry for it when they name one (true), else the key's default
// (false; 0 when it has none).
bool CPPDInformation::GetInstalledChoice(CFDictionaryRef installed, Mindex mainKey, Oindex* choice)
{
    *choice = 0;
    CFIndex count = installed != NULL ? CFDictionaryGetCount(installed) : 0;
    if (count > 0) {
        const void** keys = new (std::nothrow) const void*[2 * (size_t)count];
        if (keys != NULL) {
            const void** values = keys + count;
            CFDictionaryGetKeysAndValues(installed, keys, values);
            bool named = false;
            for (CFIndex i = 0; !named && i < count; i++) {
                named = IsString((CFTypeRef)keys[i]) && IsString((CFTypeRef)values[i]) &&
                        GetMindex(m_ppdContext, (CFStringRef)keys[i]) == mainKey;
                if (named)
                    *choice = GetOindex(m_ppdContext, (CFStringRef)values[i]);
            }
            delete[] keys;
            if (named)
                return true;
        }
    }
    xUIHeader header = {};
    if (ppdGetUIHeader(m_ppdContext, mainKey, &header) != 0)
        *choice = header.defaultOption;
    return false;
}

// Makes one record per key of infoDictKey that the compiled PPD holds as a
// user-interface key with choices and a readable header.  Returns 0.
OSStatus CPPDInformation::GetPPDItem(PPDContext ppdContext, CFArrayRef infoDictKey, CFMutableDictionaryRef ppdInfoDict,
                                     CFMutableArrayRef keyInfoArray)
{
    if (ppdContext == NULL || infoDictKey == NULL || ppdInfoDict == NULL || keyInfoArray == NULL)
        return noErr;

    for (CFIndex i = 0; i < CFArrayGetCount(infoDictKey); i++) {
        CFStringRef key = (CFStringRef)CFArrayGetValueAtIndex(infoDictKey, i);
        if (!IsString(key))
            continue;

        // Leave out keys the PPD lacks, other kinds of keys, keys without
        // choices and keys whose header cannot be read.
        Mindex mIndex = GetMindex(ppdContext, key);
        if (mIndex == 0)
            continue;
        if (ppdGetUIKeyType(ppdContext, mIndex) != kPPDUIKeyType)
            continue;
        SInt16 count = ppdCountUIOptions(ppdContext, mIndex);
        if (count <= 0)
            continue;
        xUIHeader uiHeader = {};
        if (ppdGetUIHeader(ppdContext, mIndex, &uiHeader) == 0)
            continue;

        // A key named again shares the record made for its first position.
        if (CFDictionaryContainsKey(ppdInfoDict, key)) {
            CFArrayAppendValue(keyInfoArray, key);
            continue;
        }

        pst_UIHeader header = new st_UIHeader();
        header->ui_key = CFStringCreateCopy(kCFAllocatorDefault, key);
        header->mIndex = mIndex;
        Str255 mainAliasStr = {0};
        ppdGetMainAlias(ppdContext, mIndex, mainAliasStr);
        header->ui_string = CreateTitleFromPascal(mainAliasStr, key);
        Str255 defaultAliasStr = {0};
        ppdGetOptionString(ppdContext, uiHeader.defaultOption, defaultAliasStr);
        header->default_option =
            CFStringCreateWithPascalString(kCFAllocatorDefault, defaultAliasStr, kCFStringEncodingUTF8);
        header->option = new st_UIOption[count]();
        header->numOption = InitPPDOption(ppdContext, mIndex, header->option);
        if (header->numOption > count)
            header->numOption = count;

        CFDictionaryAddValue(ppdInfoDict, key, header);
        CFArrayAppendValue(keyInfoArray, key);
    }
    return noErr;
}

// Fills option with the choices of the key mIndex, in the PPD's order.
// Returns the number of entries filled.
short CPPDInformation::InitPPDOption(PPDContext ppdContext, Mindex mIndex, pst_UIOption option)
{
    if (ppdContext == NULL || option == NULL)
        return 0;

    SInt16 count = ppdCountUIOptions(ppdContext, mIndex);
    for (SInt16 i = 0; i < count; i++) {
        xUIOption optionUI = {};
        ppdGetIndUIOption(ppdContext, mIndex, i, &optionUI);

        Str255 option_key = {0};
        ppdGetOptionString(ppdContext, optionUI.optionKeyIndex, option_key);
        option[i].option_key = CFStringCreateWithPascalString(kCFAllocatorDefault, option_key, kCFStringEncodingUTF8);

        Str255 option_string = {0};
        ppdGetOptionAlias(ppdContext, mIndex, optionUI.optionKeyIndex, option_string);
        option[i].option_string = CreateTitleFromPascal(option_string, option[i].option_key);

        option[i].isConflict = optionUI.forbidden ? 1 : 0;
        option[i].oIndex = GetOindex(ppdContext, option[i].option_key);
    }
    return count < 0 ? 0 : count;
}

// Returns a new string of a title of the compiled PPD, read in m_encoding; a
// copy of keyword when the title is empty or not valid in it.
CFStringRef CPPDInformation::CreateTitleFromPascal(ConstStr255Param title, CFStringRef keyword)
{
    CFStringRef string = NULL;
    if (title != NULL && title[0] != 0)
        string = CFStringCreateWithPascalString(kCFAllocatorDefault, title, m_encoding);
    if (string == NULL && IsString(keyword))
        string = CFStringCreateCopy(kCFAllocatorDefault, keyword);
    return string;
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

// ---- Constraint evaluation ----------------------------------------------------

// Indexes the compiled constraint list by each entry's first key and choice.
void CPPDInformation::IndexConstraintList()
{
    m_constraintIndex.clear();
    UIConstraintListHandle list = m_ppdContext != NULL ? getUIConstraintListH(m_ppdContext) : NULL;
    if (list == NULL || *list == NULL)
        return;
    const UIConstraint* entries = (*list)->constraint;
    for (SInt16 i = 0; i < (*list)->numConstraints; i++)
        m_constraintIndex[PairKey(entries[i].mainKeyIndex, entries[i].optionKeyIndex)].push_back(
            ConstraintPartner{entries[i].invalMainKeyIndex, entries[i].invalOptionKeyIndex});
}

// Returns true when the installed options rule out (mainKey, optionKey), or a
// constraint of the compiled PPD forbids it together with some key's current
// choice or the page size; the partner of the last match goes to the outputs
// (the installed option is tried first).  The keys' current choices are
// those of m_currentSelections.
Boolean CPPDInformation::ChkUIConstraint(Mindex mainKey, Oindex optionKey, Mindex* invalMainKey, Oindex* invalOptionKey)
{
    // A choice the installed options rule out is in conflict with them,
    // whatever the other keys hold.
    Boolean result = false;
    auto ruledOut = m_ruledOutIndex.find(PairKey(mainKey, optionKey));
    if (ruledOut != m_ruledOutIndex.end()) {
        if (invalMainKey != NULL)
            *invalMainKey = ruledOut->second.partnerMIndex;
        if (invalOptionKey != NULL)
            *invalOptionKey = ruledOut->second.partnerOIndex;
        result = true;
    }

    if (m_ppdContext == NULL)
        return result;
    auto found = m_constraintIndex.find(PairKey(mainKey, optionKey));
    if (found == m_constraintIndex.end())
        return result;

    for (const ConstraintPartner& partner : found->second) {
        bool withKey = std::binary_search(m_currentSelections.begin(), m_currentSelections.end(),
                                          PairKey(partner.mIndex, partner.oIndex));
        bool withPageSize =
            partner.mIndex == m_pageSize.selection.mIndex && partner.oIndex == m_pageSize.selection.oIndex;
        if (withKey || withPageSize) {
            if (invalMainKey != NULL)
                *invalMainKey = partner.mIndex;
            if (invalOptionKey != NULL)
                *invalOptionKey = partner.oIndex;
            result = true;
        }
    }
    return result;
}

// Records option_key as the current choice of ui_key when the model holds the key.
void CPPDInformation::RecordSelection(CFStringRef ui_key, CFStringRef option_key)
{
    RecordSelectionOf(GetUIHeader(ui_key), option_key);
}

// Records option_key as the current choice of the record selected (none: nothing).
void CPPDInformation::RecordSelectionOf(pst_UIHeader selected, CFStringRef option_key)
{
    if (selected == NULL)
        return;
    // One of the key's own choice strings has its index already.
    const st_UIOption* choice = NULL;
    for (int j = 0; choice == NULL && selected->option != NULL && j < selected->numOption; j++) {
        if (selected->option[j].option_key == option_key)
            choice = &selected->option[j];
    }
    selected->selection.oIndex = choice != NULL ? choice->oIndex : GetOindex(m_ppdContext, option_key);
    selected->selection.mIndex = selected->mIndex;
}

// Re-evaluates every key against the constraints.  Returns the number of
// keys in conflict.
SInt16 CPPDInformation::EvaluateSelections()
{
    const std::vector<pst_UIHeader>& headers = GetUIHeaders();
    m_currentSelections.clear();
    for (pst_UIHeader header : headers) {
        if (header != NULL)
            m_currentSelections.push_back(PairKey(header->selection.mIndex, header->selection.oIndex));
    }
    std::sort(m_currentSelections.begin(), m_currentSelections.end());

    SInt16 count = 0;
    for (pst_UIHeader header : headers) {
        if (header == NULL)
            continue;
        Mindex partnerKey = 0;
        Oindex partnerChoice = 0;
        if (ChkUIConstraint(header->selection.mIndex, header->selection.oIndex, &partnerKey, &partnerChoice)) {
            header->selection.invalMIndex = partnerKey;
            header->selection.invalOIndex = partnerChoice;
            header->selection.flagConstraint = 1;
            count++;
        } else {
            header->selection.flagConstraint = 0;
        }
    }
    return count;
}

// Records option_key as the current choice of ui_key (when the model holds
// the key) and re-evaluates every key.  Returns the number of keys in conflict.
SInt16 CPPDInformation::SetSelectionToPPDContext(CFStringRef ui_key, CFStringRef option_key)
{
    RecordSelection(ui_key, option_key);
    return EvaluateSelections();
}

// Records the choices of count keys in order, then re-evaluates every key
// once: the same outcome as a SetSelectionToPPDContext call per key.
// Returns the number of keys in conflict; 0 and nothing evaluated for no keys.
SInt16 CPPDInformation::SetSelectionsToPPDContext(const CFStringRef* ui_keys, const CFStringRef* option_keys,
                                                  int count)
{
    if (ui_keys == NULL || option_keys == NULL || count <= 0)
        return 0;
    // Keys given in the model's order, as the records' own key strings, find
    // their records by position (looking a few places ahead); any other key
    // through the dictionary.
    const std::vector<pst_UIHeader>& headers = GetUIHeaders();
    const size_t kLookAhead = 16;
    size_t next = 0;
    for (int i = 0; i < count; i++) {
        size_t at = next;
        size_t end = std::min(headers.size(), next + kLookAhead);
        while (at < end && !(m_headerFoundByOwnKey[at] && headers[at]->ui_key == ui_keys[i]))
            at++;
        if (at < end) {
            RecordSelectionOf(headers[at], option_keys[i]);
            next = at + 1;
        } else {
            RecordSelection(ui_keys[i], option_keys[i]);
        }
    }
    return EvaluateSelections();
}

namespace
{

// Option names that cupsMarkOptions maps to other options instead of
// marking them as they are (compared without case, as libcups does).
bool IsMappedByCupsMarkOptions(const char* key)
{
    static const char* const mapped[] = {"media",
                                         "output-bin",
                                         "output-mode",
                                         "print-color-mode",
                                         "print-quality",
                                         "sides",
                                         "resolution",
                                         "printer-resolution",
                                         "multiple-document-handling",
                                         "finishings",
                                         "APPrinterPreset",
                                         "mirror"};
    for (const char* name : mapped) {
        if (strcasecmp(key, name) == 0)
            return true;
    }
    return false;
}

// True when marking choice for key would leave the PPD's marks as they are:
// the key or choice is unknown, or the choice is a plain one (not custom) of
// a single-choice option and already marked.
bool MarkingChangesNothing(ppd_file_t* ppd, const char* key, const char* choice)
{
    ppd_option_t* option = ppdFindOption(ppd, key);
    if (option == NULL)
        return true;
    if (strncasecmp(choice, "Custom.", 7) == 0 || choice[0] == '{')
        return false;
    ppd_choice_t* found = ppdFindChoice(option, choice);
    if (found == NULL)
        return true;
    return option->ui != PPD_UI_PICKMANY && found == ppdFindMarkedChoice(ppd, key);
}

} // namespace

// Marks the rows' choices (keys and choices as UTF-8, in row order) into the
// PPD as a ppdMarkOption call per row would, with one evaluation of the
// constraints instead of one per row.  cupsMarkOptions marks plain option
// names in order and evaluates once.  A key it would map to other options
// is marked with ppdMarkOption first (when that changes anything): those
// keys never touch the options that marking another key changes, so the
// order does not matter for them.
void CPPDInformation::MarkChoicesIntoPPD(ppd_file_t* ppd, const std::vector<std::pair<std::string, std::string>>& rows)
{
    if (ppd == NULL || rows.empty())
        return;
    std::vector<cups_option_t> plain;
    bool evaluated = false;
    for (const auto& row : rows) {
        const char* key = row.first.c_str();
        const char* choice = row.second.c_str();
        if (!IsMappedByCupsMarkOptions(key)) {
            plain.push_back(cups_option_t{const_cast<char*>(key), const_cast<char*>(choice)});
        } else if (!MarkingChangesNothing(ppd, key, choice)) {
            ppdMarkOption(ppd, key, choice);
            evaluated = true;
        }
    }
    if (!plain.empty())
        cupsMarkOptions(ppd, (int)plain.size(), plain.data());
    else if (!evaluated)
        ppdConflicts(ppd);
}

// Returns true when the choice choiceStr of optionStr conflicts with the
// PPD's other marks.  The marks are left as found.
Boolean CPPDInformation::IsPPDChoiceConflicted(ppd_file_t* ppd, const char* optionStr, const char* choiceStr)
{
    if (ppd == NULL || optionStr == NULL || choiceStr == NULL)
        return false;
    ppd_option_t* option = ppdFindOption(ppd, optionStr);
    if (option == NULL)
        return false;

    if (ppdIsMarked(ppd, optionStr, choiceStr))
        return option->conflicted != 0;

    // Mark the tested choice, read the flag, and put the previous mark back.
    ppd_choice_t* previous = ppdFindMarkedChoice(ppd, optionStr);
    char previousChoice[PPD_MAX_NAME] = "";
    if (previous != NULL)
        snprintf(previousChoice, sizeof(previousChoice), "%s", previous->choice);
    ppdMarkOption(ppd, optionStr, choiceStr);
    Boolean result = option->conflicted != 0;

    if (previous != NULL) {
        ppdMarkOption(ppd, optionStr, previousChoice);
    } else {
        // Unmark the tested choice; libcups keeps its own table of marked
        // choices beside the flag, so it is taken out there as well.
        ppd_choice_t* tested = ppdFindChoice(option, choiceStr);
        if (tested != NULL) {
            tested->marked = 0;
            if (ppd->marked != NULL && cupsArrayFind(ppd->marked, tested) == tested)
                cupsArrayRemove(ppd->marked, tested);
        }
    }
    return result;
}

namespace
{

// True when testing choices of option one after another leaves each test
// the marks that a test from the original marks would see: a single-choice
// option, plain choices it has under exactly these names, and not an option
// whose marking unmarks another one only for some of its choices or choices
// of its own (ManualFeed unmarks InputSlot for True alone, AP_D_InputSlot
// unmarks InputSlot).  PageSize, PageRegion and InputSlot unmark their
// partner whatever the choice, so the first test does what every test does.
bool TestsInTurnAgree(ppd_option_t* option, const std::vector<std::string>& choices)
{
    static const char* const linked[] = {"ManualFeed", "AP_D_InputSlot"};
    if (option->ui == PPD_UI_PICKMANY)
        return false;
    for (const char* name : linked) {
        if (strcasecmp(option->keyword, name) == 0)
            return false;
    }
    for (const std::string& choice : choices) {
        if (strncasecmp(choice.c_str(), "Custom.", 7) == 0 || choice[0] == '{')
            return false;
        ppd_choice_t* found = ppdFindChoice(option, choice.c_str());
        if (found == NULL || strcmp(found->choice, choice.c_str()) != 0)
            return false;
    }
    return true;
}

// Answers the choices other than the marked one from the constraints that
// name option, as marking each and reading the option's flag would; false
// (nothing answered) when the index does not cover the option.  The marked
// choice's answers are left to the caller.
bool AnswerFromChoiceIndex(const CupsChoiceIndex& index, ppd_option_t* option, ppd_choice_t* marked,
                           const std::vector<std::string>& choices, std::vector<bool>* results)
{
    if (!index.Covers(option))
        return false;
    std::vector<const ppd_choice_t*> tested;
    std::vector<size_t> items;
    for (size_t i = 0; i < choices.size(); i++) {
        if (choices[i] == marked->choice)
            continue;
        tested.push_back(ppdFindChoice(option, choices[i].c_str()));
        items.push_back(i);
    }
    std::vector<bool> answers;
    index.Answer(option, tested, &answers);
    for (size_t n = 0; n < items.size(); n++)
        (*results)[items[n]] = answers[n];
    return true;
}

} // namespace

// The constraint index of ppd, built on first use and again when the model
// is asked about another PPD.
const CupsChoiceIndex& CPPDInformation::ChoiceIndexFor(ppd_file_t* ppd)
{
    if (m_choiceIndex == nullptr || m_choiceIndex->PPD() != ppd)
        m_choiceIndex.reset(new CupsChoiceIndex(ppd));
    return *m_choiceIndex;
}

// Answers IsPPDChoiceConflicted for each of choices of optionStr, as calls
// in order would, into *results.  Where the tests agree when made in turn,
// the choices are answered from the constraints that name the option (with
// one evaluation for the previous mark put back), or else marked one after
// another with the previous mark put back once: n + 1 evaluations instead
// of 2n.
void CPPDInformation::AreChoicesConflicted(ppd_file_t* ppd, const char* optionStr,
                                           const std::vector<std::string>& choices, std::vector<bool>* results)
{
    if (results == NULL)
        return;
    results->assign(choices.size(), false);
    if (ppd == NULL || optionStr == NULL)
        return;
    ppd_option_t* option = ppdFindOption(ppd, optionStr);
    if (option == NULL)
        return;
    if (!TestsInTurnAgree(option, choices)) {
        for (size_t i = 0; i < choices.size(); i++)
            (*results)[i] = IsPPDChoiceConflicted(ppd, optionStr, choices[i].c_str());
        return;
    }

    ppd_choice_t* previous = ppdFindMarkedChoice(ppd, optionStr);
    std::string previousChoice = previous != NULL ? previous->choice : "";
    bool standingFlag = option->conflicted != 0;
    if (previous != NULL && AnswerFromChoiceIndex(ChoiceIndexFor(ppd), option, previous, choices, results)) {
        // The tests in turn end with the previous mark put back, which
        // evaluates every constraint once.
        if (std::find_if(choices.begin(), choices.end(), [&](const std::string& c) { return c != previousChoice; }) !=
            choices.end()) {
            ppdConflicts(ppd);
            bool tested = false;
            for (size_t i = 0; i < choices.size(); i++) {
                if (choices[i] != previousChoice)
                    tested = true;
                else
                    (*results)[i] = tested ? option->conflicted != 0 : standingFlag;
            }
        } else {
            results->assign(choices.size(), standingFlag);
        }
        return;
    }
    ppd_choice_t* lastTested = NULL;
    // The marked choice reads the flag as it stands until another choice was
    // tested, then the flag of the marks put back.
    std::vector<size_t> readAfterRestore;
    for (size_t i = 0; i < choices.size(); i++) {
        if (previous != NULL && choices[i] == previousChoice) {
            if (lastTested == NULL)
                (*results)[i] = standingFlag;
            else
                readAfterRestore.push_back(i);
            continue;
        }
        ppdMarkOption(ppd, optionStr, choices[i].c_str());
        (*results)[i] = option->conflicted != 0;
        lastTested = ppdFindChoice(option, choices[i].c_str());
    }
    if (lastTested == NULL)
        return;

    if (previous != NULL) {
        ppdMarkOption(ppd, optionStr, previousChoice.c_str());
        for (size_t i : readAfterRestore)
            (*results)[i] = option->conflicted != 0;
    } else {
        lastTested->marked = 0;
        if (ppd->marked != NULL && cupsArrayFind(ppd->marked, lastTested) == lastTested)
            cupsArrayRemove(ppd->marked, lastTested);
    }
}

// Returns true when the compiled PPD forbids choosing option_key for ui_key
// with the current choices; nothing changes.
Boolean CPPDInformation::IsPPDChoiceConflicted(CFStringRef ui_key, CFStringRef option_key)
{
    Mindex partnerKey = 0;
    Oindex partnerChoice = 0;
    return ChkUIConstraint(GetMindex(m_ppdContext, ui_key), GetOindex(m_ppdContext, option_key), &partnerKey,
                           &partnerChoice);
}

// Returns true when some key's current choice is in conflict.
Boolean CPPDInformation::IsPPDConflicted()
{
    Boolean conflicted = false;
    for (int k = 0; k < GetMatchPPDKeyNum(); k++) {
        pst_UIHeader header = GetUIHeader(GetKeyAtIndex(k));
        if (header != NULL && header->selection.flagConstraint)
            conflicted = true;
    }
    return conflicted;
}

// Hands out the titles of the first conflicting key, its choice, its partner
// key and the partner's choice (new strings, the caller's; the partner's two
// are NULL when it is not known).  Returns false and writes nothing when no
// key is in conflict.
Boolean CPPDInformation::GetConflictedItem(CFStringRef* key, CFStringRef* option, CFStringRef* invalKey,
                                           CFStringRef* invalOption)
{
    pst_UIHeader conflicted = NULL;
    for (int k = 0; k < GetMatchPPDKeyNum(); k++) {
        pst_UIHeader header = GetUIHeader(GetKeyAtIndex(k));
        if (header != NULL && header->selection.flagConstraint) {
            conflicted = header;
            break;
        }
    }
    if (conflicted == NULL || m_ppdContext == NULL)
        return false;

    const st_selection& selection = conflicted->selection;
    Str255 text = {0};
    if (key != NULL) {
        text[0] = 0;
        ppdGetMainAlias(m_ppdContext, selection.mIndex, text);
        *key = CFStringCreateWithPascalString(kCFAllocatorDefault, text, m_encoding);
    }
    if (option != NULL) {
        text[0] = 0;
        ppdGetOptionAlias(m_ppdContext, selection.mIndex, selection.oIndex, text);
        *option = CFStringCreateWithPascalString(kCFAllocatorDefault, text, m_encoding);
    }
    // A choice ruled out by an installed option that could not be told has
    // no partner to name.
    if (selection.invalMIndex == 0) {
        if (invalKey != NULL)
            *invalKey = NULL;
        if (invalOption != NULL)
            *invalOption = NULL;
        return true;
    }
    if (invalKey != NULL) {
        text[0] = 0;
        ppdGetMainAlias(m_ppdContext, selection.invalMIndex, text);
        *invalKey = CFStringCreateWithPascalString(kCFAllocatorDefault, text, m_encoding);
    }
    if (invalOption != NULL) {
        text[0] = 0;
        ppdGetOptionAlias(m_ppdContext, selection.invalMIndex, selection.invalOIndex, text);
        *invalOption = CFStringCreateWithPascalString(kCFAllocatorDefault, text, m_encoding);
    }
    return true;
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
