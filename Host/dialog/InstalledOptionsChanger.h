// The installed-options changer: "install KEY CHOICE" sets up the dialog's
// pane again with another choice of one of the printer's installable
// options, as a print dialog does when the printer's setup changes.
#ifndef HOST_INSTALLEDOPTIONSCHANGER_H
#define HOST_INSTALLEDOPTIONSCHANGER_H

#include <nlohmann/json.hpp>

#include "DialogSteps.h"

#include <string>

class DialogRun;

class InstalledOptionsChanger
{
  public:
    // Changes the setup of run's printer.
    explicit InstalledOptionsChanger(DialogRun& run);

    // Installs choice of the printer's installable option key (the session
    // made again, the person's tab selected again); *changed false when it
    // was installed already. False with the reason in *error and the dialog
    // as it was.
    bool InstallChoice(const std::string& key, const std::string& choice, bool* changed, std::string* error);

    // "install KEY CHOICE": InstallChoice, and the step names the rows whose
    // choice changed with it.
    StepResult RunInstall(const HostCommand& command);

    // The printer's installable options with the choices installed now
    // (InstallableOptionsToJson).
    nlohmann::json InstallableJson() const;

  private:
    DialogRun& run_;
};

#endif
