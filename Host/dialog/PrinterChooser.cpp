// The printer chooser: the server's queues and the change to another.
#include "PrinterChooser.h"

#include "DialogRun.h"
#include "TerminalText.h"

PrinterChooser::PrinterChooser(DialogRun& run) : run_(run) {}

// The server's queues (see the header).
bool PrinterChooser::ListPrinters(std::vector<QueueSummary>* queues, std::string* error) const
{
    QueueError failure;
    if (ListServerQueues(run_.Queue(), queues, &failure))
        return true;
    if (error != nullptr)
        *error = failure.message;
    return false;
}

// Changes the dialog's printer to the server's queue name (see the header).
bool PrinterChooser::ChangePrinter(const std::string& name, nlohmann::json* detail, std::string* error)
{
    if (detail == nullptr || error == nullptr)
        return false;
    error->clear();
    const HostOptions& options = run_.Options();
    const PrintQueue& queue = run_.Queue();
    std::string staying = queue.name.empty() ? "the PPD " + options.ppdPath : "\"" + queue.name + "\"";
    if (!IsQueueName(name)) {
        *error = "\"" + name + "\" is not a queue name; the dialog stays on " + staying;
        return false;
    }
    IncomingPrinter incoming;
    incoming.queue = queue;
    incoming.queue.name = name;
    QueueError queueError;
    if (!TakePrinterFromQueue(incoming.queue, incoming.queuePrinter, incoming.printer, &queueError)) {
        *error = queueError.message + "; the dialog stays on " + staying;
        return false;
    }
    SessionRequest next = run_.Request();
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
    if (options.bundleGiven) {
        incoming.bundle.path = options.bundlePath;
        if (!BundleServesModel(options.bundlePath, next.modelName)) {
            *error = "the bundle " + options.bundlePath + " does not serve \"" + next.modelName + "\" (it serves " +
                     BundleProductList(options.bundlePath) + "); " +
                     MakeBundleAdvice(next.modelName, incoming.queuePrinter.ppdURL, true) + "; the dialog stays on " +
                     staying;
            return false;
        }
    } else {
        BundleSource source{options.bundlesDir, options.bundlePath, BundleCacheFolder(), options.language};
        if (!PickPrinterBundle(source, next.modelName, incoming.queuePrinter.ppdPath, &incoming.bundle, error)) {
            *error += "; the dialog stays on " + staying;
            return false;
        }
    }
    BundlePick pick = incoming.bundle;
    std::string why;
    if (!run_.ChangePrinter(next, incoming, &why)) {
        *error = "the pane could not be started on \"" + name + "\": " + why + "; the dialog stays on " + staying;
        return false;
    }
    (*detail)["printer"] = QueuePrinterToJson(run_.Queue(), run_.QueuePrinterInfo(), run_.Printer());
    (*detail)["bundle"] = {{"path", pick.path}, {"made", pick.made}, {"cached", pick.cached}};
    return true;
}

// The server's queues while the dialog prints to a queue (see the header).
nlohmann::json PrinterChooser::PrintersJson() const
{
    PrintQueue queue;
    if (!PrintersToList(&queue))
        return nullptr;
    std::vector<QueueSummary> queues;
    std::string error;
    bool listed = ListPrinters(&queues, &error);
    return PrintersListToJson(queue, listed ? &queues : nullptr, error);
}

// What PrintersJson asks the server (see the header).
bool PrinterChooser::PrintersToList(PrintQueue* queue) const
{
    const PrintQueue* printQueue = run_.Jobs().Queue();
    if (printQueue == nullptr)
        return false;
    *queue = *printQueue;
    return true;
}

// PrintersJson from a list read (see the header).
nlohmann::json PrintersListToJson(const PrintQueue& queue, const std::vector<QueueSummary>* queues,
                                  const std::string& error)
{
    if (queues == nullptr)
        return {{"error", error}};
    return {{"server", QueueServerText(queue)}, {"current", queue.name}, {"queues", QueueListToJson(*queues)}};
}

// "printers": the server's queues, the one shown marked.
StepResult PrinterChooser::RunPrinters(const HostCommand& command)
{
    StepResult step;
    step.command = command.name;
    step.args = command.args;
    std::vector<QueueSummary> queues;
    std::string error;
    if (!ListPrinters(&queues, &error)) {
        step.ok = false;
        step.message = error;
        return step;
    }
    const PrintQueue* printQueue = run_.Jobs().Queue();
    std::string current = printQueue != nullptr ? printQueue->name : "";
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
StepResult PrinterChooser::RunPrinter(const HostCommand& command)
{
    StepResult step;
    step.command = command.name;
    step.args = command.args;
    Dialog& dialog = run_.GetDialog();
    PaneSnapshot before = dialog.Snapshot();
    std::string error;
    if (!ChangePrinter(command.args[0], &step.detail, &error)) {
        step.ok = false;
        step.message = error;
        return step;
    }
    PaneSnapshot after = dialog.Snapshot();
    nlohmann::json conflicts = nlohmann::json::array();
    step.text = "Printer " + command.args[0] + "; the pane was set up again\n";
    nlohmann::json changed = RowsChangedBetween(before, after, &step.text, &conflicts);
    step.detail["changed"] = changed;
    step.detail["conflicts"] = conflicts;
    return step;
}
