// The job Print sends, seen through on the tests' own cupsd: its id and
// state in the report, waiting with a time limit, cancelling it, a server
// that stops answering while it is followed, and the dialog's own settings
// (copies, collation, pages) sent as IPP job attributes.
#include <gtest/gtest.h>

#include "../host/HostTestSupport.h"
#include "QueueFixtures.h"
#include "ServingHost.h"
#include "TestCupsd.h"
#include "TestRelay.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace
{

// A name that only the host's request for a job's state carries.
const char kJobStateRequest[] = "job-printer-state-message";

class QueueJob : public ::testing::Test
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

    // pde-host --json on the queue at server, with the given words after the printer options.
    HostRun Print(std::vector<std::string> words, const std::string& server = "")
    {
        std::vector<std::string> args = {"--json", "--server", server.empty() ? cupsd_.Server() : server, "--printer",
                                         "LP7200"};
        args.insert(args.end(), words.begin(), words.end());
        return RunHost(args);
    }

    TestCupsd cupsd_;
};

// A job on a stopped queue stays pending: the report gives its id and state
// with the server's reasons; cancel-job cancels it on the server, and a
// second cancel-job is refused because the job has ended.
TEST_F(QueueJob, PendingJobIsCancelledAndReported)
{
    std::string error;
    ASSERT_TRUE(cupsd_.DisableQueue("LP7200", &error)) << error;
    HostRun run = Print({"print", "cancel-job", "cancel-job"});
    EXPECT_EQ(run.exitCode, 3) << run.err; // the second cancel-job was refused
    ASSERT_TRUE(run.json.is_object()) << run.out;
    ExpectBackToStart(run.json);
    nlohmann::json printed = StepOf(run.json, "print");
    int id = printed["job"].value("id", 0);
    ASSERT_GT(id, 0) << printed.dump();
    EXPECT_EQ(printed["job"].value("state", ""), "pending");
    EXPECT_FALSE(printed["job"].value("ended", true));
    EXPECT_TRUE(printed["job"]["stateReasons"].is_array());

    const nlohmann::json& steps = run.json["steps"];
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_TRUE(steps[1].value("ok", false)) << steps[1].dump();
    EXPECT_EQ(steps[1]["job"].value("state", ""), "canceled");
    EXPECT_TRUE(steps[1]["job"].value("ended", false));
    EXPECT_FALSE(steps[2].value("ok", true));
    EXPECT_NE(steps[2].value("message", "").find("has ended (canceled"), std::string::npos) << steps[2].dump();
    EXPECT_EQ(cupsd_.JobAttributes(id)["job-state"], "canceled");
    EXPECT_EQ(cupsd_.JobFileCount(), 0);
}

// cancel-job without a job sent is refused with a reason, on a queue and
// without one.
TEST_F(QueueJob, CancelJobWithoutAJobIsRefused)
{
    for (const auto& args : {std::vector<std::string>{"--server", cupsd_.Server(), "--printer", "LP7200"},
                             std::vector<std::string>{"--ppd", kPrinterPPD}}) {
        std::vector<std::string> words = args;
        words.insert(words.end(), {"--json", "cancel-job"});
        HostRun run = RunHost(words);
        EXPECT_EQ(run.exitCode, 3) << run.err;
        EXPECT_NE(run.err.find("no job has been sent"), std::string::npos) << run.err;
        ExpectBackToStart(run.json);
    }
}

// --wait gives up once --wait-timeout has passed: exit 7, the message says
// the job is left as it is, and it is (still processing on the server).
TEST_F(QueueJob, WaitTimeoutLeavesTheJobAsItIs)
{
    cupsd_.SetJobsHeld(true);
    auto started = std::chrono::steady_clock::now();
    HostRun run = Print({"--wait", "--wait-timeout", "1", "print"});
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(run.exitCode, 7) << run.err;
    EXPECT_NE(run.err.find("after 1 second of waiting; it is left on the server as it is"), std::string::npos)
        << run.err;
    EXPECT_LT(seconds, 15) << "the wait went on past its time";
    ASSERT_TRUE(run.json.is_object()) << run.out;
    ExpectBackToStart(run.json);
    nlohmann::json printed = StepOf(run.json, "print");
    EXPECT_EQ(printed.value("jobFailure", ""), "timed-out");
    int id = printed["job"].value("id", 0);
    ASSERT_GT(id, 0);
    EXPECT_FALSE(printed["job"].value("ended", true));
    EXPECT_EQ(cupsd_.JobAttributes(id)["job-state"], printed["job"].value("state", "?"));
    EXPECT_NE(cupsd_.JobAttributes(id)["job-state"], "canceled");

    // A --wait-timeout alone, or one that is not a number of seconds, is refused.
    HostRun alone = Print({"--wait-timeout", "5", "print"});
    EXPECT_EQ(alone.exitCode, 1);
    EXPECT_NE(alone.err.find("--wait-timeout goes with --wait"), std::string::npos) << alone.err;
    for (const char* bad : {"0", "86401", "1.5", "soon"}) {
        HostRun refused = Print({"--wait", "--wait-timeout", bad, "print"});
        EXPECT_EQ(refused.exitCode, 1) << bad;
        EXPECT_NE(refused.err.find("--wait-timeout: expected seconds from 1 to 86400"), std::string::npos)
            << refused.err;
    }
}

