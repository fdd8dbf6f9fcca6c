// pde-host serve with clients that hold their connections: idle ones, and
// ones that send their request a byte at a time.  No such client delays the
// answer to another or the stop on SIGINT and SIGTERM, and the server's
// limits (docs/serve.md) close them.  Everything runs on 127.0.0.1 with
// bounded counts, and every server a test starts ends with the test.
#include "HostRunner.h"
#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace
{

using Clock = std::chrono::steady_clock;

// The server's limits, as docs/serve.md gives them.
const double kIdleSeconds = 1;
const double kRequestSeconds = 2;
const int kConnectionCap = 256;

// Milliseconds left of limitSeconds since start, at least 0.
int MillisecondsLeft(Clock::time_point start, double limitSeconds)
{
    return std::max(0, static_cast<int>((limitSeconds - SecondsSince(start)) * 1000));
}

// pde-host serve as a child process: its port and token once it serves, a
// signal, its end and what it printed.  One still running at the end is
// killed.
class ServeProcess
{
  public:
    ServeProcess()
    {
        std::vector<std::string> words = {PANE_HOST_PATH, "serve"};
        std::vector<char*> argv = SpawnArguments(words);
        int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
        if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(outPipe[1]);
        close(errPipe[1]);
        m_out = outPipe[0];
        m_err = errPipe[0];
        // The address line, within a bound that a sanitizer build meets.
        static const std::regex kServing("Serving the print dialog at http://127\\.0\\.0\\.1:(\\d+)/([0-9a-f]+)/");
        Clock::time_point start = Clock::now();
        std::smatch match;
        while (m_pid > 0 && !std::regex_search(m_outText, match, kServing) && SecondsSince(start) < 60 &&
               ReadOutput(100)) {
        }
        if (match.size() == 3) {
            m_port = std::stoi(match[1].str());
            m_token = match[2].str();
        }
    }

    ~ServeProcess()
    {
        if (m_pid > 0 && !m_ended) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        for (int fd : {m_out, m_err})
            if (fd >= 0)
                close(fd);
    }

    ServeProcess(const ServeProcess&) = delete;
    ServeProcess& operator=(const ServeProcess&) = delete;

    int Port() const
    {
        return m_port;
    }
    const std::string& Token() const
    {
        return m_token;
    }
    const std::string& Out() const
    {
        return m_outText;
    }
    const std::string& Err() const
    {
        return m_errText;
    }
    int ExitCode() const
    {
        return m_exitCode;
    }

    void Signal(int signal) const
    {
        if (m_pid > 0 && !m_ended)
            kill(m_pid, signal);
    }

    // Waits at most limitSeconds for the server to end, then reads the rest
    // of its output; true when it ended in time.
    bool WaitForEnd(double limitSeconds)
    {
        Clock::time_point start = Clock::now();
        int status = 0;
        while (m_pid > 0 && !m_ended && SecondsSince(start) < limitSeconds) {
            m_ended = waitpid(m_pid, &status, WNOHANG) == m_pid;
            if (!m_ended)
                ReadOutput(10);
        }
        if (!m_ended)
            return false;
        m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        Clock::time_point drained = Clock::now();
        while (ReadOutput(100) && SecondsSince(drained) < 10) {
        }
        return true;
    }

  private:
    // Reads what the server printed, waiting at most waitMs; false once both
    // of its outputs have ended.
    bool ReadOutput(int waitMs)
    {
        pollfd outputs[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
        if (m_out < 0 && m_err < 0)
            return false;
        if (poll(outputs, 2, waitMs) > 0) {
            ReadOne(outputs[0], &m_out, &m_outText);
            ReadOne(outputs[1], &m_err, &m_errText);
        }
        return m_out >= 0 || m_err >= 0;
    }

    static void ReadOne(const pollfd& ready, int* fd, std::string* text)
    {
        if (*fd < 0 || (ready.revents & (POLLIN | POLLHUP)) == 0)
            return;
        char buffer[4096];
        ssize_t got = read(*fd, buffer, sizeof buffer);
        if (got > 0) {
            text->append(buffer, static_cast<size_t>(got));
            return;
        }
        close(*fd);
        *fd = -1;
    }

    pid_t m_pid = -1;
    int m_out = -1, m_err = -1;
    std::string m_outText, m_errText;
    int m_port = 0;
    std::string m_token;
    bool m_ended = false;
    int m_exitCode = -1;
};

// The count of sockets, at most wanted, that this process may open beside
// what it holds: the soft limit of open files is raised toward the hard one.
int SocketsThatFit(int wanted)
{
    const rlim_t spare = 64;
    rlimit files = {};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0)
        return 0;
    rlim_t needed = static_cast<rlim_t>(wanted) + spare;
    if (files.rlim_cur < needed) {
        files.rlim_cur = std::min(files.rlim_max, needed);
        setrlimit(RLIMIT_NOFILE, &files);
        getrlimit(RLIMIT_NOFILE, &files);
    }
    return files.rlim_cur <= spare ? 0 : static_cast<int>(std::min(needed, files.rlim_cur) - spare);
}

// A socket to 127.0.0.1:port whose connection is started, not waited for;
// -1 when none could be made.
int Connect(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    return fd;
}

// Connections a test holds open, in the order they were opened; closed with it.
struct Connections {
    std::vector<int> fds;

    Connections() = default;
    Connections(const Connections&) = delete;
    Connections& operator=(const Connections&) = delete;
    ~Connections()
    {
        for (int fd : fds)
            close(fd);
    }
    // Opens count more; false when one could not be made.
    bool Open(int port, int count)
    {
        for (int i = 0; i < count; i++) {
            int fd = Connect(port);
            if (fd < 0)
                return false;
            fds.push_back(fd);
        }
        return true;
    }
};

// True once the server has closed fd, waiting at most waitMs.
bool ClosedByServer(int fd, int waitMs)
{
    pollfd ready = {fd, POLLIN | POLLRDHUP, 0};
    if (poll(&ready, 1, waitMs) <= 0)
        return false;
    char byte;
    ssize_t got = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// Every one of fds closed by the server within limitSeconds of start; the
// index of the first still open, or -1.
int FirstStillOpen(const std::vector<int>& fds, Clock::time_point start, double limitSeconds)
{
    for (size_t i = 0; i < fds.size(); i++)
        if (!ClosedByServer(fds[i], MillisecondsLeft(start, limitSeconds)))
            return static_cast<int>(i);
    return -1;
}

// Sends the next byte of a request that never ends on each of the sockets
// every 400 ms, within the idle limit, until the object goes (at most a
// minute).
class Trickle
{
  public:
    explicit Trickle(const std::vector<int>& fds) : m_fds(fds), m_thread([this] { Run(); }) {}
    ~Trickle()
    {
        m_stop = true;
        m_thread.join();
    }
    Trickle(const Trickle&) = delete;
    Trickle& operator=(const Trickle&) = delete;

  private:
    void Run()
    {
        const std::string request = "GET /state HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(4096, 'a');
        Clock::time_point start = Clock::now();
        for (size_t at = 0; !m_stop && SecondsSince(start) < 60; at = (at + 1) % request.size()) {
            for (int fd : m_fds)
                send(fd, &request[at], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            for (int step = 0; step < 20 && !m_stop; step++)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::vector<int> m_fds;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

struct Answer {
    int status = 0; // 0: no whole answer in time
    std::string text;
    double seconds = 0;
};

// One request on a connection of its own, and its whole answer (the server
// closes the connection after it), waiting at most limitSeconds.
Answer Exchange(int port, const std::string& request, double limitSeconds)
{
    Answer answer;
    Clock::time_point start = Clock::now();
    int fd = Connect(port);
    size_t sent = 0;
    bool ended = false;
    while (fd >= 0 && !ended && SecondsSince(start) < limitSeconds) {
        pollfd ready = {fd, static_cast<short>(sent < request.size() ? POLLOUT : POLLIN), 0};
        if (poll(&ready, 1, MillisecondsLeft(start, limitSeconds)) <= 0)
            continue;
        if (sent < request.size()) {
            ssize_t put = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (put <= 0)
                break;
            sent += static_cast<size_t>(put);
            continue;
        }
        char buffer[65536];
        ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got < 0)
            break;
        ended = got == 0;
        answer.text.append(buffer, static_cast<size_t>(std::max<ssize_t>(got, 0)));
    }
    answer.seconds = SecondsSince(start);
    if (fd >= 0)
        close(fd);
    if (ended && answer.text.rfind("HTTP/1.1 ", 0) == 0 && answer.text.size() >= 12)
        answer.status = std::atoi(answer.text.substr(9, 3).c_str());
    return answer;
}

// A GET of a file under the run's token, as a browser on this server sends it.
std::string GetRequest(const ServeProcess& server, const std::string& name)
{
    return "GET /" + server.Token() + "/" + name + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
           "\r\nConnection: close\r\n\r\n";
}

// A POST of one command, with that Content-Type (none when type is null).
std::string CommandRequest(const ServeProcess& server, const char* type, const std::string& body)
{
    std::string request = "POST /" + server.Token() +
                          "/command HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
                          "\r\nConnection: close\r\n";
    if (type != nullptr)
        request += std::string("Content-Type: ") + type + "\r\n";
    return request + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The live-object line that serve prints as it ends shows nothing left.
void ExpectNothingLeft(const std::string& out)
{
    static const std::regex kLeakLine(
        "Live objects after teardown: (\\d+) \\(at start (\\d+)\\); open compiled PPDs: 0");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(out, match, kLeakLine)) << out;
    EXPECT_EQ(match[1].str(), match[2].str()) << out;
}

// Idle connections past the cap and slow senders, each sending a byte of its
// request every 400 ms, delay no answer to the page: each request below is
// answered within a second while they are open.
TEST(HostServe, AnswersWhileIdleAndSlowClientsHoldConnections)
{
    int fit = SocketsThatFit(1200);
    int slowCount = std::min(200, fit / 6), idleCount = std::min(1000, fit - slowCount);
    ASSERT_GT(idleCount, kConnectionCap) << "the test cannot open enough sockets";
    ServeProcess server;
    ASSERT_GT(server.Port(), 0) << server.Err();
    Connections slow, idle;
    ASSERT_TRUE(slow.Open(server.Port(), slowCount));
    Trickle trickle(slow.fds);
    ASSERT_TRUE(idle.Open(server.Port(), idleCount));

    static const struct {
        const char* name;
        const char* what;
    } kRequests[] = {{"state", "\"window\""}, {"", "<html"}, {"app.js", "fetch("}, {"state", "\"steps\""}};
    for (const auto& request : kRequests) {
        SCOPED_TRACE(std::string("GET /TOKEN/") + request.name);
        Answer answer = Exchange(server.Port(), GetRequest(server, request.name), 5);
        EXPECT_LE(answer.seconds, 1.0) << "answered after " << answer.seconds << " s";
        ASSERT_EQ(answer.status, 200) << answer.text.substr(0, 200);
        EXPECT_NE(answer.text.find(request.what), std::string::npos) << answer.text.substr(0, 200);
    }
    server.Signal(SIGTERM);
    ASSERT_TRUE(server.WaitForEnd(10));
    EXPECT_EQ(server.ExitCode(), 0) << server.Err();
}

// An idle connection is closed after the idle limit, and one whose request
// trickles in past the request deadline is closed although it never falls
// silent; the bounds leave a second and more over the limits.
TEST(HostServe, ClosesIdleConnectionsAndOverdueRequests)
{
    ServeProcess server;
    ASSERT_GT(server.Port(), 0) << server.Err();
    Clock::time_point opened = Clock::now();
    Connections idle, slow;
    ASSERT_TRUE(idle.Open(server.Port(), 20));
    ASSERT_TRUE(slow.Open(server.Port(), 20));
    Trickle trickle(slow.fds);
    EXPECT_EQ(FirstStillOpen(idle.fds, opened, kIdleSeconds + 2), -1) << "an idle connection stays open";
    // The slow senders have outlived the idle limit: their bytes keep them
    // (seen when the idle ones closed well before the request deadline).
    if (SecondsSince(opened) < kRequestSeconds - 0.25) {
        EXPECT_FALSE(ClosedByServer(slow.fds.back(), 0)) << "closed as if idle after " << SecondsSince(opened) << " s";
    }
    EXPECT_EQ(FirstStillOpen(slow.fds, opened, kRequestSeconds + 2), -1) << "a request trickles in past its deadline";
    EXPECT_EQ(Exchange(server.Port(), GetRequest(server, "state"), 10).status, 200);
}

// Over the cap, the oldest connections that wait for their request are
// closed first: with 64 slow senders more than the cap, the oldest are closed
// long before any deadline while the newest stay open.
TEST(HostServe, ClosesTheOldestWaitingConnectionsOverTheCap)
{
    const int count = kConnectionCap + 64;
    if (SocketsThatFit(count) < count)
        GTEST_SKIP() << "the test cannot open " << count << " sockets";
    ServeProcess server;
    ASSERT_GT(server.Port(), 0) << server.Err();
    Clock::time_point opened = Clock::now();
    Connections slow;
    ASSERT_TRUE(slow.Open(server.Port(), count));
    Trickle trickle(slow.fds);
    std::vector<int> oldest(slow.fds.begin(), slow.fds.begin() + 32);
    EXPECT_EQ(FirstStillOpen(oldest, opened, kRequestSeconds / 2), -1) << "an oldest connection stays open";
    ASSERT_LT(SecondsSince(opened), kRequestSeconds) << "too slow to tell the cap from the deadline";
    for (int i = count - 128; i < count; i++)
        EXPECT_FALSE(ClosedByServer(slow.fds[static_cast<size_t>(i)], 0)) << "connection " << i << " of " << count;
}

// SIGINT and SIGTERM end serve within two seconds while slow senders keep
// sending and idle connections stay open; the pane comes down as after any run.
TEST(HostServe, StopsOnASignalWhileSlowClientsSend)
{
    static const struct {
        int signal;
        const char* name;
    } kSignals[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}};
    for (const auto& c : kSignals) {
        SCOPED_TRACE(c.name);
        ServeProcess server;
        ASSERT_GT(server.Port(), 0) << server.Err();
        Connections slow, idle;
        ASSERT_TRUE(slow.Open(server.Port(), 100));
        Trickle trickle(slow.fds);
        ASSERT_TRUE(idle.Open(server.Port(), 100));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        server.Signal(c.signal);
        Clock::time_point signalled = Clock::now();
        ASSERT_TRUE(server.WaitForEnd(2)) << "still serving 2 s after " << c.name;
        EXPECT_LE(SecondsSince(signalled), 2.0);
        EXPECT_EQ(server.ExitCode(), 0) << server.Err();
        EXPECT_NE(server.Out().find(std::string("Stopped serving (") + c.name + ")"), std::string::npos)
            << server.Out();
        ExpectNothingLeft(server.Out());
    }
}

// A command is read only from a body sent as application/json: the media
// type in any case, with parameters or without; any other type, one that
// merely starts like it included, is refused before the pane sees it.
TEST(HostServe, ReadsACommandOnlyFromApplicationJson)
{
    static const struct {
        const char* type; // null: no Content-Type
        int status;
    } kCases[] = {
        {"application/json", 200},
        {"application/json; charset=utf-8", 200},
        {"Application/JSON", 200},
        {" application/json ;charset=UTF-8", 200},
        {"application/jsonx", 415},
        {"application/json-seq", 415},
        {"application/json+ld", 415},
        {"application/json, text/plain", 415},
        {"text/json", 415},
        {"xapplication/json", 415},
        {"text/plain", 415},
        {"", 415},
        {nullptr, 415},
    };
    ServeProcess server;
    ASSERT_GT(server.Port(), 0) << server.Err();
    size_t played = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.type != nullptr ? std::string("Content-Type: ") + c.type : std::string("no Content-Type"));
        Answer answer = Exchange(server.Port(), CommandRequest(server, c.type, R"({"command": "summary"})"), 10);
        EXPECT_EQ(answer.status, c.status) << answer.text;
        played += c.status == 200 ? 1 : 0;
    }
    // Only the accepted ones reached the pane.
    Answer state = Exchange(server.Port(), GetRequest(server, "state"), 10);
    ASSERT_EQ(state.status, 200);
    nlohmann::json document = nlohmann::json::parse(state.text.substr(state.text.find("\r\n\r\n") + 4), nullptr, false);
    ASSERT_TRUE(document.is_object()) << state.text.substr(0, 200);
    EXPECT_EQ(document["steps"].size(), played);
}

// The count of status lines in an answer: more than one is a second answer
// (or the first one's head sent twice) on one connection.
size_t StatusLines(const std::string& answer)
{
    size_t count = 0;
    for (size_t at = answer.find("HTTP/1."); at != std::string::npos; at = answer.find("HTTP/1.", at + 1))
        count += at == 0 || answer.compare(at - 2, 2, "\r\n") == 0 ? 1 : 0;
    return count;
}

// A request whose framing the HTTP library gets wrong, a header cut short by
// a NUL byte included, is answered with one 400 before any guard reads its
// headers, and its command is never played; chunked bodies and plain lengths
// still are.
TEST(HostServe, RefusesAMalformedHeadWithOneAnswer)
{
    const std::string body = R"({"command": "summary"})";
    const std::string length = std::to_string(body.size());
    // A chunked body: its size in hex, the bytes, and the last chunk.
    char size[16];
    std::snprintf(size, sizeof size, "%zx", body.size());
    const std::string chunked = std::string(size) + "\r\n" + body + "\r\n0\r\n\r\n";
    ServeProcess server;
    ASSERT_GT(server.Port(), 0) << server.Err();
    const std::string origin = "Origin: http://127.0.0.1:" + std::to_string(server.Port());
    const struct {
        const char* name;
        std::string headers; // after Host and Content-Type, each ending in CR LF
        std::string body;
        int status;
        const char* says; // in a refusal's body
    } kCases[] = {
        {"a length given twice in one header", "Content-Length: " + length + ", " + length + "\r\n", body, 400,
         "Content-Length is not a number of bytes"},
        {"a length with a sign", "Content-Length: +" + length + "\r\n", body, 400,
         "Content-Length is not a number of bytes"},
        {"two length headers", "Content-Length: " + length + "\r\nContent-Length: " + length + "\r\n", body, 400,
         "Content-Length is given more than once"},
        {"an unknown transfer coding", "Transfer-Encoding: gzip\r\n", body, 400,
         "the only Transfer-Encoding taken is chunked"},
        {"a coding before chunked", "Transfer-Encoding: gzip, chunked\r\n", chunked, 400,
         "the only Transfer-Encoding taken is chunked"},
        {"a length beside chunked", "Transfer-Encoding: chunked\r\nContent-Length: " + length + "\r\n", chunked, 400,
         "Content-Length and Transfer-Encoding are both given"},
        {"this server's origin with a NUL byte and more after it",
         origin + std::string("\0.evil.com\r\n", 12) + "Content-Length: " + length + "\r\n", body, 400,
         "a header holds a NUL byte"},
        {"a NUL byte in another header", std::string("X-Note: a\0b\r\n", 13) + "Content-Length: " + length + "\r\n",
         body, 400, "a header holds a NUL byte"},
        {"a folded header line", "X-Note: a\r\n b\r\nContent-Length: " + length + "\r\n", body, 400,
         "a header line is folded onto the next"},
        {"a plain length", "Content-Length: " + length + "\r\n", body, 200, ""},
        {"this server's origin", origin + "\r\nContent-Length: " + length + "\r\n", body, 200, ""},
        {"a chunked body", "Transfer-Encoding: chunked\r\n", chunked, 200, ""},
    };
    size_t played = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string request = "POST /" + server.Token() +
                              "/command HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
                              "\r\nContent-Type: application/json\r\n" + c.headers + "\r\n" + c.body;
        Answer answer = Exchange(server.Port(), request, 10);
        EXPECT_EQ(answer.status, c.status) << answer.text.substr(0, 400);
        EXPECT_EQ(StatusLines(answer.text), 1u) << answer.text.substr(0, 400);
        std::string answerBody = answer.text.substr(std::min(answer.text.size(), answer.text.find("\r\n\r\n") + 4));
        if (c.status == 400) {
            EXPECT_NE(answerBody.find(c.says), std::string::npos) << answerBody;
            EXPECT_NE(answer.text.find("Connection: close\r\n"), std::string::npos) << answer.text;
            EXPECT_NE(answer.text.find("X-Frame-Options: DENY\r\n"), std::string::npos) << answer.text;
        }
        played += c.status == 200 ? 1 : 0;
    }
    // Only the accepted ones reached the pane.
    Answer state = Exchange(server.Port(), GetRequest(server, "state"), 10);
    ASSERT_EQ(state.status, 200);
    nlohmann::json document = nlohmann::json::parse(state.text.substr(state.text.find("\r\n\r\n") + 4), nullptr, false);
    ASSERT_TRUE(document.is_object()) << state.text.substr(0, 200);
    EXPECT_EQ(document["steps"].size(), played);
    server.Signal(SIGTERM);
    ASSERT_TRUE(server.WaitForEnd(10));
    EXPECT_EQ(server.ExitCode(), 0) << server.Err();
}

// True when text holds a byte that a terminal obeys rather than shows: a C0
// control other than the newline, or DEL.
bool HasControlBytes(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\n') || byte == 0x7F;
    });
}

