// The job Print sends to a CUPS queue: its options from the ticket, its
// document, and waiting for its end.
#include "PrintQueue.h"

#include "CFConversions.h"
#include "QueuePrivate.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

// The PPD lookups are marked deprecated by libcups; this file is where the
// host checks the ticket's choices against the PPD.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

static const size_t kDocumentChunk = 65536;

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

// Why sending a document on http stopped: the server's HTTP refusal when it
// has sent one already (a document too large, say).
static std::string SendFailureText(http_t* http)
{
    http_status_t status = httpGetStatus(http);
    if (status >= HTTP_STATUS_BAD_REQUEST)
        return "the server answered HTTP " + std::to_string(static_cast<int>(status)) + " " + httpStatus(status);
    // libcups's own error is errno's at this point, often none at all; the
    // server's answer, read when the document is finished, says more.
    return "the server stopped taking it";
}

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
        ppd_option_t* option = ppdFindOption(printer.ppd, key.c_str());
        if (option == nullptr || PPDChoiceIndex(option, choice) < 0)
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

// The one-page test document: a title, the queue and the job's options.
static std::string TestDocument(const PrintQueue& queue,
                                const std::vector<std::pair<std::string, std::string>>& options)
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

// Cancels a job the server took but that could not be sent whole, on a
// fresh connection (the one that failed may be unusable). False when the
// server cannot be reached for it.
static bool CancelHalfSentJob(const PrintQueue& queue, int jobID)
{
    ServerConnection http = ConnectToServer(queue, nullptr);
    if (http.Get() == nullptr)
        return false;
    // The answer is not checked: a job the server has ended already cannot
    // be cancelled, and needs no cancelling.
    cupsCancelJob2(http.Get(), queue.name.c_str(), jobID, 0);
    return true;
}

