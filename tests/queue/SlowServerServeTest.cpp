// pde-host serve on a CUPS server that answers late or never: the relay in
// front of the tests' own cupsd holds every new request for a while or for
// good. The page's files, its state and the stop do not wait for the server;
// the state says what is still to come and gives it once it has come.
#include <gtest/gtest.h>

#include "QueueFixtures.h"
#include "ServingHost.h"
#include "TestCupsd.h"
#include "TestRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <string>
#include <thread>

namespace
{

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A request sent on a connection of its own, its answer read later.
class Request
{
  public:
    // Connects to 127.0.0.1:port and sends text; Sent() is false when it could not.
    Request(int port, const std::string& text) : sent_(Clock::now())
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            send(fd_, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) {
            Close();
        }
    }
    ~Request()
    {
        Close();
    }
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    bool Sent() const
    {
        return fd_ >= 0 || answered_;
    }

    // Reads the whole answer (the server closes after it), waiting at most
    // limitSeconds from now; true when it came. Seconds() is then the time
    // from the sending to its end.
    bool Answer(double limitSeconds)
    {
        Clock::time_point start = Clock::now();
        while (fd_ >= 0 && SecondsSince(start) < limitSeconds) {
            pollfd ready = {fd_, POLLIN, 0};
            int waitMs = std::max(1, static_cast<int>((limitSeconds - SecondsSince(start)) * 1000));
            if (poll(&ready, 1, waitMs) <= 0)
                continue;
            char buffer[65536];
            ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
            if (got > 0) {
                text_.append(buffer, static_cast<size_t>(got));
                continue;
            }
            answered_ = got == 0;
            seconds_ = SecondsSince(sent_);
            Close();
        }
        return answered_;
    }

    double Seconds() const
    {
        return seconds_;
    }
    // The status of the answer, 0 without one.
    int Status() const
    {
        return answered_ && text_.rfind("HTTP/1.1 ", 0) == 0 && text_.size() >= 12 ? std::stoi(text_.substr(9, 3)) : 0;
    }
    // The answer's body as JSON, or null.
    nlohmann::json Json() const
    {
        size_t body = text_.find("\r\n\r\n");
        nlohmann::json parsed = body == std::string::npos
                                    ? nlohmann::json()
                                    : nlohmann::json::parse(text_.substr(body + 4), nullptr, false);
        return parsed.is_discarded() ? nlohmann::json() : parsed;
    }
    const std::string& Text() const
    {
        return text_;
    }

  private:
    void Close()
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

    int fd_ = -1;
    Clock::time_point sent_;
    bool answered_ = false;
    double seconds_ = 0;
    std::string text_;
};

// A GET of a name under the host's token, as a browser on it sends it.
std::string GetText(const ServingHost& host, const std::string& name)
{
    return "GET " + host.Base() + name + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(host.Port()) +
           "\r\nConnection: close\r\n\r\n";
}

// A POST of one command, as the page sends it.
std::string CommandText(const ServingHost& host, const std::string& name, const std::vector<std::string>& args = {})
{
    std::string body = nlohmann::json({{"command", name}, {"args", args}}).dump();
    return "POST " + host.Base() + "command HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(host.Port()) +
           "\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// The live-object line that serve prints as it ends shows nothing left.
void ExpectNothingLeft(const std::string& printed)
{
    static const std::regex kLeakLine(
        "Live objects after teardown: (\\d+) \\(at start (\\d+)\\); open compiled PPDs: 0");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(printed, match, kLeakLine)) << printed;
    EXPECT_EQ(match[1].str(), match[2].str()) << printed;
}

// How long the relay holds each request, in seconds; negative: for good.
const struct {
    const char* name;
    double holdSeconds;
} kSlowServers[] = {{"a server that answers after 8 s", 8}, {"a server that never answers", -1}};

// A page file is answered well within this, as a loopback answer on a loaded
// machine is; a state or a command, which the pane is asked for, within the
// second bound; the stop within the third, which leaves room for the
// sanitizer build's teardown and leak check on a loaded machine (1 to 2.2 s
// measured, with a server that answers or without), and all three stay well
// below the server's delay.
const double kPromptSeconds = 0.5;
const double kAnswerSeconds = 2;
const double kStopSeconds = 5;

class SlowServer : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(cupsd_.Start(&error)) << error;
        ASSERT_TRUE(cupsd_.AddQueue("LP7200", kPrinterPPD, {}, &error)) << error;
    }
    void TearDown() override
    {
        cupsd_.SetJobsHeld(false);
    }

    TestCupsd cupsd_;
};

