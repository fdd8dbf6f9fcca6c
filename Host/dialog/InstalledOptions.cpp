// The printer's installable options and the choices installed.
#include "InstalledOptions.h"

#include <algorithm>
#include <cstring>

// The installable option key, or null (see the header).
const ppd_option_t* FindInstallableOption(const PrinterPPD& printer, const std::string& key)
{
    const ppd_group_t* group = PPDInstallableGroup(printer);
    for (int o = 0; group != nullptr && o < group->num_options; o++)
        if (key == group->options[o].keyword)
            return &group->options[o];
    return nullptr;
}

// The installable options' keywords, for messages (see the header).
std::string InstallableOptionList(const PrinterPPD& printer)
{
    const ppd_group_t* group = PPDInstallableGroup(printer);
    std::string list;
    for (int o = 0; group != nullptr && o < group->num_options; o++)
        list += (list.empty() ? "" : ", ") + std::string(group->options[o].keyword);
    return list.empty() ? "none" : list;
}

// The choice installed for option (see the header).
std::string InstalledChoiceOf(const ppd_option_t& option, const InstalledOptions& installed)
{
    for (auto entry = installed.rbegin(); entry != installed.rend(); ++entry)
        if (entry->first == option.keyword)
            return entry->second;
    return option.defchoice;
}

// installed with key set to choice (see the header).
InstalledOptions WithInstalledChoice(const InstalledOptions& installed, const std::string& key,
                                     const std::string& choice)
{
    InstalledOptions changed;
    std::copy_if(installed.begin(), installed.end(), std::back_inserter(changed),
                 [&key](const std::pair<std::string, std::string>& entry) { return entry.first != key; });
    changed.emplace_back(key, choice);
    return changed;
}

// The installable options as JSON (see the header).
nlohmann::json InstallableOptionsToJson(const PrinterPPD& printer, const InstalledOptions& installed)
{
    nlohmann::json options = nlohmann::json::array();
    const ppd_group_t* group = PPDInstallableGroup(printer);
    for (int o = 0; group != nullptr && o < group->num_options; o++) {
        const ppd_option_t& option = group->options[o];
        nlohmann::json choices = nlohmann::json::array();
        for (int c = 0; c < option.num_choices; c++)
            choices.push_back({{"key", option.choices[c].choice},
                               {"text", PPDTextAsUTF8(printer, option.choices[c].text, option.choices[c].choice)}});
        options.push_back({{"key", option.keyword},
                           {"text", PPDTextAsUTF8(printer, option.text, option.keyword)},
                           {"installed", InstalledChoiceOf(option, installed)},
                           {"choices", choices}});
    }
    return options;
}
