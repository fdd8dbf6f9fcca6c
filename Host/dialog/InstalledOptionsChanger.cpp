// The installed-options changer: another choice of an installable option,
// and the pane set up again on it.
#include "InstalledOptionsChanger.h"

#include "DialogRun.h"
#include "InstalledOptions.h"

InstalledOptionsChanger::InstalledOptionsChanger(DialogRun& run) : run_(run) {}

// Installs choice of the installable option key (see the header).
bool InstalledOptionsChanger::InstallChoice(const std::string& key, const std::string& choice, bool* changed,
                                            std::string* error)
{
    if (changed == nullptr || error == nullptr)
        return false;
    *changed = false;
    const PrinterPPD& printer = run_.Printer();
    const ppd_option_t* option = FindInstallableOption(printer, key);
    if (option == nullptr) {
        *error = "the printer has no installable option \"" + key +
                 "\" (installable options: " + InstallableOptionList(printer) + ")";
        return false;
    }
    if (PPDChoiceIndex(option, choice) < 0) {
        *error = key + " has no choice \"" + choice + "\" (choices: " + PPDChoiceList(option) + ")";
        return false;
    }
    const InstalledOptions& installed = run_.Session().installed;
    if (InstalledChoiceOf(*option, installed) == choice)
        return true;

    Dialog& dialog = run_.GetDialog();
    long selectedTab = dialog.SelectedTab();
    std::string why;
    if (!run_.ChangeSetup(WithInstalledChoice(installed, key, choice), &why)) {
        *error = "the printer's setup stays as it was: " + why;
        return false;
    }
    *changed = true;
    // The new pane opens on its first tab: the person's tab is selected again.
    dialog.SelectTabAgain(selectedTab);
    return true;
}

// "install KEY CHOICE" (see the header).
StepResult InstalledOptionsChanger::RunInstall(const HostCommand& command)
{
    const std::string& key = command.args[0];
    const std::string& choice = command.args[1];
    Dialog& dialog = run_.GetDialog();
    PaneSnapshot before = dialog.Snapshot();
    bool change = false;
    std::string error;
    if (!InstallChoice(key, choice, &change, &error))
        return Refused(command, error);

    PaneSnapshot after = dialog.Snapshot();
    std::string text = change ? "Installed " + key + ": " + choice + "; the pane was set up again\n"
                              : key + " is installed as " + choice + " already\n";
    nlohmann::json conflicts = nlohmann::json::array();
    nlohmann::json changed = RowsChangedBetween(before, after, &text, &conflicts);
    StepResult step = Done(command, text);
    nlohmann::json installed = nlohmann::json::object();
    for (const nlohmann::json& installable : InstallableJson())
        installed[installable["key"].get<std::string>()] = installable["installed"];
    step.detail["installed"] = installed;
    step.detail["changed"] = changed;
    step.detail["conflicts"] = conflicts;
    return step;
}

// The printer's installable options now (see the header).
nlohmann::json InstalledOptionsChanger::InstallableJson() const
{
    return InstallableOptionsToJson(run_.Printer(), run_.Session().installed);
}