// While the state's read of the printer list waits for the server, the
// page's files are answered at once, the state itself is answered from what
// is known and says that the list is still to come, and SIGTERM ends the
// host at once (well within kStopSeconds) with the pane taken down as after
// any run.
TEST_F(SlowServer, PageFilesStateAndStopDoNotWaitForThePrinterList)
{
    for (const auto& server : kSlowServers) {
        SCOPED_TRACE(server.name);
        TestRelay relay;
        std::string error;
        ASSERT_TRUE(relay.Start(TestRelay::Answer::Forward, cupsd_.Port(), &error)) << error;
        ServingHost host({"--server", relay.Server(), "--printer", "LP7200", "serve"});
        ASSERT_GT(host.Port(), 0) << host.Printed();
        ASSERT_TRUE(host.State().is_object()); // the list read as serve starts, given
        relay.HoldNewConnections(server.holdSeconds);

        Request state(host.Port(), GetText(host, "state"));
        ASSERT_TRUE(state.Sent());
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the state's read is under way
        for (const char* name : {"app.js", "style.css", ""}) {
            SCOPED_TRACE(std::string("GET /TOKEN/") + name);
            Request file(host.Port(), GetText(host, name));
            ASSERT_TRUE(file.Answer(20)) << "no answer";
            EXPECT_LT(file.Seconds(), kPromptSeconds);
            EXPECT_EQ(file.Status(), 200);
        }
        ASSERT_TRUE(state.Answer(20)) << "no answer to GET state";
        EXPECT_LT(state.Seconds(), kAnswerSeconds);
        nlohmann::json document = state.Json();
        ASSERT_TRUE(document.is_object()) << state.Text().substr(0, 300);
        EXPECT_TRUE(document.value("serverPending", false)) << document.dump().substr(0, 300);
        ASSERT_TRUE(document["printers"].is_object());
        EXPECT_TRUE(document["printers"].value("pending", false)) << document["printers"].dump();
        EXPECT_EQ(document["printers"]["queues"].size(), 1u) << "the list as last read";
        EXPECT_EQ(document["printers"].value("current", ""), "LP7200");
        EXPECT_FALSE(document["rows"].empty()) << "the pane is drawn while the list is to come";

        Clock::time_point signalled = Clock::now();
        ASSERT_TRUE(host.StopWithin(SIGTERM, kStopSeconds)) << "still serving " << kStopSeconds << " s after SIGTERM";
        EXPECT_LT(SecondsSince(signalled), kStopSeconds);
        EXPECT_EQ(host.ExitCode(), 0) << host.Printed();
        EXPECT_NE(host.Printed().find("Stopped serving (SIGTERM)"), std::string::npos) << host.Printed();
        ExpectNothingLeft(host.Printed());
    }
}

// The list the state waited for is given once the server answers: read
// again, the state lists the server's queues as they now are (one added
// meanwhile) and waits for nothing more.
TEST_F(SlowServer, StateGivesThePrinterListOnceTheServerAnswers)
{
    TestRelay relay;
    std::string error;
    ASSERT_TRUE(relay.Start(TestRelay::Answer::Forward, cupsd_.Port(), &error)) << error;
    ServingHost host({"--server", relay.Server(), "--printer", "LP7200", "serve"});
    ASSERT_GT(host.Port(), 0) << host.Printed();
    ASSERT_TRUE(host.State().is_object()); // the list read as serve starts, given
    ASSERT_TRUE(cupsd_.AddQueue("Office", kPrinterPPD, {}, &error)) << error;
    relay.HoldNewConnections(2);
    nlohmann::json state = host.GetOnce("state");
    ASSERT_TRUE(state.is_object());
    EXPECT_TRUE(state["printers"].value("pending", false)) << state["printers"].dump();
    relay.HoldNewConnections(0);
    // Read again as the page does (state/again asks nothing more), within
    // far more than the server's delay.
    Clock::time_point start = Clock::now();
    while (state["printers"].value("pending", true) && SecondsSince(start) < 30) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        state = host.GetOnce("state/again");
    }
    ASSERT_FALSE(state["printers"].value("pending", true)) << state["printers"].dump();
    EXPECT_FALSE(state.value("serverPending", true));
    ASSERT_TRUE(state["printers"]["queues"].is_array()) << state["printers"].dump();
    ASSERT_EQ(state["printers"]["queues"].size(), 2u) << "the new queue, listed" << state["printers"].dump();
    EXPECT_EQ(state["printers"]["queues"][1].value("name", ""), "Office");
    // A state read asks the server again; reading it again does not.
    EXPECT_TRUE(host.GetOnce("state")["printers"].value("pending", false));
    EXPECT_FALSE(host.Get("state")["printers"].value("pending", true));
    EXPECT_EQ(host.Stop(), 0);
}

