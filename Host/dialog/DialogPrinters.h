// The dialog's printer menu: the queues of its CUPS server and the change to
// another of them, which sets the pane up again on that printer's PPD, its
// installed options and the bundle that serves it.
#ifndef HOST_DIALOGPRINTERS_H
#define HOST_DIALOGPRINTERS_H

#include <nlohmann/json.hpp>

#include "QueueList.h"

#include <functional>
#include <string>
#include <vector>

// What the dialog's run lends the dialog for its printer menu (DialogRun in
// DialogPrinters.cpp): the server's queues, and the change of printer, true
// when the new pane runs (the step's detail in *detail), else false with the
// reason in *error and the dialog on the printer it was on.
struct PrinterChooser {
    std::function<bool(std::vector<QueueSummary>* queues, std::string* error)> list;
    std::function<bool(const std::string& name, nlohmann::json* detail, std::string* error)> choose;
};

#endif
