// The printer's setup as the dialog shows and changes it: the installable
// options of the PPD (its "InstallableOptions" group) with the choice
// installed, in the form the page and --json read them.
#ifndef HOST_INSTALLEDOPTIONS_H
#define HOST_INSTALLEDOPTIONS_H

#include <nlohmann/json.hpp>

#include "PrinterPPD.h"

#include <string>
#include <utility>
#include <vector>

// Installed options as the session request carries them, in order: main
// keyword and choice keyword; a later entry of a key overrides an earlier one.
using InstalledOptions = std::vector<std::pair<std::string, std::string>>;

// The installable option key of the PPD, or null when the PPD's
// "InstallableOptions" group has no such option.
const ppd_option_t* FindInstallableOption(const PrinterPPD& printer, const std::string& key);

// The keywords of the PPD's installable options, comma-separated, or "none".
std::string InstallableOptionList(const PrinterPPD& printer);

// The choice installed for option: the last entry of installed naming it,
// else the PPD's default.
std::string InstalledChoiceOf(const ppd_option_t& option, const InstalledOptions& installed);

// installed with key set to choice: every earlier entry of key dropped, the
// new one last.
InstalledOptions WithInstalledChoice(const InstalledOptions& installed, const std::string& key,
                                     const std::string& choice);

// The PPD's installable options in PPD order, as docs/host-json.md lists
// them: [{key, text, installed, choices: [{key, text}]}].
nlohmann::json InstallableOptionsToJson(const PrinterPPD& printer, const InstalledOptions& installed);

#endif
