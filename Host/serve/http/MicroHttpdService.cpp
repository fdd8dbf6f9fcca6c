// pde-host-http.so: the loopback HTTP server of pde-host serve on Debian's
// libmicrohttpd, event-driven on one thread of its own, so that no client,
// however slow, holds up the answers to the others.  Requests are handed to
// the caller's screen and handle functions (HttpService.h); nothing here
// decides what is answered, but for the framing of a request, which the
// library gets wrong (RequestHead.h): the module accepts each connection
// itself and looks at its head as it comes (peeking, so the bytes stay for
// the library), refuses a malformed one with one 400 of its own, and hands
// the others to the library.  Three limits are kept here because the
// library lacks them or sees a connection only once its head has come: its
// timeout counts silence only, so a client that sends a byte now and then
// would never meet it (a request must arrive whole within the setup's
// deadline); the silence of a head still coming; and its connection limit
// turns newcomers away, so the cap is kept here, closing the oldest
// connection that still waits for its request to make room.
#include "HttpService.h"

#include "RequestHead.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

// The longest the loop sleeps when nothing is due; a stop wakes it at once.
const int kLongestWaitMs = 1000;
// Connections the library may hold above the cap while those closed to make
// room are still on their way out; beyond it, newcomers wait in the backlog.
const unsigned kLimitHeadroom = 32;
// The most of a head looked at here: the library's memory for a connection.
// A head that has not ended by then is the library's to refuse (431).
const std::size_t kHeadLimit = 32 * 1024;

// Where a connection is: its head still looked at here, refused here, or
// handed to the library.
enum class ConnectionStage {
    Head,     // the module peeks at its head as it comes
    Refusing, // answered 400 here; what the client still sends is read and dropped until it closes
    Library   // the library reads and answers it
};

// One open connection: when it came and its request as far as it has arrived.
// A connection carries one request.
struct OpenConnection {
    std::uint64_t arrival = 0; // the order of arrival
    Clock::time_point opened;
    Clock::time_point heard; // while its head is looked at here: when its last bytes came
    MHD_socket socket = MHD_INVALID_SOCKET;
    sockaddr_in peer = {};
    ConnectionStage stage = ConnectionStage::Head;
    std::size_t peeked = 0;    // of a head looked at here, the bytes seen so far
    bool closing = false;      // shut down here, not yet closed by the library
    bool screened = false;     // the screen has seen the headers
    bool bodyTooLong = false;  // more body came than the limit; the rest is dropped
    std::size_t bodyLimit = 0; // the request's, once screened
    unsigned longer = 0;       // a screened request's own deadline (ms after opening), when longer
    HttpRequestData request;
};

// Adds one header of the request, whole even where it holds a NUL byte (a
// library iterator); always goes on.
MHD_Result AddHeader(void* cls, MHD_ValueKind, const char* key, size_t keySize, const char* value, size_t valueSize)
{
    static_cast<HttpRequestData*>(cls)->headers.emplace_back(key != nullptr ? std::string(key, keySize) : "",
                                                             value != nullptr ? std::string(value, valueSize) : "");
    return MHD_YES;
}

// A loopback socket listening on port (0: any free one), non-blocking; -1
// when it cannot be bound.  SO_REUSEADDR only, so that a second server
// cannot share the port.
int ListenOnLoopback(long port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, SOMAXCONN) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

class MicroHttpdService final : public HttpService
{
  public:
    explicit MicroHttpdService(const HttpServiceSetup& setup) : m_setup(setup) {}

    ~MicroHttpdService() override
    {
        Stop();
    }

    MicroHttpdService(const MicroHttpdService&) = delete;
    MicroHttpdService& operator=(const MicroHttpdService&) = delete;

