// A CUPS queue as the dialog's printer: its PPD, make-and-model name and
// installed options fetched from the server, and the job that Print sends to
// it with the print settings ticket's PPD choices as job options.
#ifndef HOST_PRINTQUEUE_H
#define HOST_PRINTQUEUE_H

#include <CoreFoundation/CoreFoundation.h>
#include <nlohmann/json.hpp>

#include "PrinterPPD.h"

#include <string>
#include <utility>
#include <vector>

// The print dialog's own settings for a job, beside the pane's choices: sent
// as the standard IPP attributes copies, multiple-document-handling and
// page-ranges, and the page layout as the job options CUPS takes (number-up,
// orientation-requested, page-set, outputorder, fit-to-page), never as PPD
// choices (QueueJobSettings.cpp).
struct JobSettings {
    int copies = 1;                         // 1 to kMaxCopies
    bool collate = true;                    // with copies > 1: each copy whole, in order
    std::vector<std::pair<int, int>> pages; // first and last page of each range, rising; empty for all pages
    int numberUp = 1;                       // pages per sheet: 1, 2, 4, 6, 9 or 16
    std::string orientation = "portrait";   // portrait, landscape, reverse-landscape or reverse-portrait
    std::string pageSet = "all";            // all, odd or even
    bool reverse = false;                   // the last page first (outputorder reverse)
    bool fit = false;                       // each page scaled to fit the paper (fit-to-page)
};

// Where the printer comes from and where its jobs go.
struct PrintQueue {
    std::string name;             // the queue's name on the server
    std::string host;             // the server; "" for the user's CUPS (cupsServer)
    int port = 0;                 // 0 for the user's CUPS port (ippPort)
    std::string documentPath;     // the document Print sends; "" for a one-page test document
    std::string documentName;     // the job's name for it; "" for the file's own name
    bool wait = false;            // after sending, wait until the job has finished
    int waitTimeoutSeconds = 120; // with wait: how long to wait before leaving the job as it is
    JobSettings settings;         // copies, collation and pages of the job
};

// What went wrong talking to the server, coarse enough for an exit status.
enum class QueueFailure {
    None,
    BadInput,    // a queue name or document the host refuses before asking the server
    NoServer,    // the server does not answer (refused, unreachable, timed out, gone mid-way)
    NoQueue,     // the server has no such queue, or the queue has no PPD
    JobRefused,  // the server refused the job or its document; nothing of it is left queued
    JobFailed,   // waiting, the job ended without completing (or cannot go on)
    WaitTimedOut // waiting, the time ran out before the job ended; it is left as it is
};

struct QueueError {
    QueueFailure failure = QueueFailure::None;
    std::string message;
};

// What the queue says about its printer.
struct QueuePrinter {
    // The queue's PPD to open by path: a local copy whose name is gone and
    // which ppdDescriptor holds open (/proc/self/fd/N), so that no copy is
    // left behind however the host ends; where /proc is missing, a named copy
    // (ppdDescriptor -1). ReleaseQueuePrinter closes or removes it.
    std::string ppdPath;
    int ppdDescriptor = -1;   // holds the unnamed copy open; -1 for a named one
    std::string ppdURL;       // where the server hands the PPD out
    std::string makeAndModel; // printer-make-and-model; "" when the queue has none
    std::string state;        // printer-state: "idle", "processing" or "stopped"
    bool acceptingJobs = true;
};

// A job the server took.
struct SubmittedJob {
    int id = 0;
    std::string queue;
    std::string document;                                     // the file sent, or "" for the test document
    std::vector<std::pair<std::string, std::string>> options; // the job options, in ticket order
    // The same as they may be shown or printed on a test page: secret
    // values (passwords, passcodes) masked.
    std::vector<std::pair<std::string, std::string>> shownOptions;
    JobSettings settings; // the dialog's copies, collation and pages
    bool waited = false;
    std::string state;        // with waiting: "completed", "canceled", "aborted", …; else the state after sending
    std::string stateMessage; // the server's job-printer-state-message or reasons, when it gives one
    std::vector<std::string> stateReasons; // job-state-reasons as the server last gave them
    std::string jobStateMessage;           // job-state-message as the server last gave it, or ""
    bool ended = false;                    // the state is completed, canceled or aborted
};

