// Plays commands on one dialog: those of the command line, then a person's
// at the terminal or a browser's through the page, over the dialog's run;
// and a second dialog that reads the first one's saved settings back.
#ifndef HOST_DIALOGPLAYER_H
#define HOST_DIALOGPLAYER_H

#include <CoreFoundation/CoreFoundation.h>

#include "ConflictResolver.h"
#include "DialogCommands.h"
#include "HostOptions.h"
#include "InstalledOptionsChanger.h"
#include "Presets.h"
#include "PrinterChooser.h"
#include "Report.h"
#include "UserDefaults.h"

#include <functional>
#include <string>
#include <vector>

class Dialog;
class DialogJobs;
class DialogRun;

class DialogPlayer
{
  public:
    // Plays on run's dialog, which outlives the player; with timeSearches
    // each search for the changes that clear a conflict reports its time.
    DialogPlayer(DialogRun& run, bool timeSearches);

    // Plays one command.
    StepResult Play(const HostCommand& command);

    // The command table's player, for a prompt.
    DialogCommands& Commands()
    {
        return commands_;
    }

    Dialog& GetDialog();
    DialogJobs& Jobs();

    // Fills the report's end state from the dialog as it stands: the rows
    // and tabs, the summary, the ticket's PPD dictionary, the installable
    // options, the server's printers, beeps, alerts and prints.
    void RecordEndState(HostReport& report);

    // RecordEndState without the server's printers: report.printers is
    // left as it is, and nothing is asked of a server.
    void RecordPaneState(HostReport& report);

    // From now on RecordEndState gives these printers (as PrintersJson
    // gives them, last read) instead of asking the server again: serve ends
    // so, whatever the server does.
    void KeepPrinters(const nlohmann::json& printers);

    PrinterChooser& Chooser()
    {
        return chooser_;
    }
    const Presets& GetPresets() const
    {
        return presets_;
    }

    ConflictResolver& Resolver()
    {
        return resolver_;
    }

  private:
    DialogRun& run_;
    InstalledOptionsChanger changer_;
    PrinterChooser chooser_;
    ConflictResolver resolver_;
    Presets presets_;
    UserDefaults defaults_;
    DialogCommands commands_;
    bool printersKept_ = false;
    nlohmann::json keptPrinters_;
};

// Shows the dialog to someone other than the terminal once the commands are
// played (serve: a browser), until they are done. False with the reason in
// *error when it cannot start.
using DialogView =
    std::function<bool(DialogPlayer& player, CFBundleRef bundle, HostReport& report, std::string* error)>;

// Runs one dialog: started on the printer, the commands played, then served
// through view (when options.serve) or a person's commands read
// (interactive); the last Sync, --save-settings and the end state recorded.
// With options.readBack, once it has saved its settings, a second dialog
// takes that file as its ticket and syncs its pane back to it, with the
// records of the first cleared; its report goes to report.readBack. Returns
// the first dialog's exit status, or the second's when the first succeeded;
// report.error says what failed.
int RunDialogWithReadBack(const HostOptions& options, SInt32 packedVersion, const std::vector<HostCommand>& commands,
                          bool interactive, const DialogView& view, HostReport& report);

#endif
