// The CUPS server of a queue: its address, the connection to it, the
// requests sent on it and the failures they meet, in words for a person.
#include "PrintQueue.h"

#include "QueuePrivate.h"

#include "HostFiles.h"

#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

static const int kConnectTimeoutMs = 5000;     // giving up on a server that does not accept
static const double kReplyTimeoutSeconds = 15; // giving up on a server that accepts but does not answer
static const int kProbeTimeoutMs = 1000;       // asking the system why an address refused a connection
static const int kProbeAddresses = 8;          // the addresses of a host name asked, at most

static const double kWaitSliceSeconds = 0.25; // how often a wait for an answer looks at the cancel

// How long a connection has gone without an answer: libcups calls the
// timeout callback after each slice of silence, back to back while nothing
// comes, so a call that follows the one before by more than a slice and a
// half had something arrive in between.
struct Silence {
    std::chrono::steady_clock::time_point lastCall;
    std::chrono::steady_clock::time_point since;
};

// The connections ConnectToServer opened and that are not closed yet, for
// CancelServerRequests to shut down, and whether requests are cancelled.
// libcups reads the flag through httpConnect2's cancel pointer while it
// connects, so it is a plain int, written under the lock.
static std::mutex g_connectionsLock;
static std::map<http_t*, Silence> g_connections;
static int g_requestsCancelled = 0;

// Never prompts for a password: the host has no person to ask while it runs
// commands, so a server that wants one refuses the request.
static const char* NoPassword(const char*, http_t*, const char*, const char*, void*)
{
    return nullptr;
}

// libcups's call after a slice of silence on http: waits on (1) until the
// server has been silent for kReplyTimeoutSeconds, or requests are cancelled.
static int WaitOnUnlessSilentOrCancelled(http_t* http, void*)
{
    using namespace std::chrono;
    std::lock_guard<std::mutex> hold(g_connectionsLock);
    auto connection = g_connections.find(http);
    if (g_requestsCancelled != 0 || connection == g_connections.end())
        return 0;
    Silence& silence = connection->second;
    auto now = steady_clock::now();
    auto slice = duration<double>(kWaitSliceSeconds);
    if (silence.lastCall == steady_clock::time_point() || now - silence.lastCall > slice * 1.5)
        silence.since = now - duration_cast<steady_clock::duration>(slice);
    silence.lastCall = now;
    return now - silence.since < duration<double>(kReplyTimeoutSeconds) ? 1 : 0;
}

// The server's host name as libcups is to reach it.
static std::string ServerHost(const PrintQueue& queue)
{
    return queue.host.empty() ? std::string(cupsServer()) : queue.host;
}

// The server's port.
static int ServerPort(const PrintQueue& queue)
{
    return queue.port > 0 ? queue.port : ippPort();
}

// "host:port" of the queue's server (see the header).
std::string QueueServerText(const PrintQueue& queue)
{
    std::string host = ServerHost(queue);
    if (!host.empty() && host[0] == '/')
        return host; // a local domain socket
    if (host.find(':') != std::string::npos)
        host = "[" + host + "]";
    return host + ":" + std::to_string(ServerPort(queue));
}

// Reads "HOST", "HOST:PORT" or "[V6ADDR]:PORT" (see the header).
bool ParseServerAddress(const std::string& text, std::string* host, int* port)
{
    if (host == nullptr || port == nullptr)
        return false;
    std::string name = text, portText;
    if (!text.empty() && text[0] == '[') {
        size_t close = text.find(']');
        if (close == std::string::npos)
            return false;
        name = text.substr(1, close - 1);
        std::string rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':')
                return false;
            portText = rest.substr(1);
            if (portText.empty())
                return false;
        }
    } else {
        size_t colon = text.rfind(':');
        if (colon != std::string::npos) {
            if (text.find(':') != colon)
                return false; // a bare IPv6 address needs brackets
            name = text.substr(0, colon);
            portText = text.substr(colon + 1);
            if (portText.empty())
                return false;
        }
    }
    if (name.empty())
        return false;
    long value = 0;
    if (!portText.empty()) {
        if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos)
            return false;
        value = std::strtol(portText.c_str(), nullptr, 10);
        if (value < 1 || value > 65535)
            return false;
    }
    *host = name;
    *port = static_cast<int>(value);
    return true;
}

// True when name can be a CUPS queue name (see the header).
bool IsQueueName(const std::string& name)
{
    if (name.empty() || name.size() > 127)
        return false;
    for (unsigned char c : name)
        if (c <= ' ' || c == 0x7f || c == '/' || c == '\\' || c == '#' || c == '?' || c == '\'' || c == '"')
            return false;
    return true;
}

