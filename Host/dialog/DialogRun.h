// One run of the print dialog: the bundle loaded, the printer taken from its
// PPD file or its CUPS queue, the session built, Prologue and Initialize, the
// commands played (or a person's, or a browser's), and the teardown in the
// order a print dialog takes everything down.
#ifndef HOST_DIALOGRUN_H
#define HOST_DIALOGRUN_H

#include "BundleLoader.h"
#include "Dialog.h"
#include "DialogSetup.h"
#include "HostOptions.h"
#include "PrintQueue.h"
#include "PrinterBundles.h"
#include "PrinterPPD.h"
#include "QueueList.h"
#include "Report.h"
#include "SessionBuilder.h"

#include <functional>
#include <string>
#include <vector>

// Exit statuses of pde-host.
enum {
    kExitSetupFailed = 1,    // bad bundle, PPD, settings file or option
    kExitPaneFailed = 2,     // Prologue or Initialize failed
    kExitCommandRefused = 3, // a command given on the command line was refused
    kExitNoServer = 4,       // the CUPS server of --printer does not answer
    kExitNoQueue = 5,        // the server has no such queue, or the queue no PPD
    kExitJobRefused = 6,     // the server refused the job, or (--wait) it did not complete
    kExitWaitTimedOut = 7    // --wait: the job had not ended when --wait-timeout ran out
};

// Shows the dialog to someone other than the terminal once the commands are
// played (serve: a browser), until they are done. False with the reason in
// *error when it cannot start.
using DialogView = std::function<bool(Dialog& dialog, CFBundleRef bundle, const HostSession& session,
                                      HostReport& report, std::string* error)>;

// A printer the dialog changes to: its queue, the local copy of the queue's
// PPD, the PPD opened and the bundle that serves it; whatever it still holds
// is closed when it goes away.
struct IncomingPrinter {
    IncomingPrinter() = default;
    ~IncomingPrinter();
    IncomingPrinter(const IncomingPrinter&) = delete;
    IncomingPrinter& operator=(const IncomingPrinter&) = delete;

    PrintQueue queue;
    QueuePrinter queuePrinter;
    PrinterPPD printer;
    BundlePick bundle;
};

// Everything one run holds, released by the destructor in a print dialog's
// order: Close and Terminate, the interface and the instance, the window, the
// tickets and the session, the PPD, the queue's PPD copy, the plug-in.
class DialogRun
{
  public:
    DialogRun(const HostOptions& options, SInt32 packedVersion);
    ~DialogRun();
    DialogRun(const DialogRun&) = delete;
    DialogRun& operator=(const DialogRun&) = delete;

    // Loads the bundle, builds the session, runs Prologue and Initialize and
    // plays commands; then serves through view (when options.serve) or reads
    // a person's commands (interactive). Returns the exit status;
    // report.error says what failed.
    int Run(const std::vector<HostCommand>& commands, bool interactive, const DialogView& view, HostReport& report);

  private:
    int OpenPrinter(SessionRequest& request, HostReport& report);
    int StartPane(const SessionRequest& request, HostReport& report);
    int OpenPane(const SessionRequest& request, bool announce, HostReport& report);
    int Finish(bool refused, HostReport& report);
    void TakePaneDown();

    // Makes the session again with installed as the printer's installed
    // options, as a print dialog does when the printer's setup changes: the
    // old pane syncs its rows into the ticket, a new session with those
    // installed options takes a copy of that ticket, the old pane is taken
    // down (TakePaneDown) and a new one started on the new session, whose
    // Initialize syncs the choices in. True when the new pane runs; false
    // with the reason in *error, the old setup, rows and ticket as they were
    // (when the new pane fails to start, the old setup is started again).
    // In DialogSetup.cpp.
    bool ChangeSetup(const InstalledOptions& installed, std::string* error);

    // The pane set up again on the session of next, as ChangeSetup
    // describes; with incoming, on that printer (its PPD and bundle), which
    // then holds the old printer to close. In DialogSetup.cpp.
    bool SetUpAgain(const SessionRequest& next, IncomingPrinter* incoming, std::string* error);

    // Exchanges the dialog's printer, queue and bundle with other's, loading
    // the other bundle when it differs (the pane taken down first). False
    // with the reason in *error, nothing exchanged. In DialogPrinters.cpp.
    bool SwapPrinter(IncomingPrinter& other, std::string* error);

    // The printer menu of a dialog on a CUPS server (DialogPrinters.cpp):
    // whether the bundle is picked for the printer rather than given, the
    // starting printer's bundle loaded, the server's queues, and the change
    // to another queue (the step's detail in *detail).
    bool PicksBundles() const;
    int LoadPrinterBundle(const std::string& model, const std::string& ppdSource, HostReport& report);
    bool ListPrinters(std::vector<QueueSummary>* queues, std::string* error) const;
    bool ChangePrinter(const std::string& name, nlohmann::json* detail, std::string* error);
    int TakeStartingQueue(HostReport& report);
    void NoteBundle(const BundlePick& pick, HostReport& report) const;

    const HostOptions& options_;
    SInt32 packedVersion_;
    PrintQueue queue_;
    LoadedPane pane_;
    PrinterPPD printer_;
    HostSession session_;
    QueuePrinter queuePrinter_;
    SessionRequest request_; // what the session was last made from
    BundlePick bundle_;      // the bundle loaded
    HostReport* report_ = nullptr;
    Dialog dialog_;
};

// Runs one dialog (see DialogRun::Run); with options.readBack, once it has
// saved its settings, a second dialog takes that file as its ticket and syncs
// its pane back to it, with the records of the first cleared; its report goes
// to report.readBack. Returns the first dialog's exit status, or the second's
// when the first succeeded.
int RunDialogWithReadBack(const HostOptions& options, SInt32 packedVersion, const std::vector<HostCommand>& commands,
                          bool interactive, const DialogView& view, HostReport& report);

// Records a step, prints it for the person (unless json) and its refusal on
// stderr, as PrintableText shows it.
void RecordStep(const StepResult& step, bool json, HostReport& report);

// The text as a line on a terminal may show it: every control character
// (C0, DEL, C1) and every byte that is not part of UTF-8 written as \xNN,
// so that what a command carried is seen, never obeyed.
std::string PrintableText(const std::string& text);

#endif