    int Bind(long port) override
    {
        if (m_daemon != nullptr || port < 0 || port > 65535)
            return -1;
        m_listener = ListenOnLoopback(port);
        sockaddr_in bound = {};
        socklen_t length = sizeof bound;
        if (m_listener < 0 || getsockname(m_listener, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
            Stop();
            return -1;
        }
        // The library's own polling, without a thread and without a socket
        // of its own: the loop of Start accepts the connections and drives it.
        m_daemon =
            MHD_start_daemon(MHD_USE_EPOLL | MHD_USE_NO_LISTEN_SOCKET, 0, nullptr, nullptr, &MicroHttpdService::Answer,
                             this, MHD_OPTION_CONNECTION_TIMEOUT, m_setup.idleSeconds, MHD_OPTION_CONNECTION_LIMIT,
                             m_setup.connectionLimit + kLimitHeadroom, MHD_OPTION_NOTIFY_CONNECTION,
                             &MicroHttpdService::Notify, this, MHD_OPTION_END);
        if (m_daemon == nullptr) {
            Stop();
            return -1;
        }
        return ntohs(bound.sin_port);
    }

    bool Start() override
    {
        if (m_loop.joinable())
            return true;
        const MHD_DaemonInfo* polling =
            m_daemon != nullptr ? MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_EPOLL_FD) : nullptr;
        if (polling == nullptr)
            return false;
        m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        m_heads = epoll_create1(EPOLL_CLOEXEC);
        epoll_event listening = {};
        listening.events = EPOLLIN;
        listening.data.u64 = kListenerKey;
        if (m_wake < 0 || m_heads < 0 || epoll_ctl(m_heads, EPOLL_CTL_ADD, m_listener, &listening) != 0)
            return false;
        m_stopping = false;
        m_loop = std::thread([this, pollingFd = polling->epoll_fd] { Loop(pollingFd); });
        return true;
    }

    void Stop() override
    {
        if (m_loop.joinable()) {
            m_stopping = true;
            std::uint64_t one = 1;
            ssize_t written = write(m_wake, &one, sizeof one);
            (void)written;
            m_loop.join();
        }
        // The library closes every connection, telling Notify of each; the
        // connections still looked at here are closed here.
        if (m_daemon != nullptr)
            MHD_stop_daemon(m_daemon);
        m_daemon = nullptr;
        for (auto& open : m_open)
            if (open.second->stage != ConnectionStage::Library)
                close(open.second->socket);
        for (int* fd : {&m_wake, &m_heads, &m_listener}) {
            if (*fd >= 0)
                close(*fd);
            *fd = -1;
        }
        m_waiting.clear();
        m_open.clear();
        m_handing.clear();
        m_closing = 0;
    }

  private:
    // Runs the library until Stop: waits for its sockets, the stop or the
    // next deadline, whichever comes first, then lets it work and closes
    // the connections whose request is overdue.
    void Loop(int pollingFd)
    {
        pollfd watched[3] = {{pollingFd, POLLIN, 0}, {m_wake, POLLIN, 0}, {m_heads, POLLIN, 0}};
        while (!m_stopping) {
            poll(watched, 3, MillisecondsToWait());
            if (m_stopping)
                break;
            ResumeListening();
            TakeHeads();
            MHD_run(m_daemon);
            CloseOverdue();
        }
    }

