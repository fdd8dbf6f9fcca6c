// The installed options of a printer applied to a compiled PPD: a choice is
// forbidden when a UIConstraint names it together with an option of the
// "InstallableOptions" group at that option's installed choice, in either
// order; a constraint that names a key without a choice against an
// installed choice forbids every choice of the key but None, Off and False.
#include "PPDLib/PPDLibPrivate.h"

#include <unordered_map>

namespace
{

// UTF-8 text of a CF string, false when it is none or does not fit 255 bytes.
bool KeywordText(const void* value, std::string* text)
{
    char buffer[256];
    if (value == nullptr || CFGetTypeID(value) != CFStringGetTypeID() ||
        !CFStringGetCString(static_cast<CFStringRef>(value), buffer, sizeof(buffer), kCFStringEncodingUTF8))
        return false;
    *text = buffer;
    return true;
}

// Copies one entry of the installed options (main keyword -> choice keyword)
// into a map of texts; entries that are not two strings are passed over.
void CollectInstalledOption(const void* key, const void* value, void* context)
{
    std::string keyword, choice;
    if (KeywordText(key, &keyword) && KeywordText(value, &choice))
        static_cast<std::unordered_map<std::string, std::string>*>(context)->emplace(keyword, choice);
}

// Reads the installed choice of each installable option: the ticket's value
// when it names one, else the PPD's default.
std::unordered_map<std::string, std::vector<std::string>> InstalledChoices(PPDContext context,
                                                                           CFDictionaryRef installed)
{
    std::unordered_map<std::string, std::string> named;
    if (installed != nullptr)
        CFDictionaryApplyFunction(installed, CollectInstalledOption, &named);
    std::unordered_map<std::string, std::vector<std::string>> choices;
    for (const InstallableOption& option : context->installableOptions) {
        auto found = named.find(option.keyword);
        choices[option.keyword].push_back(found != named.end() ? found->second : option.defaultChoice);
    }
    return choices;
}

// The user-interface key named keyword, or nullptr.
CompiledMainKey* FindUIKey(PPDContext context, const std::string& keyword)
{
    Mindex mainKey = PPDLibFindMainIndex(*context, keyword);
    if (mainKey == 0)
        return nullptr;
    CompiledMainKey& key = context->keys[static_cast<size_t>(mainKey) - 1];
    return key.type == kPPDUIKeyType ? &key : nullptr;
}

// Sets the forbidden flag of the choice choice of the key keyword, when the
// PPD has both.
void ForbidChoice(PPDContext context, const std::string& keyword, const std::string& choice)
{
    CompiledMainKey* key = FindUIKey(context, keyword);
    Oindex found = PPDLibFindOptionIndex(*context, choice);
    size_t position = 0;
    if (key != nullptr && found != 0 && PPDLibFindChoicePosition(*key, found, &position))
        key->options[position].forbidden = true;
}

// Sets the forbidden flag of every choice of the key keyword that a
// constraint naming no choice of it stands for (all but None, Off and False).
void ForbidEveryChoice(PPDContext context, const std::string& keyword)
{
    CompiledMainKey* key = FindUIKey(context, keyword);
    if (key == nullptr)
        return;
    for (xUIOption& option : key->options)
        if (!PPDLibIsOffChoice(context->optionKeywords[static_cast<size_t>(option.optionKeyIndex) - 1]))
            option.forbidden = true;
}

} // namespace

// Sets every choice's `forbidden` flag from the installed options of the
// printer information ticket (kPMInstalledOptionsKey; an option it does not
// name counts at its PPD default).  Answers noErr; paramErr for a bad context
// or ticket; kPMInvalidValue, with the defaults applied, when the installed
// options are not a dictionary.
OSStatus setInstallableOptions(PPDContext context, PMTicketRef printerInfo)
{
    if (!PPDLibIsLiveContext(context) || printerInfo == nullptr)
        return paramErr;
    CFDictionaryRef installed = nullptr;
    OSStatus status = PMTicketGetCFDictionary(printerInfo, 0, 0, kPMInstalledOptionsKey, &installed);
    if (status == kPMInvalidTicket)
        return paramErr;
    if (status != noErr)
        installed = nullptr;
    OSStatus result = status == kPMInvalidValue ? OSStatus(kPMInvalidValue) : OSStatus(noErr);

    for (CompiledMainKey& key : context->keys)
        for (xUIOption& option : key.options)
            option.forbidden = false;

    std::unordered_map<std::string, std::vector<std::string>> choices = InstalledChoices(context, installed);
    // Whether keyword is installable with choice installed (an empty choice
    // never equals a real keyword).
    auto isInstalled = [&choices](const std::string& keyword, const std::string& choice) {
        auto installable = choices.find(keyword);
        if (choice.empty() || installable == choices.end())
            return false;
        for (const std::string& value : installable->second)
            if (value == choice)
                return true;
        return false;
    };
    // A side at an installed choice forbids the other side, whichever side
    // of the line it is written on.
    auto forbid = [context](const std::string& keyword, const std::string& choice) {
        if (!choice.empty())
            ForbidChoice(context, keyword, choice);
        else
            ForbidEveryChoice(context, keyword);
    };
    for (const RawConstraint& constraint : context->rawConstraints) {
        if (isInstalled(constraint.option2, constraint.choice2))
            forbid(constraint.option1, constraint.choice1);
        if (isInstalled(constraint.option1, constraint.choice1))
            forbid(constraint.option2, constraint.choice2);
    }
    return result;
}
