// The job Print sends to a CUPS queue: its options from the ticket, its
// document, and waiting for its end.
#include "PrintQueue.h"

#include "CFConversions.h"
#include "PrinterCustomValues.h"
#include "QueuePrivate.h"
#include "TerminalText.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

// The PPD lookups are marked deprecated by libcups; this file is where the
// host checks the ticket's choices against the PPD.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

static const size_t kDocumentChunk = 65536;

// SIGINT or SIGTERM that came while a job was on its way, 0 when none.
static volatile std::sig_atomic_t stopSignal = 0;

// The handler while a job is on its way: notes the signal; the sending and
// the waiting stop at their next step.
static void NoteStopSignal(int signal)
{
    stopSignal = signal;
}

// The stop signal that came while the job was sent or waited for (see QueuePrivate.h).
int QueueStopSignal()
{
    return stopSignal;
}

// SIGINT and SIGTERM noted rather than ending the host at once while a job
// is on its way, for as long as the object lives, so that the job is
// cancelled on the server first. A signal this thread blocks is left alone
// (serve takes both with sigwait), and so is one the host was started with
// ignored.
class StopSignalsWhilePrinting
{
  public:
    StopSignalsWhilePrinting()
    {
        stopSignal = 0;
        sigset_t blocked;
        sigemptyset(&blocked);
        pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
        for (size_t i = 0; i < 2; i++) {
            struct sigaction current = {};
            if (sigismember(&blocked, kSignals[i]) == 1 || sigaction(kSignals[i], nullptr, &current) != 0 ||
                current.sa_handler == SIG_IGN)
                continue;
            struct sigaction noting = {};
            noting.sa_handler = NoteStopSignal;
            sigemptyset(&noting.sa_mask);
            installed_[i] = sigaction(kSignals[i], &noting, &previous_[i]) == 0;
        }
    }
    ~StopSignalsWhilePrinting()
    {
        for (size_t i = 0; i < 2; i++)
            if (installed_[i])
                sigaction(kSignals[i], &previous_[i], nullptr);
    }
    StopSignalsWhilePrinting(const StopSignalsWhilePrinting&) = delete;
    StopSignalsWhilePrinting& operator=(const StopSignalsWhilePrinting&) = delete;

  private:
    static constexpr int kSignals[2] = {SIGINT, SIGTERM};
    struct sigaction previous_[2] = {};
    bool installed_[2] = {false, false};
};

