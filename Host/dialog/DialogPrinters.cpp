// The dialog's printer menu: the queues of its CUPS server, the bundle that
// serves each printer, and the change to another queue on the same path as
// a change of the installed options (DialogRun::SetUpAgain).
#include "DialogPrinters.h"

#include "DialogRun.h"

#include <cstdio>
#include <utility>

// Closes whatever the incoming printer still holds.
IncomingPrinter::~IncomingPrinter()
{
    ClosePrinterPPD(printer);
    ReleaseQueuePrinter(queuePrinter);
}

// True when the bundle is picked for the printer: with --bundles, or with a
// printer from a server and no --bundle given.
bool DialogRun::PicksBundles() const
{
    if (!options_.bundlesDir.empty())
        return true;
    bool fromServer = !options_.printerQueue.empty() || !options_.serverHost.empty();
    return fromServer && !options_.bundleGiven;
}

// Records the bundle of the printer shown in the report and, when the host
// made it now, says so once on stderr.
void DialogRun::NoteBundle(const BundlePick& pick, HostReport& report) const
{
    report.bundlePath = pick.path;
    report.madeBundle = nullptr;
    if (!pick.cached)
        return;
    report.madeBundle = {{"path", pick.path}, {"made", pick.made}};
    if (pick.made)
        std::fprintf(stderr, "pde-host: no bundle serves \"%s\"; made one at %s\n",
                     PrintableText(request_.modelName).c_str(), pick.path.c_str());
}

// Picks the bundle of the printer and loads it (see the header). Returns 0
// or the exit status.
int DialogRun::LoadPrinterBundle(const std::string& model, const std::string& ppdSource, HostReport& report)
{
    BundlePick pick;
    std::string error;
    if (!PicksBundles()) {
        pick.path = options_.bundlePath;
    } else {
        BundleSource source{options_.bundlesDir, options_.bundlePath, BundleCacheFolder()};
        if (!PickPrinterBundle(source, model, ppdSource, &pick, &error)) {
            report.error = error;
            return kExitSetupFailed;
        }
    }
    if (!LoadPane(pick.path, pane_, &error)) {
        report.error = error;
        return kExitSetupFailed;
    }
    bundle_ = pick;
    NoteBundle(pick, report);
    return 0;
}

// With --server and no --printer: the dialog starts on the server's default
// queue, else its first. Returns 0 or the exit status.
int DialogRun::TakeStartingQueue(HostReport& report)
{
    std::vector<QueueSummary> queues;
    QueueError error;
    if (!ListServerQueues(queue_, &queues, &error)) {
        report.error = error.message;
        return error.failure == QueueFailure::NoServer ? kExitNoServer : kExitSetupFailed;
    }
    queue_.name = StartingQueueName(queues);
    if (queue_.name.empty()) {
        report.error = "the CUPS server at " + QueueServerText(queue_) + " has no queue (add one with lpadmin)";
        return kExitNoQueue;
    }
    return 0;
}

// The server's queues (see the header).
bool DialogRun::ListPrinters(std::vector<QueueSummary>* queues, std::string* error) const
{
    QueueError failure;
    if (ListServerQueues(queue_, queues, &failure))
        return true;
    if (error != nullptr)
        *error = failure.message;
    return false;
}

// Exchanges the dialog's printer with other's (see the header).
bool DialogRun::SwapPrinter(IncomingPrinter& other, std::string* error)
{
    if (error == nullptr)
        return false;
    if (other.bundle.path != bundle_.path) {
        // The pane finds its bundle by its identifier: one bundle is loaded at a time.
        ReleasePlugIn(pane_);
        if (!LoadPane(other.bundle.path, pane_, error)) {
            std::string ignored;
            LoadPane(bundle_.path, pane_, &ignored);
            return false;
        }
    }
    std::swap(printer_, other.printer);
    std::swap(queuePrinter_, other.queuePrinter);
    std::swap(queue_, other.queue);
    std::swap(bundle_, other.bundle);
    return true;
}

