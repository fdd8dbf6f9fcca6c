// The tests' stand-in server: a relay to cupsd that can break off, or a
// server that answers what no CUPS server would.
#include "TestRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>
#include <vector>

static const auto kLifetime = std::chrono::seconds(120); // the relay stops by itself after this
static const size_t kBufferLimit = 256 * 1024;           // a side stops reading while this much waits to go on

// What the relay answers a request it does not pass on: bytes that are not
// an HTTP status line, or an HTTP answer whose body is no IPP message.
static const char kNotHttpAnswer[] = "this is not an HTTP answer\r\n\r\n";
static const char kNotIppAnswer[] = "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: 9\r\n"
                                    "Connection: close\r\n\r\n\x07\x07garbage";
// successful-ok with the operation attributes every IPP answer has, and no other.
static const char kIppOkAnswer[] = "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: 72\r\n"
                                   "Connection: close\r\n\r\n"
                                   "\x02\x00\x00\x00\x00\x00\x00\x01\x01"
                                   "\x47\x00\x12"
                                   "attributes-charset"
                                   "\x00\x05"
                                   "utf-8"
                                   "\x48\x00\x1b"
                                   "attributes-natural-language"
                                   "\x00\x02"
                                   "en"
                                   "\x03";
// The head of a file that never ends, without a length or with one far too large.
static const char kEndlessHead[] =
    "HTTP/1.1 200 OK\r\nContent-Type: application/vnd.cups-ppd\r\nConnection: close\r\n\r\n";
static const char kHugeHead[] =
    "HTTP/1.1 200 OK\r\nContent-Type: application/vnd.cups-ppd\r\nContent-Length: 1073741824\r\n"
    "Connection: close\r\n\r\n";
static const long long kEndlessLimit = 256LL << 20; // an endless body ends here all the same
static const size_t kEndlessChunk = 64 * 1024;

namespace
{

// How far the relay's own answer to a connection has come.
enum class OwnAnswer {
    ReadingHead, // the request's head has not ended yet
    Sending,     // the answer is going out
    Draining     // the answer is out: the rest is read and dropped until the client closes
};

} // namespace

// One accepted connection and, when forwarded, its connection upstream.
struct TestRelay::Link {
    int client = -1;
    int upstream = -1; // -1 when the relay answers itself
    TestRelay::Answer answer = TestRelay::Answer::Forward;
    OwnAnswer stage = OwnAnswer::ReadingHead;
    std::string lastSent;   // the end of what the client sent, for a marker split between reads
    std::string toUpstream; // read from the client, not yet passed on
    std::string toClient;   // read upstream (or the relay's own answer), not yet passed on
    std::string head;       // the request's head, while the relay waits for its end
    long long bodySent = 0; // of an endless answer, the body put out so far
    bool ending = false;    // upstream has ended: the rest goes to the client, then both close
    std::chrono::steady_clock::time_point heldUntil; // nothing goes upstream before

    // Closes both ends.
    void Close()
    {
        if (client >= 0)
            close(client);
        if (upstream >= 0)
            close(upstream);
        client = upstream = -1;
    }
};

namespace
{

// A loopback socket bound to port (0: a free one), listening when listen is
// true; -1 on failure. The port bound goes into *bound.
int BindLoopback(int port, bool listening, int* bound)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || (listening && listen(fd, 16) != 0) ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return -1;
    }
    *bound = ntohs(address.sin_port);
    return fd;
}

// A connection to 127.0.0.1:port, non-blocking once made; -1 on failure.
int ConnectLoopback(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// Reads what fd has into *into; false at its end or on an error.
bool ReadSome(int fd, std::string* into)
{
    char buffer[65536];
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
        into->append(buffer, static_cast<size_t>(got));
        return true;
    }
    return got < 0 && (errno == EAGAIN || errno == EINTR);
}

// Writes what fd takes of *pending; false on an error.
bool WriteSome(int fd, std::string* pending)
{
    ssize_t put = send(fd, pending->data(), pending->size(), MSG_NOSIGNAL);
    if (put > 0) {
        pending->erase(0, static_cast<size_t>(put));
        return true;
    }
    return put < 0 && (errno == EAGAIN || errno == EINTR);
}

} // namespace

