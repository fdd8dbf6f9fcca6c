// The print dialog: its window and the parent user pane, the pane's entry
// points in the order a print dialog calls them, and the commands a person
// plays on the pane (choose, open a menu, switch tabs, print, sync, summary).
#ifndef HOST_DIALOG_H
#define HOST_DIALOG_H

#include "BundleLoader.h"
#include "ConflictResolver.h"
#include "DialogPrinters.h"
#include "DialogSetup.h"
#include "PaneView.h"
#include "PrintQueue.h"
#include "PrinterPPD.h"
#include "Report.h"
#include "SessionBuilder.h"

#include <functional>
#include <string>
#include <vector>

struct HostCommand {
    std::string name;
    std::vector<std::string> args;
};

// Groups command words into commands ("set KEY CHOICE", "open KEY", "tab N",
// "install KEY CHOICE", "show", "print", "resolve", "cancel", "sync-in",
// "sync-out", "summary", "printers", "printer NAME"; with
// allowSession also "help" and "quit"). False with the reason in *error.
bool ParseCommands(const std::vector<std::string>& words, bool allowSession, std::vector<HostCommand>* commands,
                   std::string* error);

// The commands and what they do, for "help".
std::string CommandHelp();

// True when the pane reads the PPD through CUPS on this packed system
// version (10.3.0 and later), as Prologue decides it.
bool SystemHasCups(SInt32 packedVersion);

// Makes the session again with other installed options (see
// DialogRun::ChangeSetup): true when the new pane runs, else false with the
// reason in *error and the dialog as it was.
using SetupChanger = std::function<bool(const InstalledOptions& installed, std::string* error)>;

class Dialog
{
  public:
    Dialog(LoadedPane& pane, HostSession& session, PrinterPPD& printer);
    ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // Makes the dialog window with a parent user pane of paneBounds, titled
    // "Print" in the user's language ("ll" or "ll_CC"; English for one the
    // host has no word for); false with the reason in *error.
    bool CreateWindow(const Rect& paneBounds, const std::string& language, std::string* error);

    // Calls Prologue; the record says what it answered and the CUPS decision
    // made from packedVersion.
    PrologueRecord RunPrologue(SInt32 packedVersion);

    // Calls Initialize with the parent pane and the session and, when it
    // succeeds, Open; then finds the rows. Returns Initialize's status.
    OSStatus RunInitialize();

    // Plays one command on the pane.
    StepResult Run(const HostCommand& command);

    // The pane as it stands.
    PaneSnapshot Snapshot() const;

    // Sets the row of key to choice as a person would (a popup's item, a
    // check box's click); false with the reason in *error when refused.
    bool SetRowChoice(const std::string& key, const std::string& choice, std::string* error);

    // Sets the row of key to choice as the platform does once a choice is
    // made: a popup's value set and the control hit, without opening its
    // menu (also a disabled choice, to put a row back). False with the
    // reason in *error.
    bool SetRowValue(const std::string& key, const std::string& choice, std::string* error);

    // True when some row is drawn in conflict (bold italic) now.
    bool AnyRowInConflict() const;

    // The changes that clear every conflict, tried on the pane and read back
    // (ConflictResolver.cpp); the pane stands as before afterwards.
    Resolution FindSuggestions();

    // Makes one change of a suggestion as a person's command would; false
    // with the reason in *error.
    bool ApplySuggestedChange(const SuggestedChange& change, std::string* error);

    // Installs choice of the printer's installable option key as "install"
    // does (the session made again, the person's tab selected again);
    // *changed false when it was installed already. False with the reason
    // in *error and the dialog as it was.
    bool InstallChoice(const std::string& key, const std::string& choice, bool* changed, std::string* error);

    // The summary through GetSummaryText; the arrays are released here.
    std::vector<SummaryPair> Summary(OSStatus* status);

    // Sync in a direction (1: ticket to pane, 0: pane to ticket); its status.
    OSStatus Sync(Boolean direction);

    // A note when the rows found differ from the keys expected, or "".
    const std::string& RowWarning() const
    {
        return rowWarning_;
    }

    // Whether each search for changes (FindSuggestions) reports its wall time.
    void SetTimeSearches(bool timeSearches)
    {
        timeSearches_ = timeSearches;
    }

    // Print going ahead sends a job to queue (null: no job is sent; the
    // dialog only counts that Print went ahead). The queue outlives the dialog.
    void SetPrintQueue(const PrintQueue* queue)
    {
        printQueue_ = queue;
    }

