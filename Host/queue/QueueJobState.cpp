// A job on the queue's server seen through: its state, reasons and messages
// read back, waiting for its end within a time limit, and cancelling it.
#include "PrintQueue.h"

#include "QueuePrivate.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

// True when an IPP job state is an end (see the header).
bool IsJobStateEnded(const std::string& state)
{
    // Held and stopped jobs are not ends, as they can still go on; WaitForJob gives up on those
    // two by testing for them itself.
    return state == "completed" || state == "canceled" || state == "aborted";
}

// The text of a text attribute of the response, or "" when it has none.
static std::string TextAttribute(ipp_t* response, const char* name)
{
    ipp_attribute_t* attribute = ippFindAttribute(response, name, IPP_TAG_TEXT);
    // Only the first value is read. The text belongs to the response, so it is copied into the
    // returned string before the response is freed.
    const char* text = attribute != nullptr ? ippGetString(attribute, 0, nullptr) : nullptr;
    return text != nullptr ? text : "";
}

// Reads the job's state into job (see QueuePrivate.h).
bool ReadJobState(http_t* http, const PrintQueue& queue, SubmittedJob* job, QueueError* error)
{
    static const char* const names[] = {"job-state", "job-state-reasons", "job-state-message",
                                        "job-printer-state-message"};
    ipp_t* request = NewQueueRequest(IPP_OP_GET_JOB_ATTRIBUTES, queue, job->id);
    // The 4 must match the number of entries in names, since libcups reads that many pointers.
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 4, nullptr, names);
    IppResponse response = AskServer(http, request, queue, QueueFailure::JobFailed,
                                     "asking for job " + std::to_string(job->id) + " of \"" + queue.name + "\"", error);
    // Nothing in job has been changed yet, so a failed request leaves the previous state standing.
    if (response.Get() == nullptr)
        return false;
    ipp_attribute_t* attribute = ippFindAttribute(response.Get(), "job-state", IPP_TAG_ENUM);
    // A response without job-state passes 0, which is no IPP job state, on to EnumText.
    job->state = EnumText("job-state", attribute != nullptr ? ippGetInteger(attribute, 0) : 0);
    job->ended = IsJobStateEnded(job->state);
    job->jobStateMessage = TextAttribute(response.Get(), "job-state-message");
    job->stateMessage = TextAttribute(response.Get(), "job-printer-state-message");
    // WaitForJob reads into the same job again and again, so without this the reasons of earlier
    // rounds would pile up.
    job->stateReasons.clear();
    attribute = ippFindAttribute(response.Get(), "job-state-reasons", IPP_TAG_KEYWORD);
    for (int i = 0; attribute != nullptr && i < ippGetCount(attribute); i++) {
        const char* reason = ippGetString(attribute, i, nullptr);
        if (reason == nullptr)
            continue;
        job->stateReasons.emplace_back(reason);
        // These two reasons tell of no trouble: they stay in stateReasons but are kept out of the
        // message. With the printer message "Tray empty" and the reasons "none" and "job-stopped",
        // stateMessage becomes "Tray empty; job-stopped".
        if (std::strcmp(reason, "none") == 0 || std::strcmp(reason, "job-completed-successfully") == 0)
            continue;
        job->stateMessage += std::string(job->stateMessage.empty() ? "" : "; ") + reason;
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
    // A response without printer-state counts as not stopped and still returns true; only a failed
    // request returns false.
    ipp_attribute_t* attribute = ippFindAttribute(printer.Get(), "printer-state", IPP_TAG_ENUM);
    *stopped = attribute != nullptr && ippGetInteger(attribute, 0) == IPP_PSTATE_STOPPED;
    return true;
}