// When a stop signal has come: cancels the job on the server unless it has
// ended, says how that went on stderr, and ends the host by the signal, as
// it would have ended without the job. Returns when none has come.
static void EndOnStopSignal(const PrintQueue& queue, const SubmittedJob& job)
{
    int signal = stopSignal;
    if (signal == 0)
        return;
    const char* name = signal == SIGINT ? "SIGINT" : "SIGTERM";
    std::string named = "job " + std::to_string(job.id) + " on \"" + PrintableText(queue.name) + "\"";
    std::string said;
    if (job.id <= 0) {
        said = "no job was made";
    } else if (job.ended) {
        said = named + " had ended (" + job.state + ")";
    } else {
        std::string answer;
        CancelEnd cancel = CancelJobOnServer(queue, job.id, &answer);
        if (cancel == CancelEnd::Cancelled)
            said = named + " was cancelled on the server";
        else if (cancel == CancelEnd::Refused)
            said = "cancelling " + named + " was refused (" + PrintableText(answer) + "); it may be left on the server";
        else
            said = named + " could not be cancelled (the server does not answer) and may be left on the server";
    }
    std::fprintf(stderr, "pde-host: %s: %s\n", name, said.c_str());
    std::fflush(stderr);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// The job options as libcups's option array, freed when it goes away.
class JobOptionArray
{
  public:
    explicit JobOptionArray(const std::vector<std::pair<std::string, std::string>>& options)
    {
        for (const auto& option : options)
            count_ = cupsAddOption(option.first.c_str(), option.second.c_str(), count_, &options_);
    }
    ~JobOptionArray()
    {
        cupsFreeOptions(count_, options_);
    }
    JobOptionArray(const JobOptionArray&) = delete;
    JobOptionArray& operator=(const JobOptionArray&) = delete;

    // The number of options in the array.
    int Count() const
    {
        return count_;
    }
    // The array (still owned here), or null when it is empty.
    cups_option_t* Get() const
    {
        return options_;
    }

  private:
    int count_ = 0;
    cups_option_t* options_ = nullptr;
};

// Closes a stream the host opened for reading; what fclose says is of no use then.
static void CloseStream(FILE* file)
{
    std::fclose(file);
}

// A document opened for reading, closed when it goes away.
using DocumentStream = QueueHolder<FILE, CloseStream>;

// Checks the document before anything is sent (see the header).
bool CheckQueueDocument(const std::string& path, QueueError* error)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return Fail(error, QueueFailure::BadInput, "--file \"" + path + "\": " + std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        return Fail(error, QueueFailure::BadInput, "--file \"" + path + "\" is not a regular file");
    if (info.st_size == 0)
        return Fail(error, QueueFailure::BadInput, "--file \"" + path + "\" is empty; there is nothing to print");
    if (access(path.c_str(), R_OK) != 0)
        return Fail(error, QueueFailure::BadInput, "--file \"" + path + "\": " + std::strerror(errno));
    return true;
}

// How sending the job's document ended.
enum class DocumentEnd {
    Taken,     // the server took it whole
    Refused,   // the server refused it, or the host could not send it whole
    Unanswered // the server gave no answer
};

// The job options of a ticket's PPD dictionary (see the header).
std::vector<std::pair<std::string, std::string>> JobOptionsFromTicket(CFDictionaryRef ticketPPD,
                                                                      const PrinterPPD& printer)
{
    std::vector<std::pair<std::string, std::string>> options;
    if (ticketPPD == nullptr || CFGetTypeID(ticketPPD) != CFDictionaryGetTypeID() || printer.ppd == nullptr)
        return options;
    CFIndex count = CFDictionaryGetCount(ticketPPD);
    std::vector<const void*> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
    CFDictionaryGetKeysAndValues(ticketPPD, keys.data(), values.data());
    for (CFIndex i = 0; i < count; i++) {
        if (CFGetTypeID(values[static_cast<size_t>(i)]) != CFStringGetTypeID())
            continue;
        std::string key = StringFromCF(keys[static_cast<size_t>(i)]);
        std::string choice = StringFromCF(values[static_cast<size_t>(i)]);
        if (key.empty() || choice.empty())
            continue;
        if (!PrinterTakesChoice(printer, key, choice))
            continue;
        options.emplace_back(key, choice);
    }
    std::sort(options.begin(), options.end());
    return options;
}

// A PostScript string literal of text: parentheses and backslashes escaped,
// bytes outside printable ASCII as octal.
static std::string PostScriptString(const std::string& text)
{
    std::string literal = "(";
    for (unsigned char c : text) {
        if (c == '(' || c == ')' || c == '\\') {
            literal += '\\';
            literal += static_cast<char>(c);
        } else if (c < ' ' || c > '~') {
            char octal[8];
            std::snprintf(octal, sizeof octal, "\\%03o", c);
            literal += octal;
        } else {
            literal += static_cast<char>(c);
        }
    }
    return literal + ")";
}

// The one-page test document (see the header).
std::string QueueTestDocument(const PrintQueue& queue, const std::vector<std::pair<std::string, std::string>>& options)
{
    std::string page = "%!PS-Adobe-3.0\n"
                       "%%Title: Print Settings test page\n"
                       "%%Creator: pde-host\n"
                       "%%Pages: 1\n"
                       "%%EndComments\n"
                       "%%Page: 1 1\n"
                       "/Helvetica-Bold findfont 20 scalefont setfont\n"
                       "72 700 moveto (Print Settings test page) show\n"
                       "/Helvetica findfont 11 scalefont setfont\n";
    int y = 670;
    page += "72 " + std::to_string(y) + " moveto " + PostScriptString("Queue: " + queue.name) + " show\n";
    for (const auto& option : options) {
        y -= 15;
        if (y < 72)
            break;
        page +=
            "72 " + std::to_string(y) + " moveto " + PostScriptString(option.first + ": " + option.second) + " show\n";
    }
    page += "showpage\n%%EOF\n";
    return page;
}

// Streams the queue's document, or the test document of the job's options,
// into the open request; false with what failed in *problem when it cannot
// be read or the server stops taking it (the server's answer says why).
static bool SendDocumentBytes(http_t* http, const PrintQueue& queue, const SubmittedJob& job, std::string* problem)
{
    if (queue.documentPath.empty()) {
        std::string testDocument = QueueTestDocument(queue, job.shownOptions);
        if (cupsWriteRequestData(http, testDocument.data(), testDocument.size()) != HTTP_STATUS_CONTINUE) {
            *problem = "sending the test document failed";
            return false;
        }
        return true;
    }
    DocumentStream file(std::fopen(queue.documentPath.c_str(), "rb"));
    if (file.Get() == nullptr) {
        *problem = "cannot open \"" + queue.documentPath + "\": " + std::strerror(errno);
        return false;
    }
    std::vector<char> buffer(kDocumentChunk);
    size_t got;
    while (QueueStopSignal() == 0 && (got = std::fread(buffer.data(), 1, buffer.size(), file.Get())) > 0) {
        if (cupsWriteRequestData(http, buffer.data(), got) != HTTP_STATUS_CONTINUE) {
            *problem = "sending \"" + queue.documentPath + "\" failed";
            return false;
        }
    }
    if (std::ferror(file.Get()) != 0) {
        *problem = "cannot read \"" + queue.documentPath + "\"";
        return false;
    }
    return true;
}

// The job's name on the server: the document's name, else its file name,
// or the test document's title.
static std::string JobTitle(const PrintQueue& queue)
{
    if (queue.documentPath.empty())
        return "Print Settings test page";
    if (!queue.documentName.empty())
        return queue.documentName;
    return queue.documentPath.substr(queue.documentPath.rfind('/') + 1);
}

// Create-Job on the queue with the options as job attributes; the job's ID,
// or 0 with libcups's last error set and *answered false when no response came.
static int CreateJob(http_t* http, const PrintQueue& queue, const std::string& title, const JobOptionArray& options,
                     bool* answered)
{
    ipp_t* request = NewQueueRequest(IPP_OP_CREATE_JOB, queue);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.c_str());
    cupsEncodeOptions2(request, options.Count(), options.Get(), IPP_TAG_OPERATION);
    cupsEncodeOptions2(request, options.Count(), options.Get(), IPP_TAG_JOB);
    AddJobSettings(request, queue.settings);
    std::string resource = "/printers/" + queue.name;
    IppResponse response(cupsDoRequest(http, request, resource.c_str()));
    *answered = response.Get() != nullptr;
    if (response.Get() == nullptr || cupsLastError() > IPP_STATUS_OK_CONFLICTING)
        return 0;
    ipp_attribute_t* attribute = ippFindAttribute(response.Get(), "job-id", IPP_TAG_INTEGER);
    return attribute != nullptr ? ippGetInteger(attribute, 0) : 0;
}