    // The dialog's own settings for the next job (copies, collation, pages).
    void SetJobSettings(const JobSettings& settings)
    {
        jobSettings_ = settings;
    }
    const JobSettings& Settings() const
    {
        return jobSettings_;
    }

    // The last job Print sent, read from the server again when it has not
    // ended: {"job": …} as the print step gives it, and "followFailure" and
    // "followMessage" when the server did not answer (DialogJob.cpp). Null
    // when no job was sent.
    nlohmann::json FollowJob();

    // "install" changes the printer's setup through changer (none: it is
    // refused).
    void SetSetupChanger(SetupChanger changer)
    {
        setupChanger_ = std::move(changer);
    }

    // "printers" and "printer NAME" list and change the printer through
    // chooser (none: they are refused).
    void SetPrinterChooser(PrinterChooser chooser)
    {
        printerChooser_ = std::move(chooser);
    }

    // The server's queues for the report while the dialog prints to a queue
    // (QueueListToJson, or {"error": …} when the server does not answer);
    // null otherwise. In DialogPrinters.cpp.
    nlohmann::json PrintersJson() const;

    // The printer's installable options with the choices installed now
    // (InstallableOptionsToJson).
    nlohmann::json InstallableJson() const;

    // Why the last job Print tried to send did not go through (failure None
    // when it went through or none was tried).
    const QueueError& LastJobError() const
    {
        return lastJobError_;
    }

    // Close (when opened) and Terminate; the context is gone afterwards.
    void Terminate();

    // Disposes the dialog window with everything in it.
    void DisposeDialogWindow();

    // The dialog window, or null before CreateWindow.
    WindowRef Window() const
    {
        return window_;
    }

  private:
    StepResult RunSet(const HostCommand& command);
    StepResult RunInstall(const HostCommand& command);
    StepResult RunOpen(const HostCommand& command);
    StepResult RunTab(const HostCommand& command);
    StepResult RunCommandButton(const HostCommand& command, UInt32 commandID);
    void SendPrintJob(StepResult& step);
    StepResult RunJobSetting(const HostCommand& command);
    StepResult RunCancelJob(const HostCommand& command);
    StepResult RunSync(const HostCommand& command, Boolean direction);
    StepResult RunSummary(const HostCommand& command);
    StepResult RunResolve(const HostCommand& command);
    StepResult RunPrinters(const HostCommand& command);
    StepResult RunPrinter(const HostCommand& command);
    void FindRows();
    const PaneRowRef* FindRow(const std::string& key) const;
    const PlugInIntfVTable* Table() const;

    LoadedPane& pane_;
    HostSession& session_;
    PrinterPPD& printer_;
    WindowRef window_ = nullptr;
    ControlRef parentPane_ = nullptr;
    PMPDEContext context_ = nullptr;
    bool initialized_ = false;
    bool opened_ = false;
    PaneParts parts_;
    std::string rowWarning_;
    const PrintQueue* printQueue_ = nullptr;
    bool timeSearches_ = false;
    QueueError lastJobError_;
    JobSettings jobSettings_;
    SubmittedJob lastJob_; // id 0 until Print sent one
    SetupChanger setupChanger_;
    PrinterChooser printerChooser_;
};

// The rows of after whose choice differs from the same key's row in before,
// as [{key, before, after}], each also as a line "  KEY: OLD -> NEW" added
// to *text; the keys of after's rows in conflict go into *conflicts.
nlohmann::json RowsChangedBetween(const PaneSnapshot& before, const PaneSnapshot& after, std::string* text,
                                  nlohmann::json* conflicts);

// A job as the host's JSON gives it: id, queue, document, options (the
// pane's), settings (the dialog's), state, stateReasons, stateMessage,
// jobStateMessage, waited and ended (DialogJob.cpp).
nlohmann::json JobToJson(const SubmittedJob& job);

// The job's state for a person: the state, then (unless it completed) the
// server's message and reasons in parentheses, control characters escaped.
std::string JobStateText(const SubmittedJob& job);

// The word for a queue failure in the JSON report ("no-server", …).
const char* QueueFailureWord(QueueFailure failure);

// Fills the report's end state from the pane as it stands: the rows and
// tabs, the summary, the ticket's PPD dictionary, beeps, alerts and prints.
void RecordEndState(Dialog& dialog, const HostSession& session, HostReport& report);

#endif