// "N second" or "N seconds".
static std::string SecondsText(int seconds)
{
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

// Waits until the job has ended or cannot go on (see QueuePrivate.h).
bool WaitForJob(http_t* http, const PrintQueue& queue, SubmittedJob* job, QueueError* error)
{
    // The steady clock keeps the limit unaffected by changes to the system time, and time spent in
    // requests counts towards it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(queue.waitTimeoutSeconds);
    std::string named = "job " + std::to_string(job->id) + " on \"" + queue.name + "\"";
    int pause = 50;
    for (;;) {
        // Returning here leaves job->ended as last read, and PrintToQueue then uses it to decide
        // whether the job needs cancelling.
        if (QueueStopSignal() != 0)
            return Fail(error, QueueFailure::JobFailed, "waiting for " + named + " was stopped");
        if (RequestsCancelled())
            return Fail(error, QueueFailure::NoServer, "the wait for " + named + " was given up: the host is stopping");
        if (!ReadJobState(http, queue, job, error))
            return false;
        // Wider than ended: a held or stopped job counts as waited for although it has not ended.
        // After a timeout or a stopped queue it stays false.
        job->waited = job->ended || job->state == "pending-held" || job->state == "processing-stopped";
        if (job->state == "completed")
            return true;
        std::string why = job->stateMessage.empty() ? std::string() : " (" + job->stateMessage + ")";
        if (job->waited)
            return Fail(error, QueueFailure::JobFailed, named + " is " + job->state + why);
        bool stopped = false;
        // Only a pending job can be stuck behind a stopped queue, so the second request is spared
        // in other states.
        if (job->state == "pending" && !GetQueueStopped(http, queue, &stopped, error))
            return false;
        if (stopped)
            return Fail(error, QueueFailure::JobFailed,
                        "job " + std::to_string(job->id) + " waits on \"" + queue.name + "\", which is stopped" + why);
        auto now = std::chrono::steady_clock::now();
        // Tested after the state is read, so even a limit of 0 seconds asks the server once.
        if (now >= deadline)
            return Fail(error, QueueFailure::WaitTimedOut,
                        named + " is still " + job->state + why + " after " + SecondsText(queue.waitTimeoutSeconds) +
                            " of waiting; it is left on the server as it is");
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        // The pauses run 50, 100, 200, 400, then 500 ms. The last is cut to the time left: with a
        // limit of 1 second and instant answers, the fifth is about 250 ms, and one more read
        // follows at the deadline.
        std::this_thread::sleep_for(std::min(std::chrono::milliseconds(pause), left));
        pause = std::min(pause * 2, 500);
    }
}

// Cancels a job on a fresh connection (see QueuePrivate.h).
CancelEnd CancelJobOnServer(const PrintQueue& queue, int jobID, std::string* answer)
{
    ServerConnection http = ConnectToServer(queue, nullptr);
    if (http.Get() == nullptr)
        return CancelEnd::Unanswered;
    // cupsDoRequest frees the request, so only the response needs an owner.
    IppResponse response(cupsDoRequest(http.Get(), NewQueueRequest(IPP_OP_CANCEL_JOB, queue, jobID), "/jobs/"));
    http_status_t status = httpGetStatus(http.Get());
    // Without an IPP response, an HTTP error still counts as an answer: 403 goes on to Refused
    // with the status as its text, while a broken connection, whose status is below 400, is
    // Unanswered.
    if (response.Get() == nullptr && status < HTTP_STATUS_BAD_REQUEST)
        return CancelEnd::Unanswered;
    // IPP success codes run up to this one. *answer is written only for Refused, so callers must
    // not read it for the other ends.
    if (response.Get() != nullptr && cupsLastError() <= IPP_STATUS_OK_CONFLICTING)
        return CancelEnd::Cancelled;
    *answer = response.Get() != nullptr ? LastErrorText()
                                        : "HTTP " + std::to_string(static_cast<int>(status)) + " " + httpStatus(status);
    return CancelEnd::Refused;
}

// Reads the job's state from the server again (see the header).
bool RefreshQueueJob(const PrintQueue& queue, SubmittedJob* job, QueueError* error)
{
    if (job == nullptr || job->id <= 0)
        return Fail(error, QueueFailure::BadInput, "no job has been sent");
    ServerConnection http = ConnectToServer(queue, error);
    if (http.Get() == nullptr)
        return false;
    // Working on a copy means the caller's record changes only after a full read, and fields the
    // read does not set, such as the ID and options, carry over.
    SubmittedJob read = *job;
    if (!ReadJobState(http.Get(), queue, &read, error))
        return false;
    *job = read;
    return true;
}

// Cancels the job on the server, then reads its state (see the header).
bool CancelQueueJob(const PrintQueue& queue, SubmittedJob* job, QueueError* error)
{
    if (job == nullptr || job->id <= 0)
        return Fail(error, QueueFailure::BadInput, "no job has been sent, so there is none to cancel");
    std::string answer;
    CancelEnd end = CancelJobOnServer(queue, job->id, &answer);
    std::string named = "job " + std::to_string(job->id) + " on \"" + queue.name + "\"";
    if (end == CancelEnd::Unanswered)
        return Fail(error, QueueFailure::NoServer,
                    "the CUPS server at " + QueueServerText(queue) + " does not answer (cancelling " + named + ")");
    if (end == CancelEnd::Refused) {
        // The null error keeps a failed read from replacing the refusal reported below. The read
        // itself matters because a job may be refused cancelling for having already ended.
        RefreshQueueJob(queue, job, nullptr);
        return Fail(error, QueueFailure::JobRefused, "cancelling " + named + " was refused: " + answer);
    }
    // The cancel has succeeded whatever this read gives; if it fails, job keeps its earlier state
    // although true is returned.
    RefreshQueueJob(queue, job, nullptr);
    return true;
}