// Creates the job with its options on the queue and records its ID in job;
// false with the failure in *error (job->id 0) when the server does not take it.
static bool CreateQueueJob(http_t* http, const PrintQueue& queue, SubmittedJob* job, QueueError* error)
{
    bool answered = false;
    job->id = CreateJob(http, queue, JobTitle(queue), JobOptionArray(job->options), &answered);
    if (job->id > 0)
        return true;
    job->id = 0;
    // A success without a job's ID is no job the host can send a document to.
    if (answered && cupsLastError() <= IPP_STATUS_OK_CONFLICTING)
        return Fail(error, QueueFailure::JobRefused,
                    "the CUPS server at " + QueueServerText(queue) + " accepted no job on \"" + queue.name +
                        "\": its answer gave no job ID; nothing was sent");
    QueueFailure failure = FailureOfRequest(answered, QueueFailure::JobRefused);
    if (failure == QueueFailure::JobRefused)
        return Fail(error, failure, "the queue \"" + queue.name + "\" refused the job: " + LastErrorText());
    return Fail(error, failure, FailureText(failure, queue, "creating a job on \"" + queue.name + "\"", http));
}

// Sends the job's one document and reads the server's answer; unless the
// server took it whole, why goes into *problem: what failed, then what the
// server answered or why no answer came.
static DocumentEnd SendJobDocument(http_t* http, const PrintQueue& queue, const SubmittedJob& job, std::string* problem)
{
    const char* format = queue.documentPath.empty() ? CUPS_FORMAT_POSTSCRIPT : CUPS_FORMAT_AUTO;
    bool sent =
        cupsStartDocument(http, queue.name.c_str(), job.id, JobTitle(queue).c_str(), format, 1) == HTTP_STATUS_CONTINUE;
    if (sent)
        sent = SendDocumentBytes(http, queue, job, problem);
    else
        *problem = "starting the document failed";
    // A stop signal: no answer is waited for to a document broken off.
    if (QueueStopSignal() != 0) {
        *problem = "the host was stopped";
        return DocumentEnd::Refused;
    }
    // The answer, read once the document is finished, says why the server
    // stopped taking it; without one the server has stopped answering.
    std::string resource = "/printers/" + queue.name;
    IppResponse response(cupsGetResponse(http, resource.c_str()));
    http_status_t status = httpGetStatus(http);
    std::string answer;
    DocumentEnd end = DocumentEnd::Refused;
    if (response.Get() != nullptr && ippGetStatusCode(response.Get()) <= IPP_STATUS_OK_CONFLICTING) {
        if (sent)
            return DocumentEnd::Taken; // else the host could not read it: *problem says so
    } else if (response.Get() != nullptr) {
        answer = "the server answered: " + LastErrorText();
    } else if (status >= HTTP_STATUS_BAD_REQUEST) {
        answer = std::string("the server answered: ") + httpStatus(status);
    } else {
        answer = NoAnswerText(http);
        end = DocumentEnd::Unanswered;
    }
    if (!answer.empty())
        *problem = problem->empty() ? answer : *problem + ": " + answer;
    return end;
}

