// The queues of a CUPS server, as a print dialog's printer menu lists them:
// each queue's name, make and model, state, whether it takes jobs, and the
// server's default queue.
#ifndef HOST_QUEUE_QUEUELIST_H
#define HOST_QUEUE_QUEUELIST_H

#include <nlohmann/json.hpp>

#include "PrintQueue.h"

#include <string>
#include <vector>

// One queue of the server, as CUPS-Get-Printers answers it.
struct QueueSummary {
    std::string name;         // printer-name, checked with IsQueueName
    std::string makeAndModel; // printer-make-and-model; "" when the queue has none
    std::string state;        // printer-state: "idle", "processing" or "stopped"
    std::string stateMessage; // printer-state-message; "" when none
    bool acceptingJobs = true;
    bool isDefault = false; // the server's default queue (CUPS-Get-Default)
};

// Asks the server of queue (its host and port; the name is not used) for
// every queue it has, in name order, the default one marked. A queue whose
// name is no queue name (IsQueueName) is left out. False with the failure
// in *error (NoServer, or the refusal); *queues is cleared first.
bool ListServerQueues(const PrintQueue& server, std::vector<QueueSummary>* queues, QueueError* error);

// The name of the queue a dialog starts on when none is given: the
// server's default, else the first of the list; "" for an empty list.
std::string StartingQueueName(const std::vector<QueueSummary>& queues);

// The list for the host's JSON: [{name, makeAndModel, state, stateMessage,
// acceptingJobs, isDefault}].
nlohmann::json QueueListToJson(const std::vector<QueueSummary>& queues);

#endif
