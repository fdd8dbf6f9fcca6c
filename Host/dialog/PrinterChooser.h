// The printer chooser: the dialog's printer menu, the queues of its CUPS
// server, and the change to another of them, which sets the pane up again
// on that printer's PPD, its installed options and the bundle that serves it.
#ifndef HOST_PRINTERCHOOSER_H
#define HOST_PRINTERCHOOSER_H

#include <nlohmann/json.hpp>

#include "DialogSteps.h"
#include "QueueList.h"

#include <string>
#include <vector>

class DialogRun;

class PrinterChooser
{
  public:
    // Chooses among the queues of run's server.
    explicit PrinterChooser(DialogRun& run);

    // The server's queues; false with the reason in *error.
    bool ListPrinters(std::vector<QueueSummary>* queues, std::string* error) const;

    // Changes the dialog's printer to the server's queue name: its printer
    // and PPD fetched, its bundle picked, then the pane set up again on it
    // (the step's detail in *detail). False with the reason in *error, the
    // dialog on the printer it was on.
    bool ChangePrinter(const std::string& name, nlohmann::json* detail, std::string* error);

    // "printers": the server's queues, the one shown marked.
    StepResult RunPrinters(const HostCommand& command);

    // "printer NAME": ChangePrinter, and the step names the rows whose
    // choice changed with it (the keys both printers show).
    StepResult RunPrinter(const HostCommand& command);

    // The server's queues for the report while the dialog prints to a queue
    // (QueueListToJson, or {"error": …} when the server does not answer);
    // null otherwise.
    nlohmann::json PrintersJson() const;

    // What PrintersJson asks the server: a copy of the queue the dialog
    // prints to (the list is of its server); false when it prints to none.
    bool PrintersToList(PrintQueue* queue) const;

  private:
    DialogRun& run_;
};

// PrintersJson from a list of queue's server as ListServerQueues read it:
// queues, or null when the server did not answer, with the reason in error.
nlohmann::json PrintersListToJson(const PrintQueue& queue, const std::vector<QueueSummary>* queues,
                                  const std::string& error);

#endif