// Cancels the job whose document the server did not take (end and problem
// say how and why) so that nothing of it prints; false always. The failure
// in *error is NoServer when the server gave no answer to the document or to
// the cancel (the job may be left on the server then), else JobRefused.
static bool CancelUnsentJob(const PrintQueue& queue, DocumentEnd end, const std::string& problem, SubmittedJob* job,
                            QueueError* error)
{
    std::string answer;
    CancelEnd cancel = CancelJobOnServer(queue, job->id, &answer);
    job->state = cancel == CancelEnd::Cancelled ? "canceled" : "";
    job->ended = cancel == CancelEnd::Cancelled;
    std::string stopped = "the CUPS server at " + QueueServerText(queue) + " stopped answering while job " +
                          std::to_string(job->id) + " was sent (" + problem + ")";
    if (cancel == CancelEnd::Unanswered)
        return Fail(error, QueueFailure::NoServer,
                    stopped + "; the job could not be cancelled and may be left on the server");
    std::string cancelled = cancel == CancelEnd::Cancelled ? "" : "; cancelling it was refused: " + answer;
    if (end == DocumentEnd::Unanswered)
        return Fail(error, QueueFailure::NoServer,
                    stopped + (cancelled.empty() ? "; the job was cancelled" : cancelled));
    std::string refused = "the queue \"" + queue.name + "\" refused job " + std::to_string(job->id);
    return Fail(error, QueueFailure::JobRefused,
                cancelled.empty() ? refused + " (cancelled): " + problem : refused + ": " + problem + cancelled);
}

// After sending: waits for the job when the queue asks for that, else reads
// its state once. False with the failure in *error when waiting ends without
// the job completed.
static bool FollowSentJob(http_t* http, const PrintQueue& queue, SubmittedJob* job, QueueError* error)
{
    if (queue.wait)
        return WaitForJob(http, queue, job, error);
    ReadJobState(http, queue, job, nullptr);
    return true;
}

// Sends a job with the ticket's PPD choices to the queue (see the header).
bool PrintToQueue(const PrintQueue& queue, CFDictionaryRef ticketPPD, const PrinterPPD& printer, SubmittedJob* job,
                  QueueError* error)
{
    if (job == nullptr)
        return Fail(error, QueueFailure::BadInput, "no job record to fill");
    *job = SubmittedJob();
    if (error != nullptr)
        *error = QueueError();
    job->queue = queue.name;
    job->document = queue.documentName.empty() ? queue.documentPath : queue.documentName;
    job->options = JobOptionsFromTicket(ticketPPD, printer);
    for (const auto& option : job->options)
        job->shownOptions.emplace_back(option.first, ShownChoice(printer, option.first, option.second));
    job->settings = queue.settings;
    if (!IsQueueName(queue.name))
        return Fail(error, QueueFailure::BadInput, "--printer \"" + queue.name + "\" is not a queue name");
    if (!queue.documentPath.empty() && !CheckQueueDocument(queue.documentPath, error))
        return false;

    // From here to the end of the wait, SIGINT and SIGTERM cancel the job
    // before they end the host.
    StopSignalsWhilePrinting stopSignals;
    ServerConnection http = ConnectToServer(queue, error);
    if (http.Get() == nullptr || !CreateQueueJob(http.Get(), queue, job, error)) {
        EndOnStopSignal(queue, *job);
        return false;
    }
    // The document goes in one request; a job the server did not take is cancelled.
    std::string problem;
    DocumentEnd end = SendJobDocument(http.Get(), queue, *job, &problem);
    if (QueueStopSignal() != 0) {
        http.Reset();
        EndOnStopSignal(queue, *job);
    }
    if (end != DocumentEnd::Taken) {
        http.Reset(); // the job is cancelled on a fresh connection
        return CancelUnsentJob(queue, end, problem, job, error);
    }
    bool followed = FollowSentJob(http.Get(), queue, job, error);
    http.Reset();
    EndOnStopSignal(queue, *job);
    return followed;
}