// Records a failure and returns false (see QueuePrivate.h).
bool Fail(QueueError* error, QueueFailure failure, const std::string& message)
{
    if (error != nullptr) {
        error->failure = failure;
        error->message = message;
    }
    return false;
}

// The errno of a connection to address made now, within kProbeTimeoutMs:
// 0 when it is made (and closed again).
static int ConnectError(http_addr_t* address)
{
    int fd = socket(httpAddrFamily(address), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return errno;
    int error = 0;
    if (connect(fd, &address->addr, static_cast<socklen_t>(httpAddrLength(address))) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            struct pollfd connecting = {fd, POLLOUT, 0};
            socklen_t length = sizeof error;
            if (poll(&connecting, 1, kProbeTimeoutMs) <= 0)
                error = ETIMEDOUT;
            else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                error = errno;
        }
    }
    close(fd);
    return error;
}

// Why httpConnect2 could not reach host:port. Once every address has
// failed, libcups reports "Host is down" (EHOSTDOWN) whatever each failure
// was: the system is then asked again for the first address's reason
// (a refused connection, say). Other reports are libcups's own.
static std::string ConnectFailureText(const std::string& host, int port)
{
    const char* text = cupsLastErrorString();
    std::string reported = text != nullptr ? text : "";
    if (reported != std::strerror(EHOSTDOWN))
        return reported;
    http_addrlist_t* addresses = httpAddrGetList(host.c_str(), AF_UNSPEC, std::to_string(port).c_str());
    int error = 0;
    int asked = 0;
    for (http_addrlist_t* address = addresses; address != nullptr && error == 0 && asked < kProbeAddresses;
         address = address->next, asked++)
        error = ConnectError(&address->addr);
    httpAddrFreeList(addresses);
    return error != 0 ? std::strerror(error) : reported;
}

// True while requests are cancelled (see QueuePrivate.h).
bool RequestsCancelled()
{
    std::lock_guard<std::mutex> hold(g_connectionsLock);
    return g_requestsCancelled != 0;
}

// Ends every request to a server now (see PrintQueue.h).
void CancelServerRequests()
{
    std::lock_guard<std::mutex> hold(g_connectionsLock);
    g_requestsCancelled = 1;
    // The descriptors stay open until CloseServerConnection, which takes the
    // lock first: none is shut down after it was closed and reused.
    for (const auto& connection : g_connections)
        shutdown(httpGetFd(connection.first), SHUT_RDWR);
}

// Lets requests reach the servers again (see PrintQueue.h).
void ResumeServerRequests()
{
    std::lock_guard<std::mutex> hold(g_connectionsLock);
    g_requestsCancelled = 0;
}

// Closes a connection of ConnectToServer (see QueuePrivate.h).
void CloseServerConnection(http_t* http)
{
    {
        std::lock_guard<std::mutex> hold(g_connectionsLock);
        g_connections.erase(http);
    }
    httpClose(http);
}

// Opens a connection to the queue's server (see QueuePrivate.h).
ServerConnection ConnectToServer(const PrintQueue& queue, QueueError* error)
{
    cupsSetPasswordCB2(NoPassword, nullptr);
    // A server that closes the connection while a document is being sent
    // must give a failed write, not end the host.
    std::signal(SIGPIPE, SIG_IGN);
    std::string host = ServerHost(queue);
    std::string stopped = "the CUPS server at " + QueueServerText(queue) + " was not asked: the host is stopping";
    if (RequestsCancelled()) {
        Fail(error, QueueFailure::NoServer, stopped);
        return ServerConnection();
    }
    http_t* http = httpConnect2(host.c_str(), ServerPort(queue), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                kConnectTimeoutMs, &g_requestsCancelled);
    if (http == nullptr) {
        std::string reason = RequestsCancelled() ? std::string() : ConnectFailureText(host, ServerPort(queue));
        Fail(error, QueueFailure::NoServer,
             RequestsCancelled() ? stopped
                                 : "the CUPS server at " + QueueServerText(queue) + " does not answer" +
                                       (reason.empty() ? std::string() : ": " + reason));
        return ServerConnection();
    }
    // A wait for an answer looks at the cancel after each slice of silence.
    httpSetTimeout(http, kWaitSliceSeconds, WaitOnUnlessSilentOrCancelled, nullptr);
    std::lock_guard<std::mutex> hold(g_connectionsLock);
    g_connections[http] = Silence();
    // Cancelled while it connected: it is shut down as the others were.
    if (g_requestsCancelled != 0)
        shutdown(httpGetFd(http), SHUT_RDWR);
    return ServerConnection(http);
}