TestRelay::~TestRelay()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (listener_ >= 0)
        close(listener_);
}

// Sets the cut (see the header).
void TestRelay::CutAt(const std::string& marker, Answer then)
{
    cutMarker_ = marker;
    afterCut_ = then;
}

// Sets the request the relay answers itself (see the header).
void TestRelay::AnswerAt(const std::string& marker, Answer answer)
{
    answerMarker_ = marker;
    answerAtMarker_ = answer;
}

// Binds the port and starts the thread (see the header).
bool TestRelay::Start(Answer answer, int upstreamPort, std::string* error)
{
    current_ = answer;
    upstreamPort_ = upstreamPort;
    listener_ = BindLoopback(0, answer != Answer::Refuse, &port_);
    if (listener_ < 0) {
        *error = std::string("the relay cannot bind a loopback port: ") + std::strerror(errno);
        return false;
    }
    if (answer != Answer::Refuse)
        thread_ = std::thread(&TestRelay::Run, this);
    return true;
}

// Holds new connections (see the header).
void TestRelay::HoldNewConnections(double seconds)
{
    holdMilliseconds_ = seconds < 0 ? -1 : static_cast<long>(seconds * 1000);
}

std::string TestRelay::Server() const
{
    return "127.0.0.1:" + std::to_string(port_);
}

// The relay's own answer to a request (its head, for an endless one).
static std::string OwnAnswerText(TestRelay::Answer answer)
{
    switch (answer) {
    case TestRelay::Answer::NotHttp:
        return kNotHttpAnswer;
    case TestRelay::Answer::IppOkOnly:
        return std::string(kIppOkAnswer, sizeof kIppOkAnswer - 1);
    case TestRelay::Answer::EndlessFile:
        return kEndlessHead;
    case TestRelay::Answer::HugeFile:
        return kHugeHead;
    default:
        return std::string(kNotIppAnswer, sizeof kNotIppAnswer - 1);
    }
}

// Whether an answer's body goes on after its head.
static bool IsEndless(TestRelay::Answer answer)
{
    return answer == TestRelay::Answer::EndlessFile || answer == TestRelay::Answer::HugeFile;
}

// The next piece of an endless body: lines of PPD comments.
static std::string EndlessPiece()
{
    static const char kLine[] = "*% a PPD that never ends\n";
    std::string piece;
    while (piece.size() + sizeof kLine - 1 <= kEndlessChunk)
        piece += kLine;
    return piece;
}

// The request's head has come: the link's own answer starts, or for a
// silent one the rest is read and dropped.
static void StartOwnAnswer(std::string& toClient, OwnAnswer& stage, TestRelay::Answer answer)
{
    if (answer == TestRelay::Answer::Silent) {
        stage = OwnAnswer::Draining;
        return;
    }
    toClient = OwnAnswerText(answer);
    stage = OwnAnswer::Sending;
}

// Moves what the client sent on: upstream, or into the head the relay waits
// for; false once the link is to close.
bool TestRelay::TakeFromClient(Link& link)
{
    std::string got;
    bool open = ReadSome(link.client, &got);
    if (link.answer != Answer::Forward) {
        if (link.stage == OwnAnswer::ReadingHead) {
            link.head += got;
            if (link.head.find("\r\n\r\n") != std::string::npos)
                StartOwnAnswer(link.toClient, link.stage, link.answer);
        }
        return open;
    }
    std::string seen = link.lastSent + got;
    size_t answerAt = answerMarker_.empty() || answeredAtMarker_ ? std::string::npos : seen.find(answerMarker_);
    if (answerAt != std::string::npos) {
        // This request is the relay's to answer: upstream goes, with what it had not yet passed on.
        answeredAtMarker_ = true;
        close(link.upstream);
        link.upstream = -1;
        link.toUpstream.clear();
        link.toClient.clear();
        link.ending = false;
        link.answer = answerAtMarker_;
        link.head = seen.substr(answerAt);
        if (link.head.find("\r\n\r\n") != std::string::npos)
            StartOwnAnswer(link.toClient, link.stage, link.answer);
        return open;
    }
    if (!cutMarker_.empty() && !cut_ && seen.find(cutMarker_) != std::string::npos) {
        // The cut: this connection ends here and later ones get the answer after it.
        cut_ = true;
        current_ = afterCut_;
        if (current_ == Answer::Refuse) {
            close(listener_);
            int bound = 0;
            listener_ = BindLoopback(port_, false, &bound);
        }
        return false;
    }
    link.lastSent = seen.substr(seen.size() - std::min(seen.size(), cutMarker_.size()));
    link.toUpstream += got;
    return open;
}

