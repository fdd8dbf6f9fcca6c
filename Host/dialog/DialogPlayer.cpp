// Plays the commands of one dialog, and reads its settings back in a second.
#include "DialogPlayer.h"

#include <PlatformDriving/PlatformDriving.h>

#include "CFConversions.h"
#include "CommandPrompt.h"
#include "DialogRun.h"
#include "ExitCodes.h"

#include <cstdio>

DialogPlayer::DialogPlayer(DialogRun& run, bool timeSearches)
    : run_(run), changer_(run), chooser_(run), resolver_(run.GetDialog(), changer_, timeSearches), presets_(run),
      defaults_(run), commands_(run.GetDialog(), run.Jobs(), resolver_, changer_, chooser_, presets_, defaults_)
{
}

// Plays one command (see the header).
StepResult DialogPlayer::Play(const HostCommand& command)
{
    return commands_.Play(command);
}

Dialog& DialogPlayer::GetDialog()
{
    return run_.GetDialog();
}

DialogJobs& DialogPlayer::Jobs()
{
    return run_.Jobs();
}

// Fills the report's end state (see the header).
void DialogPlayer::RecordEndState(HostReport& report)
{
    RecordPaneState(report);
    report.printers = printersKept_ ? keptPrinters_ : chooser_.PrintersJson();
}

// Keeps the printers for the end state (see the header).
void DialogPlayer::KeepPrinters(const nlohmann::json& printers)
{
    printersKept_ = true;
    keptPrinters_ = printers;
}

// Fills the end state but the printers (see the header).
void DialogPlayer::RecordPaneState(HostReport& report)
{
    Dialog& dialog = run_.GetDialog();
    report.pane = dialog.Snapshot();
    report.havePane = true;
    report.summary = dialog.Summary(&report.summaryStatus);
    report.haveSummary = true;
    report.ticket = JsonFromPropertyList(SessionPPDDictionary(run_.Session()));
    if (!report.ticket.is_object())
        report.ticket = nlohmann::json::object();
    report.installable = changer_.InstallableJson();
    report.beeps = PDGetBeepCount();
    for (long i = 0; i < PDGetAlertCount(); i++) {
        AlertType type = 0;
        CFStringRef title = nullptr, message = nullptr;
        if (PDGetAlert(i, &type, &title, &message) == noErr)
            report.alerts.push_back(AlertRecord{type, StringFromCF(title), StringFromCF(message)});
    }
    report.printed = PDGetPrintCount();
    report.cancelled = PDGetCancelCount();
}

// One dialog from its start to its end state (see RunDialogWithReadBack).
static int RunOneDialog(const HostOptions& options, SInt32 packedVersion, const std::vector<HostCommand>& commands,
                        bool interactive, const DialogView& view, HostReport& report)
{
    DialogRun run(options, packedVersion);
    if (int exitCode = run.Start(report))
        return exitCode;
    DialogPlayer player(run, options.timeSearches);
    bool refused = false;
    for (const HostCommand& command : commands) {
        StepResult step = player.Play(command);
        refused = refused || !step.ok;
        RecordStep(step, options.json, report);
    }
    if (options.serve) {
        std::string error;
        if (!view || !view(player, run.Bundle(), report, &error)) {
            report.error = view ? error : "this host cannot serve the dialog";
            return kExitSetupFailed;
        }
    } else if (interactive) {
        CommandPrompt(player.Commands(), report).Run();
    }
    int exitCode = run.Finish(refused, report);
    player.RecordEndState(report);
    return exitCode;
}

// The dialog, then the one that reads its settings back (see the header).
int RunDialogWithReadBack(const HostOptions& options, SInt32 packedVersion, const std::vector<HostCommand>& commands,
                          bool interactive, const DialogView& view, HostReport& report)
{
    int exitCode = RunOneDialog(options, packedVersion, commands, interactive, view, report);
    if (!options.readBack || exitCode != 0)
        return exitCode;

    HostOptions readOptions = options;
    readOptions.settingsPath = options.saveSettingsPath;
    readOptions.saveSettingsPath.clear();
    readOptions.readBack = false;
    std::vector<HostCommand> syncOut;
    std::string error;
    ParseCommands({"sync-out"}, false, &syncOut, &error);
    // The first report holds its own copies of the beeps, alerts and prints.
    PDResetRecords();
    HostReport readReport;
    exitCode = RunOneDialog(readOptions, packedVersion, syncOut, false, DialogView(), readReport);
    report.readBack = ReportToJson(readReport);
    if (!readReport.error.empty())
        std::fprintf(stderr, "pde-host: reading the saved settings back: %s\n", readReport.error.c_str());
    return exitCode;
}