// Streams the queue's document, or the test document of the job's options,
// into the open request; false when it cannot be read or the server stops
// taking it.
static bool SendDocumentBytes(http_t* http, const PrintQueue& queue, const SubmittedJob& job, std::string* problem)
{
    if (queue.documentPath.empty()) {
        std::string testDocument = TestDocument(queue, job.options);
        if (cupsWriteRequestData(http, testDocument.data(), testDocument.size()) != HTTP_STATUS_CONTINUE) {
            *problem = "sending the test document failed: " + SendFailureText(http);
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
    while ((got = std::fread(buffer.data(), 1, buffer.size(), file.Get())) > 0) {
        if (cupsWriteRequestData(http, buffer.data(), got) != HTTP_STATUS_CONTINUE) {
            *problem = "sending \"" + queue.documentPath + "\" failed: " + SendFailureText(http);
            return false;
        }
    }
    if (std::ferror(file.Get()) != 0) {
        *problem = "cannot read \"" + queue.documentPath + "\"";
        return false;
    }
    return true;
}

// Reads the job's state and the server's word on it; false with the
// failure in *error when the server does not say.
static bool GetJobState(http_t* http, const PrintQueue& queue, int jobID, int* state, std::string* message,
                        QueueError* error)
{
    static const char* const names[] = {"job-state", "job-state-reasons", "job-printer-state-message"};
    ipp_t* request = NewQueueRequest(IPP_OP_GET_JOB_ATTRIBUTES, queue, jobID);
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, names);
    IppResponse response = AskServer(http, request, queue, QueueFailure::JobFailed,
                                     "asking for job " + std::to_string(jobID) + " of \"" + queue.name + "\"", error);
    if (response.Get() == nullptr)
        return false;
    ipp_attribute_t* attribute = ippFindAttribute(response.Get(), "job-state", IPP_TAG_ENUM);
    *state = attribute != nullptr ? ippGetInteger(attribute, 0) : 0;
    message->clear();
    attribute = ippFindAttribute(response.Get(), "job-printer-state-message", IPP_TAG_TEXT);
    if (attribute != nullptr && ippGetString(attribute, 0, nullptr) != nullptr)
        *message = ippGetString(attribute, 0, nullptr);
    attribute = ippFindAttribute(response.Get(), "job-state-reasons", IPP_TAG_KEYWORD);
    for (int i = 0; attribute != nullptr && i < ippGetCount(attribute); i++) {
        const char* reason = ippGetString(attribute, i, nullptr);
        if (reason == nullptr || std::strcmp(reason, "none") == 0 ||
            std::strcmp(reason, "job-completed-successfully") == 0)
            continue;
        *message += std::string(message->empty() ? "" : "; ") + reason;
    }
    return true;
}

// Reads whether the queue is stopped into *stopped; false with the failure
// in *error when the server does not say.
static bool GetQueueStopped(http_t* http, const PrintQueue& queue, bool* stopped, QueueError* error)
{
    IppResponse printer = GetPrinterAttributes(http, queue, {"printer-state"}, error);
    if (printer.Get() == nullptr)
        return false;
    ipp_attribute_t* attribute = ippFindAttribute(printer.Get(), "printer-state", IPP_TAG_ENUM);
    *stopped = attribute != nullptr && ippGetInteger(attribute, 0) == IPP_PSTATE_STOPPED;
    return true;
}

// Waits until the job has finished, or cannot go on because it is held or
// its queue stopped. False with the failure in *error unless it completed.
static bool WaitForJob(http_t* http, const PrintQueue& queue, SubmittedJob* job, QueueError* error)
{
    int pause = 50;
    for (;;) {
        int state = 0;
        if (!GetJobState(http, queue, job->id, &state, &job->stateMessage, error))
            return false;
        job->state = EnumText("job-state", state);
        if (state == IPP_JSTATE_COMPLETED) {
            job->waited = true;
            return true;
        }
        std::string why = job->stateMessage.empty() ? std::string() : " (" + job->stateMessage + ")";
        if (state >= IPP_JSTATE_CANCELED || state == IPP_JSTATE_HELD || state == IPP_JSTATE_STOPPED) {
            job->waited = true;
            return Fail(error, QueueFailure::JobFailed,
                        "job " + std::to_string(job->id) + " on \"" + queue.name + "\" is " + job->state + why);
        }
        bool stopped = false;
        if (state == IPP_JSTATE_PENDING && !GetQueueStopped(http, queue, &stopped, error))
            return false;
        if (stopped)
            return Fail(error, QueueFailure::JobFailed,
                        "job " + std::to_string(job->id) + " waits on \"" + queue.name + "\", which is stopped" + why);
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        pause = std::min(pause * 2, 500);
    }
}

// The job's name on the server: the document's file name, or the test
// document's title.
static std::string JobTitle(const PrintQueue& queue)
{
    if (queue.documentPath.empty())
        return "Print Settings test page";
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
    QueueFailure failure = FailureOfRequest(answered, QueueFailure::JobRefused);
    if (failure == QueueFailure::JobRefused)
        return Fail(error, failure, "the queue \"" + queue.name + "\" refused the job: " + LastErrorText());
    return Fail(error, failure, FailureText(failure, queue, "creating a job on \"" + queue.name + "\"", http));
}

// Sends the job's one document; false with why in *problem when the server
// did not take it whole.
static bool SendJobDocument(http_t* http, const PrintQueue& queue, const SubmittedJob& job, std::string* problem)
{
    const char* format = queue.documentPath.empty() ? CUPS_FORMAT_POSTSCRIPT : CUPS_FORMAT_AUTO;
    bool sent =
        cupsStartDocument(http, queue.name.c_str(), job.id, JobTitle(queue).c_str(), format, 1) == HTTP_STATUS_CONTINUE;
    if (sent)
        sent = SendDocumentBytes(http, queue, job, problem);
    else
        *problem = "starting the document failed: " + SendFailureText(http);
    // Finishing reads the server's answer, which says why when it stopped
    // taking the document.
    if (cupsFinishDocument(http, queue.name.c_str()) > IPP_STATUS_OK_CONFLICTING) {
        std::string answer = "the server answered: " + LastErrorText();
        *problem = sent ? answer : *problem + "; " + answer;
        return false;
    }
    return sent;
}

// Cancels the job whose document the server refused (problem says why) so
// that nothing of it prints; false always, with JobRefused in *error, or
// NoServer when the server could not be reached to cancel it.
static bool CancelRefusedJob(const PrintQueue& queue, const std::string& problem, SubmittedJob* job, QueueError* error)
{
    if (!CancelHalfSentJob(queue, job->id)) {
        job->state.clear();
        return Fail(error, QueueFailure::NoServer,
                    "the CUPS server at " + QueueServerText(queue) + " stopped answering while job " +
                        std::to_string(job->id) + " was sent (" + problem +
                        "); the job could not be cancelled and may be left on the server");
    }
    job->state = "canceled";
    return Fail(error, QueueFailure::JobRefused,
                "the queue \"" + queue.name + "\" refused job " + std::to_string(job->id) + " (cancelled): " + problem);
}

// After sending: waits for the job when the queue asks for that, else reads
// its state once. False with the failure in *error when waiting ends without
// the job completed.
static bool FollowJob(http_t* http, const PrintQueue& queue, SubmittedJob* job, QueueError* error)
{
    if (queue.wait)
        return WaitForJob(http, queue, job, error);
    int state = 0;
    if (GetJobState(http, queue, job->id, &state, &job->stateMessage, nullptr))
        job->state = EnumText("job-state", state);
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
    job->document = queue.documentPath;
    job->options = JobOptionsFromTicket(ticketPPD, printer);
    if (!IsQueueName(queue.name))
        return Fail(error, QueueFailure::BadInput, "--printer \"" + queue.name + "\" is not a queue name");
    if (!queue.documentPath.empty() && !CheckQueueDocument(queue.documentPath, error))
        return false;

    ServerConnection http = ConnectToServer(queue, error);
    if (http.Get() == nullptr || !CreateQueueJob(http.Get(), queue, job, error))
        return false;
    // The document goes in one request; a refusal on the way cancels the job.
    std::string problem;
    if (!SendJobDocument(http.Get(), queue, *job, &problem)) {
        http.Reset(); // the job is cancelled on a fresh connection
        return CancelRefusedJob(queue, problem, job, error);
    }
    return FollowJob(http.Get(), queue, job, error);
}
