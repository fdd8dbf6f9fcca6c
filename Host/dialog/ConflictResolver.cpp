// The dialog's conflict resolver: the search run on the dialog's rows, the
// suggestions of a held-back Print and "resolve".
#include "ConflictResolver.h"

#include "Dialog.h"
#include "InstalledOptionsChanger.h"

#include <strings.h>
#include <vector>

// libcups marks its PPD interface deprecated; the defaults are read through it.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace
{

// The dialog's pane as the search drives it: a row's value set and its
// control hit, as the platform does once a person has chosen from the menu
// (the menu itself, whose caution icons the test does not read, stays
// shut), and the rows read back from the controls.
class DialogResolverPane : public ResolverPane
{
  public:
    explicit DialogResolverPane(Dialog& dialog) : dialog_(dialog) {}
    std::vector<RowView> ReadRows() override
    {
        return dialog_.Snapshot().rows;
    }
    bool SetChoice(const std::string& key, const std::string& choice) override
    {
        std::string error;
        return dialog_.SetRowValue(key, choice, &error);
    }
    bool RestoreChoice(const std::string& key, const std::string& choice) override
    {
        return SetChoice(key, choice);
    }
    // Every row set by its value and one hit on the last: the pane marks
    // all rows on any hit, so a trial costs one pass however many rows it
    // changes (restores included).
    bool SetChoices(const std::vector<std::pair<std::string, std::string>>& changes,
                    const std::vector<bool>& restores) override
    {
        (void)restores;
        std::string error;
        return dialog_.SetRowValues(changes, &error);
    }
    bool AnyConflict() override
    {
        return dialog_.AnyRowInConflict();
    }
    std::vector<std::string> KeysInConflict() override
    {
        return dialog_.RowsInConflict();
    }
    // libcups flags every option of a violated constraint, so on the CUPS
    // path a row out of conflict clears one only through the options its
    // marking changes besides its own (ppdMarkOption's page size, input
    // slot and manual feed links, cupsMarkOptions's mapped names).
    bool MayClearConflictsItIsNotIn(const std::string& key) override
    {
        if (!dialog_.ReadsPPDThroughCups())
            return true;
        static const char* const linked[] = {"PageSize",
                                             "PageRegion",
                                             "InputSlot",
                                             "ManualFeed",
                                             "AP_D_InputSlot",
                                             "media",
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
        for (const char* name : linked)
            if (strcasecmp(key.c_str(), name) == 0)
                return true;
        return false;
    }
    std::string LastSetKey() override
    {
        return dialog_.LastSetKey();
    }
    std::string DefaultChoice(const std::string& key) override
    {
        ppd_file_t* ppd = dialog_.Printer().ppd;
        ppd_option_t* option = ppd != nullptr ? ppdFindOption(ppd, key.c_str()) : nullptr;
        return option != nullptr ? option->defchoice : "";
    }

  private:
    Dialog& dialog_;
};

} // namespace

ConflictResolver::ConflictResolver(Dialog& dialog, InstalledOptionsChanger& changer, bool timeSearches)
    : dialog_(dialog), changer_(changer), timeSearches_(timeSearches)
{
}

// Searches the changes that clear the pane's conflicts (see the header).
Resolution ConflictResolver::FindSuggestions()
{
    DialogResolverPane pane(dialog_);
    std::vector<Suggestion> hints;
    if (dialog_.AnyRowInConflict())
        hints = PPDResolverHints(dialog_.Printer(), dialog_.Snapshot().rows);
    return SearchSuggestions(pane, hints, ResolverLimits());
}

// Makes one change of a suggestion (see the header).
bool ConflictResolver::ApplySuggestedChange(const SuggestedChange& change, std::string* error)
{
    if (error == nullptr)
        return false;
    if (change.installable) {
        bool changed = false;
        return changer_.InstallChoice(change.key, change.choice, &changed, error);
    }
    return dialog_.SetRowChoice(change.key, change.choice, error);
}

// The suggestions of a held-back Print (see the header).
void ConflictResolver::SuggestFor(StepResult& step)
{
    Resolution resolution = FindSuggestions();
    if (!resolution.conflicted)
        return;
    step.detail["suggestions"] = SuggestionsToJson(resolution.suggestions);
    step.detail["search"] = SearchToJson(resolution, timeSearches_);
    step.text += ResolutionText(resolution);
}

// The step of command with the suggestions and the search of resolution.
static StepResult SuggestionStep(const HostCommand& command, const Resolution& resolution, bool timeSearches)
{
    StepResult step;
    step.command = command.name;
    step.args = command.args;
    step.detail["suggestions"] = SuggestionsToJson(resolution.suggestions);
    step.detail["search"] = SearchToJson(resolution, timeSearches);
    return step;
}

// "suggest" (see the header).
StepResult ConflictResolver::RunSuggest(const HostCommand& command)
{
    Resolution resolution = FindSuggestions();
    StepResult step = SuggestionStep(command, resolution, timeSearches_);
    step.text = resolution.conflicted ? ResolutionText(resolution) : "Nothing is in conflict.\n";
    return step;
}

// "resolve" (see the header).
StepResult ConflictResolver::RunResolve(const HostCommand& command)
{
    Resolution resolution = FindSuggestions();
    StepResult step = SuggestionStep(command, resolution, timeSearches_);
    step.ok = false;
    if (!resolution.conflicted) {
        step.message = "nothing is in conflict";
        return step;
    }
    if (resolution.suggestions.empty()) {
        step.message = resolution.gaveUp ? "no change found that clears the conflict (the search gave up after " +
                                               std::to_string(resolution.trials) + " trials)"
                                         : "no change of one or two settings clears the conflict";
        return step;
    }
    const Suggestion& first = resolution.suggestions.front();
    for (const SuggestedChange& change : first) {
        std::string error;
        if (!ApplySuggestedChange(change, &error)) {
            step.message = error;
            return step;
        }
    }
    step.ok = true;
    step.detail["applied"] = SuggestionsToJson({first})[0];
    nlohmann::json conflicts = nlohmann::json::array();
    for (const RowView& row : dialog_.Snapshot().rows)
        if (row.conflict)
            conflicts.push_back(row.key);
    step.detail["conflicts"] = conflicts;
    step.text = "Resolved: " + SuggestionText(first) + (conflicts.empty() ? "" : " (a conflict remains)") + ".\n";
    return step;
}