// Changes the dialog's printer to the server's queue name: its printer and
// PPD fetched, its bundle picked, then the pane set up again on it. False
// with the reason in *error, the dialog on the printer it was on.
bool DialogRun::ChangePrinter(const std::string& name, nlohmann::json* detail, std::string* error)
{
    if (detail == nullptr || error == nullptr)
        return false;
    error->clear();
    std::string staying = queue_.name.empty() ? "the PPD " + options_.ppdPath : "\"" + queue_.name + "\"";
    if (!IsQueueName(name)) {
        *error = "\"" + name + "\" is not a queue name; the dialog stays on " + staying;
        return false;
    }
    IncomingPrinter incoming;
    incoming.queue = queue_;
    incoming.queue.name = name;
    QueueError queueError;
    if (!TakePrinterFromQueue(incoming.queue, incoming.queuePrinter, incoming.printer, &queueError)) {
        *error = queueError.message + "; the dialog stays on " + staying;
        return false;
    }
    SessionRequest next = request_;
    next.modelName = !incoming.queuePrinter.makeAndModel.empty() ? incoming.queuePrinter.makeAndModel
                                                                 : PPDNickName(incoming.printer);
    next.installed = PPDInstalledDefaults(incoming.printer);
    double width = 0, length = 0;
    if (!next.paperName.empty() && !PPDPaperDimensions(incoming.printer, next.paperName, &width, &length))
        next.paperName.clear(); // the new printer's default paper
    if (next.modelName.empty()) {
        *error = "the queue \"" + name + "\" names no make and model; the dialog stays on " + staying;
        return false;
    }

    // A bundle given with --bundle is the only one; else the printer's is picked.
    if (options_.bundleGiven) {
        incoming.bundle.path = options_.bundlePath;
        if (!BundleServesModel(options_.bundlePath, next.modelName)) {
            *error = "the bundle " + options_.bundlePath + " does not serve \"" + next.modelName + "\" (it serves " +
                     BundleProductList(options_.bundlePath) + "); " +
                     MakeBundleAdvice(next.modelName, incoming.queuePrinter.ppdURL, true) + "; the dialog stays on " +
                     staying;
            return false;
        }
    } else {
        BundleSource source{options_.bundlesDir, options_.bundlePath, BundleCacheFolder()};
        if (!PickPrinterBundle(source, next.modelName, incoming.queuePrinter.ppdPath, &incoming.bundle, error)) {
            *error += "; the dialog stays on " + staying;
            return false;
        }
    }
    BundlePick pick = incoming.bundle;
    std::string why;
    if (!SetUpAgain(next, &incoming, &why)) {
        *error = "the pane could not be started on \"" + name + "\": " + why + "; the dialog stays on " + staying;
        return false;
    }

    dialog_.SetPrintQueue(&queue_);
    if (report_ != nullptr) {
        NoteBundle(pick, *report_);
        report_->ppdPath = queuePrinter_.ppdURL;
        report_->model = request_.modelName;
        report_->printer = QueuePrinterToJson(queue_, queuePrinter_, printer_);
        report_->paperName = session_.paperName;
        report_->paperWidth = session_.paperWidth;
        report_->paperLength = session_.paperLength;
        report_->warning = dialog_.RowWarning();
    }
    (*detail)["printer"] = QueuePrinterToJson(queue_, queuePrinter_, printer_);
    (*detail)["bundle"] = {{"path", pick.path}, {"made", pick.made}, {"cached", pick.cached}};
    return true;
}

// The server's queues while the dialog prints to a queue (see Dialog.h).
nlohmann::json Dialog::PrintersJson() const
{
    if (printQueue_ == nullptr || !printerChooser_.list)
        return nullptr;
    std::vector<QueueSummary> queues;
    std::string error;
    if (!printerChooser_.list(&queues, &error))
        return {{"error", error}};
    return {
        {"server", QueueServerText(*printQueue_)}, {"current", printQueue_->name}, {"queues", QueueListToJson(queues)}};
}

// "printers": the server's queues, the one shown marked.
StepResult Dialog::RunPrinters(const HostCommand& command)
{
    StepResult step;
    step.command = command.name;
    step.args = command.args;
    std::vector<QueueSummary> queues;
    std::string error;
    if (!printerChooser_.list) {
        step.ok = false;
        step.message = "this dialog has no printer menu";
        return step;
    }
    if (!printerChooser_.list(&queues, &error)) {
        step.ok = false;
        step.message = error;
        return step;
    }
    std::string current = printQueue_ != nullptr ? printQueue_->name : "";
    // The server's words are shown, never obeyed by the terminal.
    for (const QueueSummary& queue : queues)
        step.text += PrintableText(std::string(queue.name == current ? "* " : "  ") + queue.name + "  " +
                                   (queue.makeAndModel.empty() ? "(no make and model)" : queue.makeAndModel) + "  " +
                                   queue.state + (queue.acceptingJobs ? "" : ", not accepting jobs") +
                                   (queue.isDefault ? "  (default)" : "")) +
                     "\n";
    if (queues.empty())
        step.text = "The server has no queues.\n";
    step.detail["queues"] = QueueListToJson(queues);
    step.detail["current"] = current;
    return step;
}

// "printer NAME": changes the dialog's printer to the server's queue NAME and
// names the rows whose choice changed with it (the keys both printers show).
StepResult Dialog::RunPrinter(const HostCommand& command)
{
    StepResult step;
    step.command = command.name;
    step.args = command.args;
    if (!printerChooser_.choose) {
        step.ok = false;
        step.message = "this dialog cannot change its printer";
        return step;
    }
    PaneSnapshot before = Snapshot();
    std::string error;
    if (!printerChooser_.choose(command.args[0], &step.detail, &error)) {
        step.ok = false;
        step.message = error;
        return step;
    }
    PaneSnapshot after = Snapshot();
    nlohmann::json conflicts = nlohmann::json::array();
    step.text = "Printer " + command.args[0] + "; the pane was set up again\n";
    nlohmann::json changed = RowsChangedBetween(before, after, &step.text, &conflicts);
    step.detail["changed"] = changed;
    step.detail["conflicts"] = conflicts;
    return step;
}