// A command that waits for the server (Print with --wait on a job that does
// not end, a change of printer on a server that does not answer) is answered
// at once as pending, with the ID to read its answer at: meanwhile the
// page's files and state are answered at once, the state names the command,
// another command is refused as busy, and SIGTERM ends the host at once.
TEST_F(SlowServer, CommandsThatWaitForTheServerDoNotHoldThePage)
{
    static const struct {
        const char* name;
        std::vector<std::string> hostWords;
        std::string command;
        std::vector<std::string> args;
        bool holdServer; // the relay holds the command's requests for good
        bool holdJobs;   // cupsd holds the job, so that --wait waits
    } kCases[] = {
        {"print with --wait", {"--wait"}, "print", {}, false, true},
        {"printer NAME", {}, "printer", {"LP7200"}, true, false},
        {"printers", {}, "printers", {}, true, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TestRelay relay;
        std::string error;
        ASSERT_TRUE(relay.Start(TestRelay::Answer::Forward, cupsd_.Port(), &error)) << error;
        std::vector<std::string> words = {"--server", relay.Server(), "--printer", "LP7200"};
        words.insert(words.end(), c.hostWords.begin(), c.hostWords.end());
        words.push_back("serve");
        ServingHost host(words);
        ASSERT_GT(host.Port(), 0) << host.Printed();
        cupsd_.SetJobsHeld(c.holdJobs);
        if (c.holdServer)
            relay.HoldNewConnections(-1);

        Request command(host.Port(), CommandText(host, c.command, c.args));
        ASSERT_TRUE(command.Answer(20)) << "no answer to the command";
        EXPECT_LT(command.Seconds(), kAnswerSeconds);
        nlohmann::json answer = command.Json();
        ASSERT_TRUE(answer.is_object()) << command.Text().substr(0, 300);
        ASSERT_TRUE(answer["pending"].is_number()) << answer.dump().substr(0, 300);
        long id = answer["pending"].get<long>();
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the command talks to the server

        Request file(host.Port(), GetText(host, "app.js"));
        ASSERT_TRUE(file.Answer(20));
        EXPECT_LT(file.Seconds(), kPromptSeconds);
        Request state(host.Port(), GetText(host, "state"));
        ASSERT_TRUE(state.Answer(20));
        EXPECT_LT(state.Seconds(), kAnswerSeconds);
        nlohmann::json document = state.Json();
        EXPECT_TRUE(document.value("serverPending", false));
        EXPECT_EQ(document["pendingCommand"].value("command", ""), c.command) << document.dump().substr(0, 300);
        EXPECT_FALSE(document["rows"].empty());
        Request played(host.Port(), GetText(host, "command/" + std::to_string(id)));
        ASSERT_TRUE(played.Answer(20));
        EXPECT_EQ(played.Json().value("pending", 0L), id) << played.Text().substr(0, 300);
        Request other(host.Port(), CommandText(host, "summary"));
        ASSERT_TRUE(other.Answer(20));
        EXPECT_LT(other.Seconds(), kPromptSeconds);
        EXPECT_EQ(other.Status(), 409) << other.Text().substr(0, 300);

        Clock::time_point signalled = Clock::now();
        ASSERT_TRUE(host.StopWithin(SIGTERM, kStopSeconds)) << "still serving " << kStopSeconds << " s after SIGTERM";
        EXPECT_LT(SecondsSince(signalled), kStopSeconds);
        EXPECT_NE(host.Printed().find("Stopped serving (SIGTERM)"), std::string::npos) << host.Printed();
        ExpectNothingLeft(host.Printed());
        cupsd_.SetJobsHeld(false);
    }
}

// The job Print sent is answered at once from its last known state while the
// server has not answered its read, marked pending; once the server answers,
// the job is read as it now is.
TEST_F(SlowServer, JobIsAnsweredAtOnceWhileItsReadWaits)
{
    TestRelay relay;
    std::string error;
    ASSERT_TRUE(relay.Start(TestRelay::Answer::Forward, cupsd_.Port(), &error)) << error;
    ServingHost host({"--server", relay.Server(), "--printer", "LP7200", "serve"});
    ASSERT_GT(host.Port(), 0) << host.Printed();
    cupsd_.SetJobsHeld(true);
    nlohmann::json printed = host.Command("print");
    int id = printed["step"]["job"].value("id", 0);
    ASSERT_GT(id, 0) << printed.dump().substr(0, 300);
    relay.HoldNewConnections(2);
    Request job(host.Port(), GetText(host, "job"));
    ASSERT_TRUE(job.Answer(20));
    EXPECT_LT(job.Seconds(), kPromptSeconds);
    nlohmann::json answer = job.Json();
    EXPECT_EQ(answer["job"].value("id", 0), id) << answer.dump();
    EXPECT_TRUE(answer.value("pending", false)) << answer.dump();
    EXPECT_FALSE(answer.contains("followFailure"));
    relay.HoldNewConnections(0);
    answer = host.Get("job"); // read again until the read has come
    EXPECT_FALSE(answer.value("pending", true)) << answer.dump();
    EXPECT_FALSE(answer.contains("followFailure")) << answer.dump();
    EXPECT_EQ(answer["job"].value("state", ""), "processing") << answer.dump();
    EXPECT_EQ(host.Stop(), 0);
}

} // namespace