// The server's word on a job it holds reaches the person with its control
// characters escaped, on stderr and in the job's line, and the JSON report
// with them as they are.
TEST_F(QueueJob, ServerWordsAreShownWithControlCharactersEscaped)
{
    cupsd_.SetBackendMessage("Warming up\x1b[2J now");
    cupsd_.SetJobsHeld(true);
    HostRun run = Print({"--wait", "--wait-timeout", "2", "print"});
    EXPECT_EQ(run.exitCode, 7) << run.err;
    EXPECT_NE(run.err.find("Warming up\\x1b[2J now"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << "a control character reached the terminal";
    EXPECT_NE(StepOf(run.json, "print")["job"].value("stateMessage", "").find("Warming up\x1b[2J now"),
              std::string::npos)
        << run.out;

    // The job's line in text, on a queue of its own (the first job holds LP7200).
    std::string error;
    ASSERT_TRUE(cupsd_.AddQueue("Second", kPrinterPPD, {}, &error)) << error;
    HostRun text =
        RunHost({"--server", cupsd_.Server(), "--printer", "Second", "--wait", "--wait-timeout", "2", "print"});
    EXPECT_EQ(text.exitCode, 7) << text.err;
    EXPECT_NE(text.out.find(", processing (Warming up\\x1b[2J now"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find('\x1b'), std::string::npos) << "a control character reached the terminal";
}

// The server stops answering while the job is followed (the relay cuts the
// first request for the job's state and closes every later connection):
// --wait ends with exit 4 and the reason; the served page's GET job says the
// server no longer answers and keeps the job's id.
TEST_F(QueueJob, ServerStoppingWhileTheJobIsFollowedIsReported)
{
    {
        TestRelay relay;
        relay.CutAt(kJobStateRequest, TestRelay::Answer::Close);
        std::string error;
        ASSERT_TRUE(relay.Start(TestRelay::Answer::Forward, cupsd_.Port(), &error)) << error;
        HostRun run = Print({"--wait", "print"}, relay.Server());
        EXPECT_TRUE(relay.HasCut());
        EXPECT_EQ(run.exitCode, 4) << run.err;
        EXPECT_NE(run.err.find("does not answer (asking for job"), std::string::npos) << run.err;
        EXPECT_GT(StepOf(run.json, "print")["job"].value("id", 0), 0);
        ExpectBackToStart(run.json);
    }
    TestRelay relay;
    relay.CutAt(kJobStateRequest, TestRelay::Answer::Close);
    std::string error;
    ASSERT_TRUE(relay.Start(TestRelay::Answer::Forward, cupsd_.Port(), &error)) << error;
    ServingHost host({"--server", relay.Server(), "--printer", "LP7200", "serve"});
    ASSERT_GT(host.Port(), 0) << host.Printed();
    nlohmann::json answer = host.Command("print");
    int id = answer["step"]["job"].value("id", 0);
    ASSERT_GT(id, 0) << answer.dump();
    nlohmann::json followed = host.Get("job");
    ASSERT_TRUE(followed.is_object()) << "no answer to GET job";
    EXPECT_EQ(followed.value("followFailure", ""), "no-server") << followed.dump();
    EXPECT_NE(followed.value("followMessage", "").find("does not answer"), std::string::npos) << followed.dump();
    EXPECT_EQ(followed["job"].value("id", 0), id);
    EXPECT_EQ(host.Stop(), 0);
}

// The served page follows the job: GET job reads it again while it is
// processing, cancel-job cancels it, and GET job then gives its end.
TEST_F(QueueJob, ServedPageFollowsAndCancelsTheJob)
{
    ServingHost host({"--server", cupsd_.Server(), "--printer", "LP7200", "serve"});
    ASSERT_GT(host.Port(), 0) << host.Printed();
    EXPECT_TRUE(host.Get("job").is_null()) << "a job before Print";
    cupsd_.SetJobsHeld(true);
    nlohmann::json answer = host.Command("print");
    int id = answer["step"]["job"].value("id", 0);
    ASSERT_GT(id, 0) << answer.dump();
    nlohmann::json followed;
    for (int i = 0; i < 100; i++) {
        followed = host.Get("job");
        if (followed["job"].value("state", "") == "processing")
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(followed["job"].value("state", ""), "processing") << followed.dump();
    EXPECT_FALSE(followed.contains("followFailure"));
    nlohmann::json cancelled = host.Command("cancel-job");
    EXPECT_TRUE(cancelled["step"].value("ok", false)) << cancelled.dump();
    followed = host.Get("job");
    EXPECT_EQ(followed["job"].value("state", ""), "canceled") << followed.dump();
    EXPECT_TRUE(followed["job"].value("ended", false));
    EXPECT_EQ(cupsd_.JobAttributes(id)["job-state"], "canceled");
    EXPECT_EQ(host.Stop(), 0);
}

// The dialog's copies, collation and pages go with the job as IPP job
// attributes, from the command line and from the dialog's commands; they
// are not PPD choices, so they stay out of the job's options. The PPD's own
// Collate, which the Collated box stands for, goes with the box's choice,
// also when the person set the PPD's option itself.
TEST_F(QueueJob, DialogSettingsGoWithTheJob)
{
    static const struct {
        const char* name;
        std::vector<std::string> words;
        const char* copies;   // "" when not sent
        const char* handling; // multiple-document-handling, "" when not sent
        const char* pages;    // page-ranges, "" when not sent
        const char* collate;  // the PPD's Collate among the job's options
    } cases[] = {
        {"command line",
         {"--copies", "2", "--collate", "no", "--pages", "1,2-3", "print"},
         "2",
         "separate-documents-uncollated-copies",
         "1-1,2-3",
         "False"},
        {"commands",
         {"copies", "3", "collate", "yes", "pages", "2", "print"},
         "3",
         "separate-documents-collated-copies",
         "2-2",
         "True"},
        {"the PPD's own Collate",
         {"copies", "2", "set", "Collate", "False", "print"},
         "2",
         "separate-documents-uncollated-copies",
         "",
         "False"},
        {"defaults", {"print"}, "", "", "", "True"},
        {"back to all pages", {"--pages", "1-2", "pages", "all", "print"}, "", "", "", "True"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> words = {"--file", kTwoPages, "--wait"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        HostRun run = Print(words);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        nlohmann::json job = StepOf(run.json, "print")["job"];
        int id = job.value("id", 0);
        ASSERT_GT(id, 0) << run.out;
        std::map<std::string, std::string> attributes = cupsd_.JobAttributes(id);
        auto sent = [&](const char* name) { return attributes.count(name) > 0 ? attributes[name] : std::string(); };
        EXPECT_EQ(sent("copies"), c.copies);
        EXPECT_EQ(sent("multiple-document-handling"), c.handling);
        EXPECT_EQ(sent("page-ranges"), c.pages);
        EXPECT_EQ(job["options"].value("Collate", ""), c.collate) << job.dump();
        for (const char* key : {"copies", "collate", "pages"})
            EXPECT_FALSE(job["options"].contains(key)) << job.dump();
        EXPECT_EQ(job["settings"].value("copies", 0), c.copies[0] != '\0' ? std::stoi(c.copies) : 1);
        ExpectBackToStart(run.json);
    }
}

// Values a print dialog does not take are refused with a message and send
// nothing: on the command line (exit 1) and as the dialog's commands (exit 3,
// the settings as they were).
TEST_F(QueueJob, BadDialogSettingsAreRefused)
{
    static const struct {
        const char* option;
        const char* value;
        const char* message;
    } cases[] = {
        {"copies", "0", "from 1 to 9999"},
        {"copies", "10000", "from 1 to 9999"},
        {"copies", "2x", "from 1 to 9999"},
        {"collate", "maybe", "expected yes or no"},
        {"pages", "1-0", "\"1-0\" ends before it starts"},
        {"pages", "3-", "\"3-\" has no last page"},
        {"pages", "a-c", "\"a-c\" is not a page"},
        {"pages", "0", "pages count from 1"},
        {"pages", "1-3,2", "\"2\" overlaps or comes before 1-3"},
        {"pages", "4,2", "\"2\" overlaps or comes before 4"},
        {"pages", "1,,2", "an empty range"},
    };
    size_t jobsBefore = cupsd_.AllJobs().size();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.value);
        HostRun flag = Print({std::string("--") + c.option, c.value, "print"});
        EXPECT_EQ(flag.exitCode, 1) << flag.err;
        EXPECT_NE(flag.err.find(std::string("--") + c.option + ": "), std::string::npos) << flag.err;
        EXPECT_NE(flag.err.find(c.message), std::string::npos) << flag.err;

        HostRun command = Print({c.option, c.value});
        EXPECT_EQ(command.exitCode, 3) << command.err;
        EXPECT_NE(command.err.find(c.message), std::string::npos) << command.err;
        ExpectBackToStart(command.json);
    }
    EXPECT_EQ(cupsd_.AllJobs().size(), jobsBefore) << "a refused setting sent a job";
}

} // namespace