// The words for a server that said nothing for the connection's wait.
static std::string NoAnswerInTimeText()
{
    return "no answer came within " + std::to_string(static_cast<int>(kReplyTimeoutSeconds)) + " seconds";
}

// Why a request on http got no answer (see QueuePrivate.h).
std::string NoAnswerText(http_t* http)
{
    int error = http != nullptr ? httpError(http) : 0;
    switch (error) {
    case EPIPE: // libcups's mark for a connection that ended, read or written
        return "the connection was closed without an answer";
    case 0: // libcups 2.4's mark for an answer whose first line is not HTTP's
        return "the answer was not HTTP";
    case EINVAL: // and for one it cannot read as HTTP or as IPP
        return "what came back is not an IPP answer";
    case ETIMEDOUT:
        return NoAnswerInTimeText();
    default:
        return std::strerror(error);
    }
}

// The fetch's wait: as every request's (WaitOnUnlessSilentOrCancelled),
// noting in *timedOut when it gave up because the server stayed silent.
static int WaitOnNotingSilence(http_t* http, void* timedOut)
{
    int goOn = WaitOnUnlessSilentOrCancelled(http, nullptr);
    if (goOn == 0 && !RequestsCancelled())
        *static_cast<bool*>(timedOut) = true;
    return goOn;
}

// Why a GET on http got no answer (httpUpdate gave HTTP_STATUS_ERROR): as
// for a request, except that an answer whose first line is not HTTP's is
// marked EINVAL there.
static std::string NoFetchAnswerText(http_t* http, bool timedOut)
{
    int error = httpError(http);
    if (timedOut || error == ETIMEDOUT)
        return NoAnswerInTimeText();
    if (error == 0 || error == EINVAL)
        return "the answer was not HTTP";
    return NoAnswerText(http);
}

// GETs a file from the server into fd, up to cap bytes (see QueuePrivate.h).
FetchEnd FetchFromServer(http_t* http, const std::string& resource, int fd, unsigned long long cap,
                         http_status_t* status, std::string* reason)
{
    *status = HTTP_STATUS_ERROR;
    reason->clear();
    // The connection's own wait, noting when it runs out: a body that stops
    // coming then reads as its end.
    bool timedOut = false;
    httpSetTimeout(http, kWaitSliceSeconds, WaitOnNotingSilence, &timedOut);
    struct RestoreTimeout {
        http_t* http;
        ~RestoreTimeout()
        {
            httpSetTimeout(http, kWaitSliceSeconds, WaitOnUnlessSilentOrCancelled, nullptr);
        }
    } restore{http};

    // A server that closed the connection after its last answer is asked
    // again on a new one, as is one whose connection fails at the request.
    const char* connection = httpGetField(http, HTTP_FIELD_CONNECTION);
    bool closed = connection != nullptr && strcasecmp(connection, "close") == 0;
    httpClearFields(http);
    if ((closed && httpReconnect2(http, kConnectTimeoutMs, nullptr) != 0) ||
        (httpGet(http, resource.c_str()) != 0 &&
         (httpReconnect2(http, kConnectTimeoutMs, nullptr) != 0 || httpGet(http, resource.c_str()) != 0))) {
        *reason = NoAnswerText(http);
        return FetchEnd::Unanswered;
    }
    http_status_t answer;
    while ((answer = httpUpdate(http)) == HTTP_STATUS_CONTINUE) {
    }
    *status = answer;
    if (answer == HTTP_STATUS_ERROR) {
        *reason = NoFetchAnswerText(http, timedOut);
        return FetchEnd::Unanswered;
    }
    if (answer != HTTP_STATUS_OK)
        return FetchEnd::Refused;
    // A length the server gives that is over the cap: nothing is read.
    const char* declared = httpGetField(http, HTTP_FIELD_CONTENT_LENGTH);
    off_t length = httpGetLength2(http);
    if (declared != nullptr && declared[0] != '\0' && length > 0 && static_cast<unsigned long long>(length) > cap) {
        *reason = std::to_string(static_cast<long long>(length));
        return FetchEnd::OverCap;
    }
    std::vector<char> buffer(65536);
    unsigned long long total = 0;
    for (;;) {
        ssize_t got = httpRead2(http, buffer.data(), buffer.size());
        if (got < 0 || (got == 0 && timedOut)) {
            *reason = timedOut ? NoAnswerInTimeText() : NoAnswerText(http);
            return FetchEnd::Unanswered;
        }
        if (got == 0)
            break;
        total += static_cast<unsigned long long>(got);
        if (total > cap)
            return FetchEnd::OverCap;
        if (int failed = WriteAllBytes(fd, buffer.data(), static_cast<size_t>(got))) {
            *reason = std::strerror(failed);
            return FetchEnd::WriteFailed;
        }
    }
    // A body of a given length that ended before it: the connection closed.
    if (declared != nullptr && declared[0] != '\0' && httpGetRemaining(http) > 0) {
        *reason = "the connection was closed before the whole file came";
        return FetchEnd::Unanswered;
    }
    return FetchEnd::Whole;
}