// A refused command is echoed on stderr with its control characters and
// stray bytes written as \xNN, whether it came from the command line, as an
// unknown command, or from the page; UTF-8 text is echoed as it is.
TEST(HostServe, EchoesARefusedCommandWithItsControlCharactersEscaped)
{
    static const struct {
        const char* name;
        std::string word;
        std::string shown;
        bool utf8; // the page can send it (JSON carries UTF-8 only)
    } kCases[] = {
        {"an escape sequence", "\x1b[2J\x1b]0;owned\x07", "\\x1b[2J\\x1b]0;owned\\x07", true},
        {"a carriage return and a newline", "A4\r\npde-host: done", "A4\\x0d\\x0apde-host: done", true},
        {"DEL and a backspace", "A\x7f\x08", "A\\x7f\\x08", true},
        {"a C1 control in UTF-8",
         "\xc2\x9b"
         "31m",
         "\\xc2\\x9b31m", true},
        {"a lone C1 byte",
         "\x9b"
         "31m",
         "\\x9b31m", false},
        {"UTF-8 text", "Größe € 🖨", "Größe € 🖨", true},
    };
    ServeProcess server;
    ASSERT_GT(server.Port(), 0) << server.Err();
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        HostRun choice = RunHost({"set", "PageSize", c.word});
        EXPECT_NE(choice.err.find("pde-host: set PageSize " + c.shown + ": "), std::string::npos) << choice.err;
        EXPECT_FALSE(HasControlBytes(choice.err)) << choice.err;
        HostRun command = RunHost({c.word});
        EXPECT_NE(command.err.find("unknown command \"" + c.shown + "\""), std::string::npos) << command.err;
        EXPECT_FALSE(HasControlBytes(command.err)) << command.err;
        if (c.utf8) {
            std::string body = nlohmann::json{{"command", "set"}, {"args", {"PageSize", c.word}}}.dump();
            Answer answer = Exchange(server.Port(), CommandRequest(server, "application/json", body), 10);
            EXPECT_EQ(answer.status, 200) << answer.text.substr(0, 200);
        }
    }
    server.Signal(SIGTERM);
    ASSERT_TRUE(server.WaitForEnd(10));
    EXPECT_FALSE(HasControlBytes(server.Err())) << server.Err();
    for (const auto& c : kCases) {
        if (c.utf8) {
            EXPECT_NE(server.Err().find("pde-host: set PageSize " + c.shown + ": "), std::string::npos)
                << c.name << ": " << server.Err();
        }
    }
}

} // namespace