// Accepts, answers and forwards until stopped or its lifetime is over.
void TestRelay::Run()
{
    std::list<Link> links;
    auto deadline = std::chrono::steady_clock::now() + kLifetime;
    while (!stop_ && std::chrono::steady_clock::now() < deadline) {
        std::vector<pollfd> fds;
        for (Link& link : links) {
            bool reading = link.toUpstream.size() < kBufferLimit;
            short clientWants = static_cast<short>((reading ? POLLIN : 0) | (link.toClient.empty() ? 0 : POLLOUT));
            fds.push_back({link.client, clientWants, 0});
            if (link.upstream >= 0) {
                bool upReading = !link.ending && link.toClient.size() < kBufferLimit;
                bool held = std::chrono::steady_clock::now() < link.heldUntil;
                short upstreamWants =
                    static_cast<short>((upReading ? POLLIN : 0) | (link.toUpstream.empty() || held ? 0 : POLLOUT));
                fds.push_back({link.upstream, upstreamWants, 0});
            }
        }
        bool listening = current_ != Answer::Refuse;
        if (listening)
            fds.push_back({listener_, POLLIN, 0});
        if (poll(fds.data(), fds.size(), 50) <= 0)
            continue;

        size_t next = 0;
        for (auto it = links.begin(); it != links.end();) {
            Link& link = *it;
            short clientEvents = fds[next++].revents;
            short upstreamEvents = link.upstream >= 0 ? fds[next++].revents : 0;
            bool open = true;
            if ((clientEvents & POLLOUT) != 0) {
                size_t before = link.toClient.size();
                open = WriteSome(link.client, &link.toClient);
                if (link.answer != Answer::Forward)
                    answerBytes_ += static_cast<long long>(before - link.toClient.size());
            }
            if (open && (upstreamEvents & POLLOUT) != 0)
                open = WriteSome(link.upstream, &link.toUpstream);
            if (open && (clientEvents & (POLLIN | POLLHUP | POLLERR)) != 0)
                open = TakeFromClient(link);
            if (open && link.upstream >= 0 && (upstreamEvents & (POLLIN | POLLHUP | POLLERR)) != 0)
                link.ending = !ReadSome(link.upstream, &link.toClient);
            if (open && link.stage == OwnAnswer::Sending && link.toClient.empty() && IsEndless(link.answer) &&
                link.bodySent < kEndlessLimit) {
                link.toClient = EndlessPiece();
                link.bodySent += static_cast<long long>(link.toClient.size());
            }
            if (open && link.stage == OwnAnswer::Sending && link.toClient.empty()) {
                shutdown(link.client, SHUT_WR); // the client sees the answer end
                link.stage = OwnAnswer::Draining;
            }
            if (!open || (link.ending && link.toClient.empty())) {
                link.Close();
                it = links.erase(it);
            } else {
                ++it;
            }
        }

        if (listening && current_ != Answer::Refuse && (fds[next].revents & POLLIN) != 0) {
            int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client < 0)
                continue;
            Link link;
            link.client = client;
            link.answer = current_;
            long hold = holdMilliseconds_;
            link.heldUntil = hold < 0   ? std::chrono::steady_clock::time_point::max()
                             : hold > 0 ? std::chrono::steady_clock::now() + std::chrono::milliseconds(hold)
                                        : std::chrono::steady_clock::time_point();
            if (current_ == Answer::Close ||
                (current_ == Answer::Forward && (link.upstream = ConnectLoopback(upstreamPort_)) < 0))
                close(client);
            else
                links.push_back(std::move(link));
        }
    }
    for (Link& link : links)
        link.Close();
}