// Ends every request to a CUPS server now, from any thread: the connections
// open are shut down, so a request waiting for its answer fails at once (as
// from a server that closed the connection, NoServer), a connection being
// made is given up, and every request after it fails as from a server that
// does not answer, until ResumeServerRequests. pde-host serve calls it on
// SIGINT or SIGTERM, so that a server that does not answer never holds up
// the stop.
void CancelServerRequests();

// Lets requests reach the servers again after CancelServerRequests.
void ResumeServerRequests();

// Reads "HOST", "HOST:PORT" or "[V6ADDR]:PORT" into host and port (0 when
// not given); false unless the host is non-empty and the port 1 to 65535.
bool ParseServerAddress(const std::string& text, std::string* host, int* port);

// "host:port" of the server the queue lives on, as messages name it.
std::string QueueServerText(const PrintQueue& queue);

// True when name can be a CUPS queue name: 1 to 127 printable bytes without
// space, '/', '\\', '#', '?', '\'' or '"'.
bool IsQueueName(const std::string& name);

// Checks that the document can be sent: an existing, readable, non-empty
// regular file. False with the reason in *error (failure BadInput).
bool CheckQueueDocument(const std::string& path, QueueError* error);

// Asks the server for the queue's attributes and PPD; the PPD lands in a
// local file whose path is in printer.ppdPath. False with the failure in
// *error (NoServer, NoQueue, BadInput); nothing is left behind then.
bool FetchQueuePrinter(const PrintQueue& queue, QueuePrinter& printer, QueueError* error);

// Closes or removes the local copy of the queue's PPD, if any.
void ReleaseQueuePrinter(QueuePrinter& printer);

// The dialog's printer from the queue: checks the document, fetches the
// queue's printer and opens its PPD into ppd. False with the failure in
// *error (BadInput, NoServer, NoQueue; a PPD libcups cannot read is NoQueue).
bool TakePrinterFromQueue(const PrintQueue& queue, QueuePrinter& printer, PrinterPPD& ppd, QueueError* error);

// The queue's printer for the host's JSON report: queue, server,
// makeAndModel, state, acceptingJobs and the installed options of its PPD.
nlohmann::json QueuePrinterToJson(const PrintQueue& queue, const QueuePrinter& printer, const PrinterPPD& ppd);

// The job options of a print settings ticket's PPD dictionary: every entry
// whose key is an option of the PPD and whose value is a string naming one of
// its choices, in key order. Other entries are not PPD choices and are left out.
std::vector<std::pair<std::string, std::string>> JobOptionsFromTicket(CFDictionaryRef ticketPPD,
                                                                      const PrinterPPD& printer);

// The one-page test document Print sends without a document, as
// PostScript: a title, the queue's name and the job's options.
std::string QueueTestDocument(const PrintQueue& queue, const std::vector<std::pair<std::string, std::string>>& options);

// Sends a job to the queue: the ticket's PPD choices as job options and the
// queue's document (or the test document), then waits for it when the queue
// asks for that. The dialog's Print calls this once Print goes ahead. False
// with the failure in *error; a job the server refused part-way is cancelled.
bool PrintToQueue(const PrintQueue& queue, CFDictionaryRef ticketPPD, const PrinterPPD& printer, SubmittedJob* job,
                  QueueError* error);

// The queue's options for the user, as libcups gives them to lp
// (cupsGetNamedDest): the queue's own defaults and then the user's lpoptions
// for it, sorted by name; the caller keeps those it takes. False with the
// failure in *error (BadInput, NoServer, NoQueue).
bool ReadQueueDefaults(const PrintQueue& queue, std::vector<std::pair<std::string, std::string>>* options,
                       QueueError* error);

