// The installed options of a printer applied to a compiled PPD: a choice is
// forbidden when a UIConstraint names it first and names, second, an option
// of the "InstallableOptions" group together with that option's installed
// choice.
#include "PPDLib/PPDLibPrivate.h"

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
    for (const RawConstraint& constraint : context->rawConstraints) {
        // An empty choice never equals a real keyword.
        if (constraint.choice1.empty() || constraint.choice2.empty())
            continue;
        auto installable = choices.find(constraint.option2);
        if (installable == choices.end())
            continue;
        bool matches = false;
        for (const std::string& value : installable->second)
            matches = matches || value == constraint.choice2;
        if (!matches)
            continue;

        auto mainKey = context->mainIndex.find(constraint.option1);
        auto choice = context->optionIndex.find(constraint.choice1);
        if (mainKey == context->mainIndex.end() || choice == context->optionIndex.end())
            continue;
        CompiledMainKey& key = context->keys[static_cast<size_t>(mainKey->second) - 1];
        if (key.type != kPPDUIKeyType)
            continue;
        auto position = key.positionOfChoice.find(choice->second);
        if (position != key.positionOfChoice.end())
            key.options[position->second].forbidden = true;
    }
    return result;
}
