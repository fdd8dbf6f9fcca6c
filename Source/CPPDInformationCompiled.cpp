// The option model's compiled path: building the model from the compiled
// PPD of the printer information ticket, the index of its constraint list,
// the choices the installed options rule out with their partners, and
// recording the keys' choices and testing them against the constraints.

#include "CPPDInformation.h"
#include "CPPDInformationPrivate.h"

#include <algorithm>
#include <new>
#include <vector>

namespace
{

// The key of a (main key, choice) pair in the constraint index and the
// selection set.
UInt32 PairKey(Mindex mainKey, Oindex optionKey)
{
    return (static_cast<UInt32>(static_cast<UInt16>(mainKey)) << 16) | static_cast<UInt16>(optionKey);
}

// Orders positions of the compiled constraint list's entries by each entry's
// first key and choice.
struct FirstPairOrder {
    const UIConstraint* entries;

    // True when the entry at a sorts before the entry at b.
    bool operator()(SInt16 a, SInt16 b) const
    {
        return PairKey(entries[a].mainKeyIndex, entries[a].optionKeyIndex) <
               PairKey(entries[b].mainKeyIndex, entries[b].optionKeyIndex);
    }
};

} // namespace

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

    if (!CreateKeyContainers())
        return noErr;
    status = GetPPDItem(m_ppdContext, keyInfoArray, m_PPDInfoDict, m_keyInfoArray);
    MarkKeysWithoutFreeChoice();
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
        if (header == NULL || header->option == NULL || mIndex == 0 || listed || header->noFreeChoice)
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
// choice, else one from such an option to that choice (a constraint that
// names the choice's key without a choice).  An option the installed options
// name wins over one that is only at its default; the first in list order
// wins among equals.  0 and 0 when none is found.
void CPPDInformation::FindRuledOutPartner(Mindex mainKey, Oindex optionKey, CFDictionaryRef installed,
                                          Mindex* partnerKey, Oindex* partnerChoice)
{
    *partnerKey = 0;
    *partnerChoice = 0;
    // Takes (key, choice) as the partner when key is outside the model at
    // that installed choice; true once the partner is one the options name.
    auto consider = [&](Mindex key, Oindex choice) {
        if (choice == 0 || IsModelKey(key))
            return false;
        Oindex installedChoice = 0;
        bool named = GetInstalledChoice(installed, key, &installedChoice);
        if (installedChoice != choice)
            return false;
        if (named || *partnerKey == 0) {
            *partnerKey = key;
            *partnerChoice = choice;
        }
        return named;
    };

    // The constraint list's entries from (mainKey, optionKey), in list order.
    ConstraintRange from = ConstraintsFrom(mainKey, optionKey);
    for (const SInt16* at = from.begin; at != from.end; ++at)
        if (consider(from.entries[*at].invalMainKeyIndex, from.entries[*at].invalOptionKeyIndex))
            return;
    if (*partnerKey != 0)
        return;

    UIConstraintListHandle list = getUIConstraintListH(m_ppdContext);
    if (list == NULL || *list == NULL)
        return;
    const UIConstraint* all = (*list)->constraint;
    for (SInt16 i = 0; i < (*list)->numConstraints; i++) {
        if (all[i].invalMainKeyIndex == mainKey && all[i].invalOptionKeyIndex == optionKey &&
            consider(all[i].mainKeyIndex, all[i].optionKeyIndex))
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
        ReadCompiledCustomOption(ppdContext, header);

        CFDictionaryAddValue(ppdInfoDict, key, header);
        CFArrayAppendValue(keyInfoArray, key);
    }
    return noErr;
}

