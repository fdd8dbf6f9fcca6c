// The presets: the printer's own (its PPD's APPrinterPreset entries, in the
// user's language where the PPD translates them) and the person's own for
// this printer model, kept in the user's configuration folder; one applied
// as the person would make each of its choices, the current settings saved
// under a name, and a person's preset deleted.
#ifndef HOST_PRESETS_H
#define HOST_PRESETS_H

#include <nlohmann/json.hpp>

#include "DialogSteps.h"
#include "PrinterPPD.h"

#include <string>
#include <utility>
#include <vector>

class DialogRun;

// One preset: a name, the text a person reads, the PPD choices and the
// dialog's own layout settings (as CUPS's job options, LayoutOptions).
struct Preset {
    std::string name;
    std::string text;
    bool own = false; // the person's, not the printer's
    std::vector<std::pair<std::string, std::string>> choices;
    std::vector<std::pair<std::string, std::string>> layout;
};

// The printer's presets from its PPD, in PPD order: each "*Option Choice"
// of an entry's value is a choice; the other words of the value (settings
// of another system's dialog) are left out. language is "ll" or "ll_CC"
// ("" for the PPD's own texts).
std::vector<Preset> PPDPresets(const PrinterPPD& printer, const std::string& language);

// The ticket's PPD choices that a person's preset or defaults keep: every
// choice the job would send (JobOptionsFromTicket) but those of installable
// options and of an option whose custom value holds a password or passcode.
std::vector<std::pair<std::string, std::string>> SavableChoices(const PrinterPPD& printer, CFDictionaryRef ticket);

// The file of the person's presets: $XDG_CONFIG_HOME/pde-host/presets.json,
// else ~/.config/pde-host/presets.json; "" when neither is set.
std::string PresetsFile();

class Presets
{
  public:
    // The presets of run's printer.
    explicit Presets(DialogRun& run);

    // "presets": the printer's presets and the person's own for its model.
    StepResult RunList(const HostCommand& command);
    // "preset NAME": each choice made as the person would make it; a choice
    // of an option the pane shows no row for goes into the ticket as it is.
    StepResult RunApply(const HostCommand& command);
    // "save-preset NAME": the current choices and layout saved for the
    // printer's model, over a preset of the person's of that name.
    StepResult RunSave(const HostCommand& command);
    // "delete-preset NAME": the person's preset removed.
    StepResult RunDelete(const HostCommand& command);

    // Every preset, the printer's first, as the page and "presets" list them;
    // a file of the person's presets that cannot be read leaves theirs out.
    nlohmann::json PresetsJson() const;

  private:
    std::vector<Preset> All(std::string* error) const;
    DialogRun& run_;
};

#endif
