// One dialog's life: the bundle loaded, the printer taken from its PPD file
// or its CUPS queue, the session built, Prologue and Initialize; the pane
// set up again when the printer or its installed options change; and the
// teardown in the order a print dialog takes everything down.
#ifndef HOST_DIALOGRUN_H
#define HOST_DIALOGRUN_H

#include <CoreFoundation/CoreFoundation.h>

#include "BundleLoader.h"
#include "Dialog.h"
#include "DialogJobs.h"
#include "HostOptions.h"
#include "InstalledOptions.h"
#include "PrintQueue.h"
#include "PrinterBundles.h"
#include "PrinterPPD.h"
#include "Report.h"
#include "SessionBuilder.h"

#include <string>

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

// Everything one dialog holds, released by the destructor in a print
// dialog's order: Close and Terminate, the interface and the instance, the
// window, the tickets and the session, the PPD, the queue's PPD copy, the
// plug-in.
class DialogRun
{
  public:
    DialogRun(const HostOptions& options, SInt32 packedVersion);
    ~DialogRun();
    DialogRun(const DialogRun&) = delete;
    DialogRun& operator=(const DialogRun&) = delete;

    // Loads the bundle, takes the printer, builds the session and runs
    // Prologue and Initialize; the report records each. Returns 0, or the
    // exit status with report.error saying what failed.
    int Start(HostReport& report);

    // The exit status once the commands are played: the last Sync and
    // --save-settings, and a job that did not go through.
    int Finish(bool refused, HostReport& report);

    // Makes the session again with installed as the printer's installed
    // options, as a print dialog does when the printer's setup changes: the
    // old pane syncs its rows into the ticket, a new session with those
    // installed options takes a copy of that ticket, the old pane is taken
    // down and a new one started on the new session, whose Initialize syncs
    // the choices in. True when the new pane runs; false with the reason in
    // *error, the old setup, rows and ticket as they were (when the new pane
    // fails to start, the old setup is started again).
    bool ChangeSetup(const InstalledOptions& installed, std::string* error);

    // The pane set up again as ChangeSetup does, on the session of next and
    // on incoming's printer (its PPD, queue and bundle), which then holds
    // the old printer to close; the report then names the new printer and
    // Print sends to its queue. False with the reason in *error and the
    // dialog on the printer it was on.
    bool ChangePrinter(const SessionRequest& next, IncomingPrinter& incoming, std::string* error);

    Dialog& GetDialog()
    {
        return dialog_;
    }
    DialogJobs& Jobs()
    {
        return jobs_;
    }
    const HostOptions& Options() const
    {
        return options_;
    }
    // What the session was last made from.
    const SessionRequest& Request() const
    {
        return request_;
    }
    // The queue Print sends to (no name: none), and its printer as the
    // server describes it.
    const PrintQueue& Queue() const
    {
        return queue_;
    }
    const QueuePrinter& QueuePrinterInfo() const
    {
        return queuePrinter_;
    }
    const PrinterPPD& Printer() const
    {
        return printer_;
    }
    const HostSession& Session() const
    {
        return session_;
    }
    // The loaded pane's bundle.
    CFBundleRef Bundle() const
    {
        return PaneBundle(pane_);
    }

  private:
    int OpenPrinter(SessionRequest& request, HostReport& report);
    int StartPane(const SessionRequest& request, HostReport& report);
    int OpenPane(const SessionRequest& request, bool announce, HostReport& report);
    void TakePaneDown();
    bool SetUpAgain(const SessionRequest& next, IncomingPrinter* incoming, std::string* error);
    bool SwapPrinter(IncomingPrinter& other, std::string* error);
    bool PicksBundles() const;
    int LoadPrinterBundle(const std::string& model, const std::string& ppdSource, HostReport& report);
    int TakeStartingQueue(HostReport& report);
    nlohmann::json TakeUserDefaults(SessionRequest& request);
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
    DialogJobs jobs_;
};

#endif