    // How long the loop may sleep: until the library's next timeout, the
    // deadline of the oldest waiting request or the silence limit of a head
    // looked at here, at most kLongestWaitMs.
    int MillisecondsToWait() const
    {
        long long wait = kLongestWaitMs;
        MHD_UNSIGNED_LONG_LONG libraryWait = 0;
        if (MHD_get_timeout(m_daemon, &libraryWait) == MHD_YES)
            wait = std::min<long long>(wait, static_cast<long long>(libraryWait));
        Clock::time_point now = Clock::now();
        auto until = [&wait, now](Clock::time_point due) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(due - now);
            wait = std::min<long long>(wait, std::max<long long>(0, left.count()));
        };
        if (m_listenPaused)
            until(m_listenResumes);
        for (const auto& waiting : m_waiting) {
            until(Deadline(*waiting.second));
            if (waiting.second->stage != ConnectionStage::Library)
                until(SilenceLimit(*waiting.second));
        }
        return static_cast<int>(wait);
    }

    // When the connection's request must have come whole: the setup's
    // deadline, or the longer one of a screened request that has it.
    Clock::time_point Deadline(const OpenConnection& connection) const
    {
        return connection.opened + std::chrono::milliseconds(std::max(m_setup.requestMilliseconds, connection.longer));
    }

    // When a connection looked at here has been silent for the idle limit.
    Clock::time_point SilenceLimit(const OpenConnection& connection) const
    {
        return connection.heard + std::chrono::seconds(m_setup.idleSeconds);
    }

    // Closes every waiting connection past its deadline, and those looked
    // at here that have fallen silent.
    void CloseOverdue()
    {
        Clock::time_point now = Clock::now();
        std::vector<OpenConnection*> overdue;
        for (const auto& waiting : m_waiting)
            if (Deadline(*waiting.second) <= now ||
                (waiting.second->stage != ConnectionStage::Library && SilenceLimit(*waiting.second) <= now))
                overdue.push_back(waiting.second);
        for (OpenConnection* connection : overdue)
            CloseWaiting(*connection);
    }

    // Ends a connection whose request has not arrived whole: one the
    // library holds has its socket shut down (the library sees it end on
    // its next round and closes it), one still here is closed now.
    void CloseWaiting(OpenConnection& connection)
    {
        if (connection.stage != ConnectionStage::Library) {
            CloseHere(connection);
            return;
        }
        shutdown(connection.socket, SHUT_RDWR);
        connection.closing = true;
        m_closing++;
        m_waiting.erase(connection.arrival);
    }

    // Closes a connection the library never had, and forgets it.
    void CloseHere(OpenConnection& connection)
    {
        close(connection.socket);
        std::uint64_t arrival = connection.arrival;
        m_waiting.erase(arrival);
        m_open.erase(arrival);
    }

    // Takes what the listening socket and the connections looked at here have.
    void TakeHeads()
    {
        epoll_event events[64];
        int count;
        while ((count = epoll_wait(m_heads, events, 64, 0)) > 0) {
            for (int i = 0; i < count; i++) {
                // Copied out: the system's epoll_event is packed, its number unaligned.
                std::uint64_t key = events[i].data.u64;
                if (key == kListenerKey) {
                    AcceptAll();
                    continue;
                }
                auto found = m_open.find(key);
                if (found == m_open.end())
                    continue;
                if (found->second->stage == ConnectionStage::Head)
                    LookAtHead(*found->second);
                else if (found->second->stage == ConnectionStage::Refusing)
                    DropWhatComes(*found->second);
            }
            if (count < 64)
                break;
        }
    }

    // Accepts every connection waiting on the listening socket; each is
    // entered as waiting and looked at as its bytes come.
    void AcceptAll()
    {
        for (;;) {
            sockaddr_in peer = {};
            socklen_t length = sizeof peer;
            int fd = accept4(m_listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0 && (errno == EINTR || errno == ECONNABORTED))
                continue;
            if (fd < 0) {
                // None waits; or the process has no room for one more, and
                // the listening socket rests a moment rather than wake the loop at once.
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    PauseListening();
                return;
            }
            auto connection = std::make_unique<OpenConnection>();
            connection->arrival = m_nextArrival++;
            connection->opened = connection->heard = Clock::now();
            connection->socket = fd;
            connection->peer = peer;
            OpenConnection* entered = connection.get();
            epoll_event watch = {};
            watch.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
            watch.data.u64 = entered->arrival;
            if (epoll_ctl(m_heads, EPOLL_CTL_ADD, fd, &watch) != 0) {
                close(fd);
                continue;
            }
            m_open.emplace(entered->arrival, std::move(connection));
            Entered(*entered);
        }
    }

    // Stops taking new connections for kListenPauseMs.
    void PauseListening()
    {
        epoll_event resting = {};
        resting.data.u64 = kListenerKey;
        epoll_ctl(m_heads, EPOLL_CTL_MOD, m_listener, &resting);
        m_listenResumes = Clock::now() + std::chrono::milliseconds(kListenPauseMs);
        m_listenPaused = true;
    }

    // Takes new connections again once the pause is over.
    void ResumeListening()
    {
        if (!m_listenPaused || Clock::now() < m_listenResumes)
            return;
        epoll_event listening = {};
        listening.events = EPOLLIN;
        listening.data.u64 = kListenerKey;
        epoll_ctl(m_heads, EPOLL_CTL_MOD, m_listener, &listening);
        m_listenPaused = false;
    }

    // Looks at the head of a connection as far as it has come: a refused
    // one is answered here, a whole one (or one longer than is looked at)
    // goes to the library, one the client closed goes.
    void LookAtHead(OpenConnection& connection)
    {
        ssize_t got = recv(connection.socket, m_peek.data(), m_peek.size(), MSG_PEEK | MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        if (got <= 0) {
            CloseHere(connection);
            return;
        }
        size_t size = static_cast<size_t>(got);
        if (size > connection.peeked)
            connection.heard = Clock::now();
        connection.peeked = size;
        RequestHeadCheck check = CheckRequestHead(m_peek.data(), std::min(size, kHeadLimit));
        if (check.state == RequestHeadState::Refused)
            RefuseHead(connection, check);
        else if (check.state == RequestHeadState::Whole || size >= kHeadLimit)
            HandToLibrary(connection);
    }

    // Answers a refused head with one 400 and reads on until the client closes.
    void RefuseHead(OpenConnection& connection, const RequestHeadCheck& check)
    {
        std::string body = "the request's head is malformed: " + check.reason + "\n";
        std::string answer = "HTTP/1.1 400 Bad Request\r\n";
        for (const auto& header : m_setup.defaultHeaders)
            answer += header.first + ": " + header.second + "\r\n";
        answer += "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
                  "\r\nConnection: close\r\n\r\n" + body;
        // The answer is small: the socket's buffer takes it whole.
        ssize_t sent = send(connection.socket, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        (void)sent;
        shutdown(connection.socket, SHUT_WR);
        connection.stage = ConnectionStage::Refusing;
        // What has come is read now; the rest as it comes, so that the
        // client's unread bytes never turn the close into a reset that loses the answer.
        DropWhatComes(connection);
    }

    // Reads and drops what a refused connection sends; closes it at its end.
    void DropWhatComes(OpenConnection& connection)
    {
        for (;;) {
            ssize_t got = recv(connection.socket, m_peek.data(), m_peek.size(), MSG_DONTWAIT);
            if (got > 0) {
                connection.heard = Clock::now();
                continue;
            }
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                return;
            CloseHere(connection);
            return;
        }
    }

    // Hands a connection whose head is whole to the library, which reads
    // the head again from the socket; it stays waiting until its request is.
    void HandToLibrary(OpenConnection& connection)
    {
        epoll_ctl(m_heads, EPOLL_CTL_DEL, connection.socket, nullptr);
        connection.stage = ConnectionStage::Library;
        m_handing[connection.socket] = &connection;
        MHD_socket socket = connection.socket;
        if (MHD_add_connection(m_daemon, socket, reinterpret_cast<sockaddr*>(&connection.peer),
                               sizeof connection.peer) != MHD_YES) {
            // The library has closed the socket.
            m_handing.erase(socket);
            std::uint64_t arrival = connection.arrival;
            m_waiting.erase(arrival);
            m_open.erase(arrival);
        }
    }

    // Its request is whole or answered: no deadline any more.
    void StopWaiting(OpenConnection& connection)
    {
        m_waiting.erase(connection.arrival);
    }

    // A new connection, entered as waiting; over the cap (those on their way
    // out not counted), the oldest other waiting connection makes room.
    void Entered(OpenConnection& connection)
    {
        m_waiting.emplace(connection.arrival, &connection);
        if (m_open.size() - m_closing > m_setup.connectionLimit && m_waiting.size() > 1)
            CloseWaiting(*m_waiting.begin()->second);
    }

    // A connection the library has opened: the one handed to it on that
    // socket.
    OpenConnection* Opened(MHD_Connection* handle)
    {
        const MHD_ConnectionInfo* socket = MHD_get_connection_info(handle, MHD_CONNECTION_INFO_CONNECTION_FD);
        auto handed = socket != nullptr ? m_handing.find(socket->connect_fd) : m_handing.end();
        if (handed == m_handing.end())
            return nullptr;
        OpenConnection* connection = handed->second;
        m_handing.erase(handed);
        return connection;
    }

    // A connection the library has closed.
    void Closed(OpenConnection* connection)
    {
        if (connection == nullptr)
            return;
        std::uint64_t arrival = connection->arrival;
        if (connection->closing)
            m_closing--;
        m_waiting.erase(arrival);
        m_open.erase(arrival);
    }

    // The library's report of a connection opened or closed.
    static void Notify(void* cls, MHD_Connection* handle, void** context, MHD_ConnectionNotificationCode code)
    {
        auto* self = static_cast<MicroHttpdService*>(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            *context = self->Opened(handle);
            return;
        }
        self->Closed(static_cast<OpenConnection*>(*context));
        *context = nullptr;
    }

    // The library's call for a request: once with the headers, once per
    // piece of body, once more at its end.
    static MHD_Result Answer(void* cls, MHD_Connection* handle, const char* url, const char* method, const char*,
                             const char* upload, size_t* uploadSize, void**)
    {
        auto* self = static_cast<MicroHttpdService*>(cls);
        const MHD_ConnectionInfo* info = MHD_get_connection_info(handle, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        auto* connection = info != nullptr ? static_cast<OpenConnection*>(info->socket_context) : nullptr;
        if (connection == nullptr)
            return MHD_NO;
        return self->Take(handle, *connection, url, method, upload, uploadSize);
    }

    // The headers go to the screen, the body is kept up to the limit, and
    // the whole request goes to the handle function.
    MHD_Result Take(MHD_Connection* handle, OpenConnection& connection, const char* url, const char* method,
                    const char* upload, size_t* uploadSize)
    {
        HttpRequestData& request = connection.request;
        if (!connection.screened) {
            connection.screened = true;
            request.method = method != nullptr ? method : "";
            request.path = url != nullptr ? url : "";
            MHD_get_connection_values_n(handle, MHD_HEADER_KIND, &AddHeader, &request);
            HttpAnswer answer;
            if (m_setup.screen && m_setup.screen(request, &answer)) {
                StopWaiting(connection);
                return Queue(handle, answer);
            }
            connection.bodyLimit = m_setup.bodyLimitOf ? m_setup.bodyLimitOf(request) : m_setup.bodyLimit;
            connection.longer = m_setup.requestMillisecondsOf ? m_setup.requestMillisecondsOf(request) : 0;
            // A large body on a busy machine may pause longer than a
            // command's silence limit: it has the silence of its own deadline's tenth.
            if (connection.longer > m_setup.requestMilliseconds)
                MHD_set_connection_option(handle, MHD_CONNECTION_OPTION_TIMEOUT,
                                          std::max(m_setup.idleSeconds, connection.longer / 10000));
            return MHD_YES;
        }
        if (*uploadSize != 0) {
            if (connection.bodyTooLong || request.body.size() + *uploadSize > connection.bodyLimit) {
                // Past the limit: what was kept is let go and the rest read
                // and dropped, so that the refusal reaches the client whole.
                if (!connection.bodyTooLong)
                    std::string().swap(request.body);
                connection.bodyTooLong = true;
            } else {
                request.body.append(upload, *uploadSize);
            }
            *uploadSize = 0;
            return MHD_YES;
        }
        StopWaiting(connection);
        HttpAnswer answer;
        if (connection.bodyTooLong) {
            answer.status = 413;
            answer.body = "the request body is larger than " + std::to_string(connection.bodyLimit) + " bytes\n";
        } else {
            answer.status = 404;
            answer.body = "no such page\n";
            if (m_setup.handle)
                m_setup.handle(request, &answer);
        }
        return Queue(handle, answer);
    }

    // Sends the caller's answer with the setup's headers, and closes the
    // connection after it.
    MHD_Result Queue(MHD_Connection* handle, const HttpAnswer& answer) const
    {
        MHD_Response* response = MHD_create_response_from_buffer(
            answer.body.size(), const_cast<char*>(answer.body.data()), MHD_RESPMEM_MUST_COPY);
        if (response == nullptr)
            return MHD_NO;
        for (const auto& header : m_setup.defaultHeaders)
            MHD_add_response_header(response, header.first.c_str(), header.second.c_str());
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.type.c_str());
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
        MHD_Result queued = MHD_queue_response(handle, static_cast<unsigned>(answer.status), response);
        MHD_destroy_response(response);
        return queued;
    }

    HttpServiceSetup m_setup;
    MHD_Daemon* m_daemon = nullptr;
    std::thread m_loop;
    std::atomic<bool> m_stopping{false};
    int m_wake = -1;     // an eventfd that Stop writes to wake the loop
    int m_listener = -1; // the listening socket
    int m_heads = -1;    // an epoll set of the listening socket and the heads looked at here
    static constexpr std::uint64_t kListenerKey = UINT64_MAX; // the listening socket's mark in m_heads
    static constexpr int kListenPauseMs = 100;                // the rest when no connection can be taken
    bool m_listenPaused = false;
    Clock::time_point m_listenResumes;
    // The loop's own, and the library's callbacks' (they run on the loop):
    std::map<std::uint64_t, std::unique_ptr<OpenConnection>> m_open; // by arrival
    std::map<std::uint64_t, OpenConnection*> m_waiting;              // those whose request is not whole, oldest first
    std::map<MHD_socket, OpenConnection*> m_handing;                 // handed to the library, not yet opened by it
    std::size_t m_closing = 0;                                       // of m_open, those shut down here
    std::uint64_t m_nextArrival = 0;
    std::vector<char> m_peek = std::vector<char>(kHeadLimit + 1); // what a head has, looked at
};

} // namespace

// A new server with the caller's functions; null when setup is null.
extern "C" __attribute__((visibility("default"))) HttpService* PaneHttpServiceCreate(const HttpServiceSetup* setup)
{
    if (setup == nullptr)
        return nullptr;
    return new MicroHttpdService(*setup);
}
