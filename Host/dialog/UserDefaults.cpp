// The user's defaults for the dialog's queue saved as lpoptions saves them,
// and the dialog put back to the printer's defaults.
#include "UserDefaults.h"

#include "DialogRun.h"
#include "InstalledOptions.h"
#include "Presets.h"
#include "ScopedCF.h"

#include <algorithm>

// libcups marks its PPD interface deprecated; the defaults are read through it.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

UserDefaults::UserDefaults(DialogRun& run) : run_(run) {}

// The PPD's default choice of key, or "" when it has none.
static std::string DefaultChoice(const PrinterPPD& printer, const std::string& key)
{
    // ppdFindOption gives null for a key the PPD lacks. The "" returned then equals no named
    // choice, so RunSaveDefaults saves such a key, and RunReset leaves its row alone.
    ppd_option_t* option = ppdFindOption(printer.ppd, key.c_str());
    return option != nullptr ? option->defchoice : "";
}

// "save-defaults" (see the header).
StepResult UserDefaults::RunSaveDefaults(const HostCommand& command)
{
    const PrintQueue& queue = run_.Queue();
    if (queue.name.empty())
        return Refused(command, "defaults are saved for a queue: start the dialog with --printer QUEUE");
    // This has to come before SessionPPDDictionary is read below, since the choices to save are
    // taken from the session and not from the rows.
    OSStatus status = run_.GetDialog().Sync(0);
    if (status != noErr)
        return Refused(command, "the Sync to the ticket failed with status " + std::to_string(status));

    const PrinterPPD& printer = run_.Printer();
    std::vector<std::pair<std::string, std::string>> saved;
    std::vector<std::string> dropped;
    // A choice that differs from the PPD's default is saved as a pair; one equal to it is passed
    // on by name alone. With a default of A, a key standing on B goes to saved as (key, B), and
    // one standing on A goes to dropped.
    for (const auto& choice : SavableChoices(printer, SessionPPDDictionary(run_.Session()))) {
        if (choice.second != DefaultChoice(printer, choice.first))
            saved.push_back(choice);
        else
            dropped.push_back(choice.first);
    }
    std::vector<std::pair<std::string, std::string>> layout = LayoutOptions(run_.Jobs().Settings());
    // Each of these five names that LayoutOptions did not return is dropped. If it returns only
    // number-up, the other four go to dropped.
    for (const char* name : {"number-up", "orientation-requested", "page-set", "outputorder", "fit-to-page"})
        if (std::none_of(layout.begin(), layout.end(), [name](const auto& option) { return option.first == name; }))
            dropped.push_back(name);
    saved.insert(saved.end(), layout.begin(), layout.end());

    QueueError error;
    if (!SaveQueueDefaults(queue, saved, dropped, &error)) {
        StepResult step = Refused(command, error.message);
        step.detail["queueFailure"] = QueueFailureWord(error.failure);
        return step;
    }
    std::string text = "Defaults saved for " + queue.name + (saved.empty() ? " (the printer's own)" : ":") + "\n";
    nlohmann::json options = nlohmann::json::object();
    for (const auto& option : saved) {
        text += "  " + option.first + "=" + option.second + "\n";
        options[option.first] = option.second;
    }
    StepResult step = Done(command, text);
    step.detail["defaults"] = options;
    return step;
}

// "reset" (see the header).
StepResult UserDefaults::RunReset(const HostCommand& command)
{
    Dialog& dialog = run_.GetDialog();
    const PrinterPPD& printer = run_.Printer();
    // Taken before anything changes: it supplies the rows to reset, tells rows from other ticket
    // options below, and is the base for the list of changes at the end.
    PaneSnapshot before = dialog.Snapshot();
    nlohmann::json skipped = nlohmann::json::array();
    for (const RowView& row : before.rows) {
        std::string why, choice = DefaultChoice(printer, row.key);
        // The tests run left to right, so SetRowValue is called only for a row that has a default
        // and stands off it. A refusal is noted with its reason and the loop goes on; the step
        // still ends in Done.
        if (!choice.empty() && row.choice != choice && !dialog.SetRowValue(row.key, choice, &why))
            skipped.push_back({{"key", row.key}, {"choice", choice}, {"reason", why}});
    }
    // The choices a preset or the user's defaults put beside the rows go.
    CFMutableDictionaryRef ticket = SessionPPDDictionary(run_.Session());
    for (const auto& choice : JobOptionsFromTicket(ticket, printer)) {
        bool isRow = std::any_of(before.rows.begin(), before.rows.end(),
                                 [&choice](const RowView& row) { return row.key == choice.first; });
        // Rows were dealt with in the loop above, and installable options keep their values
        // through a reset.
        if (isRow || FindInstallableOption(printer, choice.first) != nullptr)
            continue;
        ScopedCF<CFStringRef> key(
            CFStringCreateWithCString(kCFAllocatorDefault, choice.first.c_str(), kCFStringEncodingUTF8));
        // CFStringCreateWithCString returns null for bytes that are not valid UTF-8, and a null
        // key must not reach CFDictionaryRemoveValue.
        if (key.Get() != nullptr)
            CFDictionaryRemoveValue(ticket, key.Get());
    }
    JobSettings settings = WithDefaultLayout(run_.Jobs().Settings());
    run_.Jobs().SetSettings(settings);

    std::string text = "Back to the printer's defaults\n";
    nlohmann::json conflicts = nlohmann::json::array();
    // Comparing whole snapshots also reports rows that moved as a side effect of setting another.
    // The call fills text and conflicts, so it must come before Done takes the text.
    nlohmann::json changed = RowsChangedBetween(before, dialog.Snapshot(), &text, &conflicts);
    StepResult step = Done(command, text);
    step.detail["changed"] = changed;
    step.detail["conflicts"] = conflicts;
    step.detail["skipped"] = skipped;
    step.detail["settings"] = JobSettingsToJson(settings);
    return step;
}