// Saves options as the user's defaults for the queue as lpoptions -p QUEUE
// -o does (cupsGetDests2, cupsSetDests2: the user's lpoptions file, or the
// system's for root, every other destination's entry kept): the options
// named in dropped are removed from the queue's entry first. False with the
// failure in *error (BadInput, NoServer).
bool SaveQueueDefaults(const PrintQueue& queue, const std::vector<std::pair<std::string, std::string>>& options,
                       const std::vector<std::string>& dropped, QueueError* error);

// The largest number of copies a job may ask for (cupsd's own default limit).
constexpr int kMaxCopies = 9999;

// Why a setting's text was refused, in words a page can translate: reason
// "copies-range" (copies), "not-yes-or-no" (collate), or for pages
// "empty-range", "not-a-range", "no-last-page", "before-first-page",
// "ends-before-start", "out-of-order"; item the range it is about (copies:
// the whole text).
struct SettingRefusal {
    std::string reason;
    std::string item;
};

// Reads a number of copies, a whole number from 1 to kMaxCopies; false with
// the reason in *error (and in *refusal, when given).
bool ParseCopies(const std::string& text, int* copies, std::string* error, SettingRefusal* refusal = nullptr);

// Reads "yes" or "no" into *collate; false with the reason in *error (and
// in *refusal, when given).
bool ParseCollate(const std::string& text, bool* collate, std::string* error, SettingRefusal* refusal = nullptr);

// Reads page ranges "1-3,7": pages and ranges FIRST-LAST separated by
// commas, each from page 1, rising and apart from the one before. "" and
// "all" are every page (an empty list). False with the reason in *error
// (and in *refusal, when given).
bool ParsePageRanges(const std::string& text, std::vector<std::pair<int, int>>* pages, std::string* error,
                     SettingRefusal* refusal = nullptr);

// The page ranges as ParsePageRanges reads them: "1-3,7", or "all".
std::string PageRangesText(const std::vector<std::pair<int, int>>& pages);

// The settings for the host's JSON report: copies, collate, pages (text),
// numberUp, orientation, pageSet, reverse, fit.
nlohmann::json JobSettingsToJson(const JobSettings& settings);

// Sets the setting a dialog command names ("copies", "collate", "pages",
// "number-up", "orientation", "page-set", "reverse", "fit") from a person's
// text; false with the reason in *error and settings as they were, also for
// a name that is none of these; copies, collate and pages also say why in
// *refusal, when given.
bool ParseJobSetting(const std::string& name, const std::string& text, JobSettings* settings, std::string* error,
                     SettingRefusal* refusal = nullptr);

// The page layout as "Pages per sheet: 2, orientation: landscape, …" for a person.
std::string LayoutText(const JobSettings& settings);

// The page layout as the job options CUPS takes, each only when it is not
// the default ("number-up" "2", "orientation-requested" "4", "page-set"
// "odd", "outputorder" "reverse", "fit-to-page" "true"): what lpoptions and
// a preset keep.
std::vector<std::pair<std::string, std::string>> LayoutOptions(const JobSettings& settings);

// The settings with the page layout at its defaults (one page per sheet,
// portrait, every page, in order, not scaled), copies and pages as they are.
JobSettings WithDefaultLayout(const JobSettings& settings);

// Takes one job option of CUPS's (as LayoutOptions writes them, or as a
// person gives them to lp: orientation-requested 3 to 6 or its keyword,
// outputorder normal|reverse, fit-to-page true|false|yes|no) into settings;
// false, settings as they were, for an option that is no layout option or a
// value it does not take.
bool TakeLayoutOption(const std::string& name, const std::string& value, JobSettings* settings);

// True when an IPP job state is an end: completed, canceled or aborted.
bool IsJobStateEnded(const std::string& state);

// Reads the job's state from the server again into job (state,
// stateReasons, jobStateMessage, stateMessage, ended). False with the
// failure in *error when the server does not say; job is left as it was.
bool RefreshQueueJob(const PrintQueue& queue, SubmittedJob* job, QueueError* error);

// Cancels the job on the server (Cancel-Job), then reads its state into job.
// False with the failure in *error: NoServer without an answer, JobRefused
// when the server refuses (a job that has ended, say).
bool CancelQueueJob(const PrintQueue& queue, SubmittedJob* job, QueueError* error);

#endif
