// The option model's CUPS path: building the model from a libcups
// ppd_file_t (with the choices its installed options rule out), marking
// rows of choices into the PPD and testing choices against its marks.

// libcups marks its PPD interface deprecated; this file is one of the few
// that must call it.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include "CPPDInformation.h"
#include "CPPDInformationPrivate.h"
#include "ChoiceIndex/CupsChoiceTable.h"

#include <PPDText/PPDRules.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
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

// Buffer size for a libcups keyword: they fit in 41 bytes, a 64-byte buffer
// leaves room.
const CFIndex kCUPSKeyBufferSize = 64;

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

// One text for a main keyword and a choice keyword (neither holds a newline).
std::string ChoicePairKey(const char* option, const char* choice)
{
    return std::string(option) + '\n' + choice;
}

} // namespace

// ---- Building from a CUPS PPD ------------------------------------------------

// Builds the model from a CUPS PPD after marking the page format's paper size
// in it.  Returns 0; paramErr when the model was already built.
OSStatus CPPDInformation::InitMember_CUPS(ppd_file_t* ppd, CFArrayRef keyInfoArray, PMTicketRef paperInfo)
{
    if (ppd == NULL || keyInfoArray == NULL)
        return noErr;
    if (m_PPDInfoDict != NULL || m_keyInfoArray != NULL || m_ppdContext != NULL)
        return paramErr;

    if (!CreateKeyContainers())
        return noErr;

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
        ReadCupsCustomOption(ppd, header);

        CFArrayAppendValue(*retArray, key);
        CFDictionaryAddValue(*cfMutDict, key, header);
    }
    MarkKeysWithoutFreeChoice();
    return noErr;
}