// Gives header the key's custom option as the compiled PPD hands it out:
// its values in order with their names, types, ranges and titles.
void CPPDInformation::ReadCompiledCustomOption(PPDContext ppdContext, pst_UIHeader header)
{
    SInt16 count = ppdCountCustomParams(ppdContext, header->mIndex);
    if (count <= 0)
        return;
    PPDCustomOption custom;
    custom.keyword = TextAsUTF8(header->ui_key);
    SInt32 choice = FindCustomChoiceIndex(header);
    custom.text = choice >= 0 ? TextAsUTF8(header->option[choice].option_string) : custom.keyword;
    for (SInt16 i = 0; i < count; i++) {
        xCustomParam record = {};
        Str255 name = {0};
        Str255 title = {0};
        if (ppdGetIndCustomParam(ppdContext, header->mIndex, i, &record, name, title) != noErr)
            return;
        PPDCustomParam param;
        CFStringRef nameString = CFStringCreateWithPascalString(kCFAllocatorDefault, name, kCFStringEncodingUTF8);
        CFStringRef titleString = CreateTitleFromPascal(title, nameString);
        param.name = TextAsUTF8(nameString);
        param.text = TextAsUTF8(titleString);
        for (CFStringRef string : {nameString, titleString})
            if (string != NULL)
                CFRelease(string);
        param.order = record.order;
        param.type = (ppd_cptype_t)record.type;
        param.minimum = record.minimum;
        param.maximum = record.maximum;
        custom.params.push_back(param);
    }
    header->custom = new PPDCustomOption(custom);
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

// ---- Constraint evaluation ----------------------------------------------------

// Orders the positions of the compiled constraint list's entries by each
// entry's first key and choice, keeping list order among equals, and notes
// where each distinct first pair's positions start.
void CPPDInformation::IndexConstraintList()
{
    m_constraintOrder.clear();
    m_constraintPairs.clear();
    m_constraintStarts.clear();
    UIConstraintListHandle list = m_ppdContext != NULL ? getUIConstraintListH(m_ppdContext) : NULL;
    if (list == NULL || *list == NULL || (*list)->numConstraints <= 0)
        return;
    const UIConstraint* entries = (*list)->constraint;
    m_constraintOrder.resize(static_cast<size_t>((*list)->numConstraints));
    for (SInt16 i = 0; i < (*list)->numConstraints; i++)
        m_constraintOrder[static_cast<size_t>(i)] = i;
    std::stable_sort(m_constraintOrder.begin(), m_constraintOrder.end(), FirstPairOrder{entries});
    for (size_t i = 0; i < m_constraintOrder.size(); i++) {
        const UIConstraint& entry = entries[m_constraintOrder[i]];
        UInt32 pair = PairKey(entry.mainKeyIndex, entry.optionKeyIndex);
        if (m_constraintPairs.empty() || m_constraintPairs.back() != pair) {
            m_constraintPairs.push_back(pair);
            m_constraintStarts.push_back(static_cast<UInt16>(i));
        }
    }
    m_constraintStarts.push_back(static_cast<UInt16>(m_constraintOrder.size()));
    m_constraintPairs.shrink_to_fit();
    m_constraintStarts.shrink_to_fit();
}

// Returns the compiled constraint list's entries from (mainKey, optionKey),
// in list order; an empty range when there are none or no PPD is open.
CPPDInformation::ConstraintRange CPPDInformation::ConstraintsFrom(Mindex mainKey, Oindex optionKey)
{
    ConstraintRange range = {NULL, NULL, NULL};
    UInt32 pair = PairKey(mainKey, optionKey);
    auto found = std::lower_bound(m_constraintPairs.begin(), m_constraintPairs.end(), pair);
    if (found == m_constraintPairs.end() || *found != pair)
        return range;
    UIConstraintListHandle list = m_ppdContext != NULL ? getUIConstraintListH(m_ppdContext) : NULL;
    if (list == NULL || *list == NULL)
        return range;
    size_t at = static_cast<size_t>(found - m_constraintPairs.begin());
    range.entries = (*list)->constraint;
    range.begin = m_constraintOrder.data() + m_constraintStarts[at];
    range.end = m_constraintOrder.data() + m_constraintStarts[at + 1];
    return range;
}

// Returns true when the installed options rule out (mainKey, optionKey), or a
// constraint of the compiled PPD forbids it together with some key's current
// choice or, where the model holds no PageSize, the page setup's paper; the
// partner of the last match goes to the outputs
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

    ConstraintRange from = ConstraintsFrom(mainKey, optionKey);
    for (const SInt16* at = from.begin; at != from.end; ++at) {
        Mindex partnerKey = from.entries[*at].invalMainKeyIndex;
        Oindex partnerChoice = from.entries[*at].invalOptionKeyIndex;
        bool withKey = std::binary_search(m_currentSelections.begin(), m_currentSelections.end(),
                                          PairKey(partnerKey, partnerChoice));
        // Where the model holds PageSize, its choice is the paper; the page
        // setup's paper stands in for it only where the model does not.
        bool withPageSize = partnerKey == m_pageSize.selection.mIndex && partnerChoice == m_pageSize.selection.oIndex &&
                            !IsModelKey(partnerKey);
        if (withKey || withPageSize) {
            if (invalMainKey != NULL)
                *invalMainKey = partnerKey;
            if (invalOptionKey != NULL)
                *invalOptionKey = partnerChoice;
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
        if (header != NULL && !header->noFreeChoice)
            m_currentSelections.push_back(PairKey(header->selection.mIndex, header->selection.oIndex));
    }
    std::sort(m_currentSelections.begin(), m_currentSelections.end());

    SInt16 count = 0;
    for (pst_UIHeader header : headers) {
        if (header == NULL)
            continue;
        if (header->noFreeChoice) {
            header->selection.flagConstraint = 0;
            continue;
        }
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
SInt16 CPPDInformation::SetSelectionsToPPDContext(const CFStringRef* ui_keys, const CFStringRef* option_keys, int count)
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

// The compiled PPD's index of main keyword key, or 0 (see the header).
Mindex CPPDInformation::GetCompiledKeyIndex(CFStringRef key)
{
    if (m_ppdContext == NULL || key == NULL)
        return 0;
    return GetMindex(m_ppdContext, key);
}
