// What the queue room's own files share: holders that free the libcups
// objects they talk to the server with, exactly once, on every path; the
// connection to the queue's server; its requests and their failures.
// QueueServer.cpp defines the functions.
#ifndef HOST_QUEUE_QUEUEPRIVATE_H
#define HOST_QUEUE_QUEUEPRIVATE_H

#include "PrintQueue.h"

#include <cups/cups.h>

#include <string>
#include <vector>

// Owns one C object and frees it with Free when it goes away (or at Reset).
template <typename T, void (*Free)(T*)> class QueueHolder
{
  public:
    explicit QueueHolder(T* object = nullptr) : object_(object) {}
    ~QueueHolder()
    {
        Reset();
    }
    QueueHolder(const QueueHolder&) = delete;
    QueueHolder& operator=(const QueueHolder&) = delete;
    // Takes over other's object; other then holds nothing.
    QueueHolder(QueueHolder&& other) noexcept : object_(other.object_)
    {
        other.object_ = nullptr;
    }

    // The held object (still owned here), or null.
    T* Get() const
    {
        return object_;
    }
    // Frees the held object now, if any; the holder then holds nothing.
    void Reset()
    {
        if (object_ != nullptr)
            Free(object_);
        object_ = nullptr;
    }

  private:
    T* object_;
};

// True while requests are cancelled (CancelServerRequests): a request
// about to be sent is not.
bool RequestsCancelled();

// Closes a connection that ConnectToServer opened, once it is no longer
// among those CancelServerRequests shuts down.
void CloseServerConnection(http_t* http);

// A connection to a CUPS server, closed when it goes away.
using ServerConnection = QueueHolder<http_t, CloseServerConnection>;

// An IPP response from the server, deleted when it goes away.
using IppResponse = QueueHolder<ipp_t, ippDelete>;

// Records a failure and returns false.
bool Fail(QueueError* error, QueueFailure failure, const std::string& message);

// Opens a connection to the queue's server; an empty holder with NoServer in
// *error when it cannot, or when requests are cancelled (CancelServerRequests).
ServerConnection ConnectToServer(const PrintQueue& queue, QueueError* error);

// How a GET of a file from the server ended (FetchFromServer).
enum class FetchEnd {
    Whole,      // the file came whole
    OverCap,    // it is larger than the cap: it was not read, or read no further than the cap
    Refused,    // the server answered with another HTTP status than 200
    Unanswered, // no answer, an answer that is not HTTP, or one that broke off
    WriteFailed // the local file could not be written
};

// GETs resource on http into the open file fd, reading no more than cap
// bytes of it; a timeout of the connection's wait ends it. Whole, or how it
// ended with the reason in words for a person in *reason (for OverCap the
// size the server gave, or "" when it gave none); the HTTP status goes into
// *status.
FetchEnd FetchFromServer(http_t* http, const std::string& resource, int fd, unsigned long long cap,
                         http_status_t* status, std::string* reason);

// The failure behind a request that did not succeed. Without a response the
// server did not answer at all (a connection that never came up, a lost one,
// a timeout), unless it asked for credentials the host does not give. With
// one, "not found" means no such queue (or job); other refusals are given.
QueueFailure FailureOfRequest(bool answered, QueueFailure refused);

// libcups's last error as text for a message.
std::string LastErrorText();

// Why a request on http got no answer (httpGetStatus HTTP_STATUS_ERROR), in
// words for a person: from the connection's error as libcups recorded it,
// since libcups's last error text is then errno's, left by any call.
std::string NoAnswerText(http_t* http);

// The message for a failure that FailureOfRequest classified, for a request
// on http; doing says what was asked.
std::string FailureText(QueueFailure failure, const PrintQueue& queue, const std::string& doing, http_t* http);

// A new request for operation on the queue: its printer-uri, the job-id
// when jobID is not 0, then the requesting user. cupsDoRequest frees it.
ipp_t* NewQueueRequest(ipp_op_t operation, const PrintQueue& queue, int jobID = 0);

// Sends a request for attributes (which libcups frees) to the server; the
// response, or an empty holder with the failure in *error (refused when the
// server refused), its message saying what was being done.
IppResponse AskServer(http_t* http, ipp_t* request, const PrintQueue& queue, QueueFailure refused,
                      const std::string& doing, QueueError* error);

// Get-Printer-Attributes for the named attributes; the response, or an empty
// holder with the failure in *error.
IppResponse GetPrinterAttributes(http_t* http, const PrintQueue& queue, const std::vector<const char*>& names,
                                 QueueError* error);

// An enum attribute's value as its IPP keyword ("idle", "completed", …).
std::string EnumText(const char* attribute, int value);

// How cancelling a job ended.
enum class CancelEnd {
    Cancelled,
    Refused,   // the server answered with a refusal
    Unanswered // the server could not be reached, or gave no answer
};

// Cancels job jobID on the queue, on a fresh connection (one that failed may
// be unusable); the server's words go into *answer when it refuses
// (QueueJobState.cpp).
CancelEnd CancelJobOnServer(const PrintQueue& queue, int jobID, std::string* answer);

// Reads the job's state, reasons and messages into job on http; false with
// the failure in *error (job as it was) when the server does not say.
bool ReadJobState(http_t* http, const PrintQueue& queue, SubmittedJob* job, QueueError* error);

// Waits on http until the job has ended, or cannot go on because it is held
// or its queue stopped, or the queue's wait time has passed. False with the
// failure in *error unless it completed.
bool WaitForJob(http_t* http, const PrintQueue& queue, SubmittedJob* job, QueueError* error);

// SIGINT or SIGTERM (its number) when one came while a job Print sends from
// the command line was sent or waited for, else 0 (QueueJobs.cpp): sending
// and waiting stop at their next step when it is not 0.
int QueueStopSignal();

// Adds the dialog's own settings to a job's request as IPP job attributes
// (QueueJobSettings.cpp): copies and multiple-document-handling when more
// than one copy is asked for, page-ranges when not every page is, and the
// page layout's attributes that are not the default.
void AddJobSettings(ipp_t* request, const JobSettings& settings);

#endif