// Gives header the key's custom option when the PPD has one (the page
// size's apart), its texts read as the model reads titles.
void CPPDInformation::ReadCupsCustomOption(ppd_file_t* ppd, pst_UIHeader header)
{
    std::string key = TextAsUTF8(header->ui_key);
    PPDCustomOption custom;
    if (key == "PageSize" || !ReadPPDCustomOption(ppd, key.c_str(), &custom))
        return;
    for (PPDCustomParam& param : custom.params) {
        CFStringRef text = CreatePPDTextString(param.text.c_str(), param.name.c_str());
        param.text = TextAsUTF8(text);
        if (text != NULL)
            CFRelease(text);
    }
    SInt32 choice = FindCustomChoiceIndex(header);
    custom.text = choice >= 0 ? TextAsUTF8(header->option[choice].option_string) : key;
    header->custom = new PPDCustomOption(custom);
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

namespace
{

// True for the choices that a UIConstraint naming no choice of a key leaves
// out, compared without case as libcups does.
bool IsOffChoice(const char* choice)
{
    return strcasecmp(choice, "None") == 0 || strcasecmp(choice, "Off") == 0 || strcasecmp(choice, "False") == 0;
}

// Adds every choice of the PPD option named exactly keyword that a
// constraint naming no choice of it stands for (all but None, Off and False).
void RuleOutEveryChoice(ppd_file_t* ppd, const char* keyword, std::unordered_set<std::string>* ruledOut)
{
    ppd_option_t* option = ppdFindOption(ppd, keyword);
    if (option == NULL || strcmp(option->keyword, keyword) != 0 || option->choices == NULL)
        return;
    for (int j = 0; j < option->num_choices; j++) {
        if (!IsOffChoice(option->choices[j].choice))
            ruledOut->insert(ChoicePairKey(option->keyword, option->choices[j].choice));
    }
}

} // namespace

// The (main keyword, choice) pairs that the installed options rule out,
// gathered in one pass over the UIConstraints, as libcups reads them: a
// choice a constraint names with the installed value of an installable
// option on its other side, in either order; and every choice but None, Off
// and False of a key that a constraint names without a choice against an
// installed value.
std::unordered_set<std::string> CPPDInformation::ChoicesRuledOutByInstalledOptions(ppd_file_t* ppd)
{
    std::unordered_set<std::string> ruledOut;
    if (ppd == NULL)
        return ruledOut;
    ppd_group_t* installable = FindPPDInstallableGroup(ppd);
    if (installable == NULL || installable->options == NULL)
        return ruledOut;

    // The installed value of each installable keyword (one per option of the group).
    std::unordered_map<std::string, std::vector<const char*>> installed;
    for (int o = 0; o < installable->num_options; o++) {
        ppd_option_t* option = &installable->options[o];
        ppd_choice_t* marked = ppdFindMarkedChoice(ppd, option->keyword);
        installed[option->keyword].push_back(marked != NULL ? marked->choice : option->defchoice);
    }
    // Whether keyword is installable with choice installed (an empty choice
    // stands for no keyword and never matches).
    auto isInstalled = [&installed](const char* keyword, const char* choice) {
        auto values = installed.find(keyword);
        if (choice[0] == '\0' || values == installed.end())
            return false;
        for (const char* value : values->second) {
            if (strcmp(choice, value) == 0)
                return true;
        }
        return false;
    };
    // A side at an installed value rules out the other side, whichever
    // side of the line it is written on.
    auto ruleOut = [&](const char* keyword, const char* choice) {
        if (choice[0] != '\0')
            ruledOut.insert(ChoicePairKey(keyword, choice));
        else
            RuleOutEveryChoice(ppd, keyword, &ruledOut);
    };
    for (int c = 0; c < ppd->num_consts && ppd->consts != NULL; c++) {
        const ppd_const_t* constraint = &ppd->consts[c];
        if (isInstalled(constraint->option2, constraint->choice2))
            ruleOut(constraint->option1, constraint->choice1);
        if (isInstalled(constraint->option1, constraint->choice1))
            ruleOut(constraint->option2, constraint->choice2);
    }
    return ruledOut;
}

// Returns true when the installed options rule out (optionStr, choiceStr):
// the choices ChoicesRuledOutByInstalledOptions gathers, option and choice
// keywords compared exactly.
Boolean CPPDInformation::IsPPDChoiceConflictedWithInstallableOption(ppd_file_t* ppd, const char* optionStr,
                                                                    const char* choiceStr)
{
    if (ppd == NULL || optionStr == NULL || choiceStr == NULL)
        return false;
    return ChoicesRuledOutByInstalledOptions(ppd).count(ChoicePairKey(optionStr, choiceStr)) != 0;
}

// ---- Marking and testing choices ------------------------------------------

namespace
{

// Option names that cupsMarkOptions maps to other options instead of
// marking them as they are (compared without case, as libcups does).
bool IsMappedByCupsMarkOptions(const char* key)
{
    static const char* const mapped[] = {
        "media",           "output-bin", "output-mode",        "print-color-mode",           "print-quality",
        "sides",           "resolution", "printer-resolution", "multiple-document-handling", "finishings",
        "APPrinterPreset", "mirror"};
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

// Unmarks every choice of the options keys and evaluates the constraints
// once more, so that those options take no part in them.
void CPPDInformation::UnmarkOptionsInPPD(ppd_file_t* ppd, const std::vector<std::string>& keys)
{
    if (ppd == NULL || keys.empty())
        return;
    for (const std::string& key : keys) {
        ppd_option_t* option = ppdFindOption(ppd, key.c_str());
        for (int j = 0; option != NULL && option->choices != NULL && j < option->num_choices; j++) {
            ppd_choice_t* choice = &option->choices[j];
            if (!choice->marked)
                continue;
            // libcups keeps its own table of marked choices beside the flag.
            choice->marked = 0;
            if (ppd->marked != NULL && cupsArrayFind(ppd->marked, choice) == choice)
                cupsArrayRemove(ppd->marked, choice);
        }
    }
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

// The choice structure of option for each of choices, the one ppdFindChoice
// gives (NULL where it gives none), through one table of the option's
// choices: a menu's worth of lookups costs time linear in its items.
std::vector<ppd_choice_t*> FindChoices(ppd_option_t* option, const std::vector<std::string>& choices)
{
    CupsChoiceTable table(option);
    std::vector<ppd_choice_t*> found;
    found.reserve(choices.size());
    for (const std::string& choice : choices)
        found.push_back(table.Find(choice.c_str()));
    return found;
}

// True when testing choices of option one after another leaves each test
// the marks that a test from the original marks would see: a single-choice
// option, plain choices it has under exactly these names (found holds their
// choice structures, FindChoices), and not an option whose marking unmarks
// another one only for some of its choices or choices of its own (ManualFeed
// unmarks InputSlot for True alone, AP_D_InputSlot unmarks InputSlot).
// PageSize, PageRegion and InputSlot unmark their partner whatever the
// choice, so the first test does what every test does.
bool TestsInTurnAgree(ppd_option_t* option, const std::vector<std::string>& choices,
                      const std::vector<ppd_choice_t*>& found)
{
    static const char* const linked[] = {"ManualFeed", "AP_D_InputSlot"};
    if (option->ui == PPD_UI_PICKMANY)
        return false;
    for (const char* name : linked) {
        if (strcasecmp(option->keyword, name) == 0)
            return false;
    }
    for (size_t i = 0; i < choices.size(); i++) {
        const std::string& choice = choices[i];
        if (strncasecmp(choice.c_str(), "Custom.", 7) == 0 || choice[0] == '{')
            return false;
        if (found[i] == NULL || strcmp(found[i]->choice, choice.c_str()) != 0)
            return false;
    }
    return true;
}

// Answers the choices other than the marked one from the constraints that
// name option, as marking each and reading the option's flag would; false
// (nothing answered) when the index does not cover the option.  found holds
// the choices' structures (FindChoices).  The marked choice's answers are
// left to the caller.
bool AnswerFromChoiceIndex(const CupsChoiceIndex& index, ppd_option_t* option, ppd_choice_t* marked,
                           const std::vector<std::string>& choices, const std::vector<ppd_choice_t*>& found,
                           std::vector<bool>* results)
{
    if (!index.Covers(option))
        return false;
    std::vector<const ppd_choice_t*> tested;
    std::vector<size_t> items;
    for (size_t i = 0; i < choices.size(); i++) {
        if (choices[i] == marked->choice)
            continue;
        tested.push_back(found[i]);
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
    std::vector<ppd_choice_t*> found = FindChoices(option, choices);
    if (!TestsInTurnAgree(option, choices, found)) {
        for (size_t i = 0; i < choices.size(); i++)
            (*results)[i] = IsPPDChoiceConflicted(ppd, optionStr, choices[i].c_str());
        return;
    }

    ppd_choice_t* previous = ppdFindMarkedChoice(ppd, optionStr);
    std::string previousChoice = previous != NULL ? previous->choice : "";
    bool standingFlag = option->conflicted != 0;
    if (previous != NULL && AnswerFromChoiceIndex(ChoiceIndexFor(ppd), option, previous, choices, found, results)) {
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
        lastTested = found[i];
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