// The failure behind a request that did not succeed (see QueuePrivate.h).
QueueFailure FailureOfRequest(bool answered, QueueFailure refused)
{
    ipp_status_t status = cupsLastError();
    if (!answered && status != IPP_STATUS_ERROR_NOT_AUTHORIZED && status != IPP_STATUS_ERROR_FORBIDDEN &&
        status != IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED)
        return QueueFailure::NoServer;
    if (answered && status == IPP_STATUS_ERROR_NOT_FOUND)
        return QueueFailure::NoQueue;
    return refused;
}

// libcups's last error as text for a message (see QueuePrivate.h).
std::string LastErrorText()
{
    const char* text = cupsLastErrorString();
    std::string result = text != nullptr && text[0] != '\0' ? text : ippErrorString(cupsLastError());
    return result;
}

// The message for a failure that FailureOfRequest classified (see QueuePrivate.h).
std::string FailureText(QueueFailure failure, const PrintQueue& queue, const std::string& doing, http_t* http)
{
    if (failure == QueueFailure::NoServer) {
        std::string text = "the CUPS server at " + QueueServerText(queue) + " does not answer (" + doing + ")";
        if (httpGetStatus(http) == HTTP_STATUS_ERROR)
            return text + ": " + NoAnswerText(http);
        // Refused in HTTP: a 404 (libcups's "not found") to a request says
        // nothing about the queue.
        return cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND ? text : text + ": " + LastErrorText();
    }
    if (failure == QueueFailure::NoQueue)
        return "the CUPS server at " + QueueServerText(queue) + " has no queue \"" + queue.name + "\"";
    return doing + " was refused: " + LastErrorText();
}

// The printer-uri of the queue.
static std::string PrinterURI(const PrintQueue& queue)
{
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     queue.name.c_str());
    return uri;
}

// A new request for operation on the queue (see QueuePrivate.h).
ipp_t* NewQueueRequest(ipp_op_t operation, const PrintQueue& queue, int jobID)
{
    ipp_t* request = ippNewRequest(operation);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, PrinterURI(queue).c_str());
    if (jobID != 0)
        ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobID);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
}

// Sends a request for attributes and checks the answer (see QueuePrivate.h).
IppResponse AskServer(http_t* http, ipp_t* request, const PrintQueue& queue, QueueFailure refused,
                      const std::string& doing, QueueError* error)
{
    // libcups connects again on its own for a request after a connection
    // that ended: one shut down by CancelServerRequests must not.
    if (RequestsCancelled()) {
        ippDelete(request);
        Fail(error, QueueFailure::NoServer,
             "the CUPS server at " + QueueServerText(queue) + " was not asked (" + doing + "): the host is stopping");
        return IppResponse();
    }
    IppResponse response(cupsDoRequest(http, request, "/"));
    if (response.Get() != nullptr && cupsLastError() <= IPP_STATUS_OK_CONFLICTING)
        return response;
    QueueFailure failure = FailureOfRequest(response.Get() != nullptr, refused);
    Fail(error, failure, FailureText(failure, queue, doing, http));
    return IppResponse();
}

// Get-Printer-Attributes on the queue (see QueuePrivate.h).
IppResponse GetPrinterAttributes(http_t* http, const PrintQueue& queue, const std::vector<const char*>& names,
                                 QueueError* error)
{
    ipp_t* request = NewQueueRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, queue);
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", static_cast<int>(names.size()),
                  nullptr, names.data());
    return AskServer(http, request, queue, QueueFailure::NoQueue, "asking for the queue \"" + queue.name + "\"", error);
}

// An enum value's IPP keyword (see QueuePrivate.h).
std::string EnumText(const char* attribute, int value)
{
    const char* text = ippEnumString(attribute, value);
    return text != nullptr ? text : "unknown";
}
