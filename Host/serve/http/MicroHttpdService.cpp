// pde-host-http.so: the loopback HTTP server of pde-host serve on Debian's
// libmicrohttpd, event-driven on one thread of its own, so that no client,
// however slow, holds up the answers to the others.  Requests are handed to
// the caller's screen and handle functions (HttpService.h); nothing here
// decides what is answered.  Two limits are kept here because the library
// lacks them: its timeout counts silence only, so a client that sends a byte
// now and then would never meet it (a request must arrive whole within the
// setup's deadline), and its connection limit turns newcomers away, so the
// cap is kept here, closing the oldest connection that still waits for its
// request to make room.
#include "HttpService.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <thread>

namespace
{

using Clock = std::chrono::steady_clock;

// The longest the loop sleeps when nothing is due; a stop wakes it at once.
const int kLongestWaitMs = 1000;
// Connections the library may hold above the cap while those closed to make
// room are still on their way out; beyond it, newcomers wait in the backlog.
const unsigned kLimitHeadroom = 32;

// One open connection: when it came and its request as far as it has arrived.
// A connection carries one request.
struct OpenConnection {
    std::uint64_t arrival = 0; // the order of arrival
    Clock::time_point opened;
    MHD_socket socket = MHD_INVALID_SOCKET;
    bool closing = false;     // shut down here, not yet closed by the library
    bool screened = false;    // the screen has seen the headers
    bool bodyTooLong = false; // more body came than the limit; the rest is dropped
    HttpRequestData request;
};

// Adds one header of the request (a library iterator); always goes on.
MHD_Result AddHeader(void* cls, MHD_ValueKind, const char* key, const char* value)
{
    static_cast<HttpRequestData*>(cls)->headers.emplace_back(key != nullptr ? key : "", value != nullptr ? value : "");
    return MHD_YES;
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
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The library's own polling, without a thread: the loop of Start
        // drives it.  Its default socket options are SO_REUSEADDR only, so a
        // second server cannot share the port.
        m_daemon =
            MHD_start_daemon(MHD_USE_EPOLL, 0, nullptr, nullptr, &MicroHttpdService::Answer, this, MHD_OPTION_SOCK_ADDR,
                             reinterpret_cast<sockaddr*>(&address), MHD_OPTION_CONNECTION_TIMEOUT, m_setup.idleSeconds,
                             MHD_OPTION_CONNECTION_LIMIT, m_setup.connectionLimit + kLimitHeadroom,
                             MHD_OPTION_NOTIFY_CONNECTION, &MicroHttpdService::Notify, this, MHD_OPTION_END);
        if (m_daemon == nullptr)
            return -1;
        const MHD_DaemonInfo* bound = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT);
        return bound != nullptr && bound->port != 0 ? bound->port : -1;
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
        if (m_wake < 0)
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
        // The library closes every connection, telling Notify of each.
        if (m_daemon != nullptr)
            MHD_stop_daemon(m_daemon);
        m_daemon = nullptr;
        if (m_wake >= 0)
            close(m_wake);
        m_wake = -1;
        m_waiting.clear();
        m_open.clear();
        m_closing = 0;
    }

  private:
    // Runs the library until Stop: waits for its sockets, the stop or the
    // next deadline, whichever comes first, then lets it work and closes
    // the connections whose request is overdue.
    void Loop(int pollingFd)
    {
        pollfd watched[2] = {{pollingFd, POLLIN, 0}, {m_wake, POLLIN, 0}};
        while (!m_stopping) {
            poll(watched, 2, MillisecondsToWait());
            if (m_stopping)
                break;
            MHD_run(m_daemon);
            CloseOverdue();
        }
    }

    // How long the loop may sleep: until the library's next timeout or the
    // deadline of the oldest waiting request, at most kLongestWaitMs.
    int MillisecondsToWait() const
    {
        long long wait = kLongestWaitMs;
        MHD_UNSIGNED_LONG_LONG libraryWait = 0;
        if (MHD_get_timeout(m_daemon, &libraryWait) == MHD_YES)
            wait = std::min<long long>(wait, static_cast<long long>(libraryWait));
        if (!m_waiting.empty()) {
            auto left =
                std::chrono::ceil<std::chrono::milliseconds>(Deadline(*m_waiting.begin()->second) - Clock::now());
            wait = std::min<long long>(wait, std::max<long long>(0, left.count()));
        }
        return static_cast<int>(wait);
    }

    Clock::time_point Deadline(const OpenConnection& connection) const
    {
        return connection.opened + std::chrono::milliseconds(m_setup.requestMilliseconds);
    }

    // Closes every waiting connection past its deadline, oldest first.
    void CloseOverdue()
    {
        Clock::time_point now = Clock::now();
        while (!m_waiting.empty() && Deadline(*m_waiting.begin()->second) <= now)
            CloseWaiting(*m_waiting.begin()->second);
    }

    // Ends a connection whose request has not arrived whole: its socket shut
    // down, the library sees it end on its next round and closes it.
    void CloseWaiting(OpenConnection& connection)
    {
        shutdown(connection.socket, SHUT_RDWR);
        connection.closing = true;
        m_closing++;
        m_waiting.erase(connection.arrival);
    }

    // Its request is whole or answered: no deadline any more.
    void StopWaiting(OpenConnection& connection)
    {
        m_waiting.erase(connection.arrival);
    }

    // A new connection, entered as waiting; over the cap (those on their way
    // out not counted), the oldest other waiting connection makes room.
    OpenConnection* Opened(MHD_Connection* handle)
    {
        auto connection = std::make_unique<OpenConnection>();
        connection->arrival = m_nextArrival++;
        connection->opened = Clock::now();
        const MHD_ConnectionInfo* socket = MHD_get_connection_info(handle, MHD_CONNECTION_INFO_CONNECTION_FD);
        if (socket != nullptr)
            connection->socket = socket->connect_fd;
        OpenConnection* entered = connection.get();
        m_open.emplace(entered->arrival, std::move(connection));
        m_waiting.emplace(entered->arrival, entered);
        if (m_open.size() - m_closing > m_setup.connectionLimit && m_waiting.size() > 1)
            CloseWaiting(*m_waiting.begin()->second);
        return entered;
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
            MHD_get_connection_values(handle, MHD_HEADER_KIND, &AddHeader, &request);
            HttpAnswer answer;
            if (m_setup.screen && m_setup.screen(request, &answer)) {
                StopWaiting(connection);
                return Queue(handle, answer);
            }
            return MHD_YES;
        }
        if (*uploadSize != 0) {
            if (connection.bodyTooLong || request.body.size() + *uploadSize > m_setup.bodyLimit) {
                connection.bodyTooLong = true;
                request.body.clear();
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
            answer.body = "the request body is larger than " + std::to_string(m_setup.bodyLimit) + " bytes\n";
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
    int m_wake = -1; // an eventfd that Stop writes to wake the loop
    // The loop's own, and the library's callbacks' (they run on the loop):
    std::map<std::uint64_t, std::unique_ptr<OpenConnection>> m_open; // by arrival
    std::map<std::uint64_t, OpenConnection*> m_waiting;              // those whose request is not whole, oldest first
    std::size_t m_closing = 0;                                       // of m_open, those shut down here
    std::uint64_t m_nextArrival = 0;
};

} // namespace

// A new server with the caller's functions; null when setup is null.
extern "C" __attribute__((visibility("default"))) HttpService* PaneHttpServiceCreate(const HttpServiceSetup* setup)
{
    if (setup == nullptr)
        return nullptr;
    return new MicroHttpdService(*setup);
}
