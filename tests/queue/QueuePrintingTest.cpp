// pde-host with its printer taken from a CUPS queue of the tests' own cupsd:
// the job Print sends carries the pane's choices as job attributes and, after
// the PostScript filter, as the PPD's setup code in the job's data.
#include <gtest/gtest.h>

#include "../host/HostTestSupport.h"
#include "QueueFixtures.h"
#include "ServingHost.h"
#include "TestCupsd.h"
#include "TestRelay.h"

#include <cups/ppd.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <regex>
#include <thread>

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

extern char** environ;

namespace
{

// The PPD's setup code for a choice, as the filter writes it into a job:
// the feature line, then the code.
std::string SetupCode(const std::string& key, const std::string& choice)
{
    std::unique_ptr<ppd_file_t, void (*)(ppd_file_t*)> ppd(ppdOpenFile(kPrinterPPD.c_str()), ppdClose);
    if (!ppd)
        return "(cannot open " + kPrinterPPD + ")";
    ppd_choice_t* found = ppdFindChoice(ppdFindOption(ppd.get(), key.c_str()), choice.c_str());
    if (found == nullptr)
        return "(no choice " + key + " " + choice + ")";
    std::string code = found->code != nullptr ? found->code : "";
    while (!code.empty() && (code.back() == '\n' || code.back() == '\r'))
        code.pop_back();
    return "%%BeginFeature: *" + key + " " + choice + "\n" + code;
}

// The step of the first "print" command in a JSON report.
nlohmann::json PrintStep(const nlohmann::json& report)
{
    for (const nlohmann::json& step : report.value("steps", nlohmann::json::array()))
        if (step.value("command", "") == "print")
            return step;
    return nullptr;
}

// Whether the row's choice is offered enabled.
bool ChoiceEnabled(const nlohmann::json& row, const std::string& choice)
{
    return ItemOf(row.value("choices", nlohmann::json::array()), choice).value("enabled", false);
}

class QueuePrinting : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(cupsd_.Start(&error)) << error;
    }

    void AddQueue(const std::string& name, const std::vector<std::pair<std::string, std::string>>& installed,
                  bool backendFails = false)
    {
        std::string error;
        ASSERT_TRUE(cupsd_.AddQueue(name, kPrinterPPD, installed, &error, backendFails)) << error;
    }

    // pde-host on the queue, with the given words after the printer options.
    HostRun Print(const std::string& queue, std::vector<std::string> words)
    {
        std::vector<std::string> args = {"--server", cupsd_.Server(), "--printer", queue};
        args.insert(args.end(), words.begin(), words.end());
        return RunHost(args);
    }

    // Starts pde-host --wait print to queue (its standard error to errPath,
    // or to the test's own when ""; TMPDIR set to tmpDir unless "") and waits
    // up to 20 s for its job to be processing. Returns the host's pid (-1
    // when it did not start); the job's id in *jobID, 0 when no job got
    // to processing.
    pid_t StartWaitingPrint(const std::string& queue, const std::string& errPath, const std::string& tmpDir, int* jobID)
    {
        *jobID = 0;
        std::vector<int> jobsBefore = cupsd_.AllJobs();
        std::vector<std::string> words = {PANE_HOST_PATH, "--server", cupsd_.Server(), "--printer",
                                          queue,          "--wait",   "print"};
        std::vector<char*> argv = SpawnArguments(words);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        if (!errPath.empty())
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0600);
        if (!tmpDir.empty())
            setenv("TMPDIR", tmpDir.c_str(), 1);
        pid_t pid = -1;
        int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        if (!tmpDir.empty())
            unsetenv("TMPDIR");
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            return -1;

        // Waiting has begun once the job is processing.
        std::string state;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (state != "processing" && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::vector<int> jobs = cupsd_.AllJobs();
            if (jobs.size() > jobsBefore.size()) {
                int newest = *std::max_element(jobs.begin(), jobs.end());
                state = cupsd_.JobAttributes(newest)["job-state"];
                *jobID = state == "processing" ? newest : 0;
            }
        }
        return pid;
    }

    TestCupsd cupsd_;
};

// Sends signalNumber to pid after a poll or two of its job and waits up to
// seconds for it to end (then kills it, a failure); its wait status.
int SignalAndReap(pid_t pid, int signalNumber, double seconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // a poll or two of the job
    kill(pid, signalNumber);
    int status = 0;
    for (int round = 0; round < seconds * 20 && waitpid(pid, &status, WNOHANG) != pid; round++)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "the host did not end on the signal";
    }
    return status;
}

// The command of the issue, in text: the job is sent, waited for, and its
// data carries the duplex setup code; its attributes carry every choice.
TEST_F(QueuePrinting, PlainJobCarriesTheChosenChoices)
{
    AddQueue("LP7200", {{"VQDuplexUnit", "True"}});
    TempDir tmp;
    setenv("TMPDIR", tmp.Path().c_str(), 1); // where the host keeps its copy of the queue's PPD
    HostRun run = Print("LP7200", {"--file", kTwoPages, "--wait", "set", "Duplex", "DuplexNoTumble", "set", "InputSlot",
                                   "Manual", "set", "MediaType", "Glossy", "print"});
    unsetenv("TMPDIR");
    ASSERT_EQ(run.exitCode, 0) << run.err << cupsd_.ErrorLogTail();
    std::smatch match;
    ASSERT_TRUE(std::regex_search(run.out, match, std::regex("Job ([0-9]+) sent to LP7200, completed\\."))) << run.out;
    int id = std::stoi(match[1]);
    EXPECT_TRUE(std::filesystem::is_empty(tmp.Path())) << "the copy of the queue's PPD was left behind";

    std::map<std::string, std::string> attributes = cupsd_.JobAttributes(id);
    static const struct {
        const char* key;
        const char* choice;
        bool inData; // the filter writes its setup code into the job's data
    } chosen[] = {
        {"Duplex", "DuplexNoTumble", true}, {"InputSlot", "Manual", true},
        {"MediaType", "Glossy", true},      {"Resolution", "600dpi", true}, // a row left at the PPD's default
        {"PageSize", "Letter", false}, // the filter leaves the page size out of the setup code
    };
    std::string data = cupsd_.JobData(id);
    for (const auto& expected : chosen) {
        SCOPED_TRACE(std::string(expected.key) + " " + expected.choice);
        EXPECT_EQ(attributes[expected.key], expected.choice);
        if (expected.inData) {
            EXPECT_NE(data.find(SetupCode(expected.key, expected.choice)), std::string::npos)
                << "job data lacks the setup code; the feature lines are:\n"
                << std::regex_replace(data, std::regex("^(?!%%BeginFeature).*\n", std::regex::multiline), "");
        }
    }
    EXPECT_EQ(attributes["job-state"], "completed");
    EXPECT_NE(data.find("(second page) show"), std::string::npos) << "the document itself did not arrive";
}

// Without --file the host makes a test page; --json reports the job with the
// options it sent, the queue and what the queue says is installed.
TEST_F(QueuePrinting, TestPageAndJobInTheJsonReport)
{
    AddQueue("LP7200", {});
    HostRun run = Print("LP7200", {"--json", "--wait", "set", "VQTonerSave", "True", "print"});
    ASSERT_EQ(run.exitCode, 0) << run.err << cupsd_.ErrorLogTail();
    ASSERT_TRUE(run.json.is_object()) << run.out;
    const nlohmann::json& printer = run.json["printer"];
    EXPECT_EQ(printer.value("queue", ""), "LP7200");
    EXPECT_EQ(printer.value("makeAndModel", ""), "Velqo LP-7200 PS");
    EXPECT_EQ(run.json.value("model", ""), "Velqo LP-7200 PS");
    ExpectBackToStart(run.json);

    nlohmann::json step = PrintStep(run.json);
    ASSERT_TRUE(step.is_object()) << run.out;
    EXPECT_TRUE(step.value("ok", false)) << step.dump();
    const nlohmann::json& job = step["job"];
    int id = job.value("id", 0);
    ASSERT_GT(id, 0) << step.dump();
    EXPECT_EQ(job.value("state", ""), "completed");
    EXPECT_EQ(job["options"].value("VQTonerSave", ""), "True");
    EXPECT_EQ(job["options"].value("Duplex", ""), "None");
    // Every row's choice, and nothing else, goes with the job.
    EXPECT_EQ(job["options"].size(), run.json["rows"].size()) << job.dump();
    for (const nlohmann::json& row : run.json["rows"])
        EXPECT_EQ(job["options"].value(row.value("key", ""), ""), row.value("choice", "?")) << row.dump();

    std::string data = cupsd_.JobData(id);
    EXPECT_NE(data.find("(Print Settings test page) show"), std::string::npos) << data.substr(0, 2000);
    EXPECT_NE(data.find(SetupCode("VQTonerSave", "True")), std::string::npos);
    // True and False travel as IPP booleans; the filter receives them as such.
    EXPECT_EQ(cupsd_.JobAttributes(id)["VQTonerSave"], "true");
}

// A conflict left at Print: the pane holds printing back and no job reaches
// the server.
TEST_F(QueuePrinting, ConflictHeldBackSendsNoJob)
{
    AddQueue("LP7200", {{"VQDuplexUnit", "True"}});
    HostRun run = Print("LP7200", {"--json", "--file", kTwoPages, "set", "Duplex", "DuplexNoTumble", "set", "MediaType",
                                   "Transparency", "print"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    nlohmann::json step = PrintStep(run.json);
    ASSERT_TRUE(step.is_object()) << run.out;
    EXPECT_FALSE(step.value("printed", true));
    EXPECT_EQ(step["alerts"].size(), 1u);
    EXPECT_FALSE(step.contains("job")) << step.dump();
    EXPECT_TRUE(cupsd_.AllJobs().empty());
    EXPECT_EQ(cupsd_.JobFileCount(), 0);
    ExpectBackToStart(run.json);
}

// The installed options come from the queue's PPD defaults: a queue with the
// optional tray enables Tray 2 and its job carries it; one without disables it.
TEST_F(QueuePrinting, InstalledOptionsComeFromTheQueue)
{
    AddQueue("WithTray", {{"VQOptionalTray", "True"}});
    AddQueue("WithoutTray", {});
    static const struct {
        const char* queue;
        const char* system;    // the compiled-PPD path reads the queue's PPD file later, in Initialize
        const char* installed; // VQOptionalTray as the queue has it
        bool tray2;            // Tray 2 offered and accepted
    } cases[] = {
        {"WithTray", "10.4.8", "True", true},
        {"WithoutTray", "10.4.8", "False", false},
        {"WithTray", "10.2.9", "True", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.queue) + " on " + c.system);
        HostRun run = Print(c.queue, {"--json", "--wait", "--system", c.system, "set", "InputSlot", "Tray2", "print"});
        ASSERT_TRUE(run.json.is_object()) << run.out << run.err;
        EXPECT_EQ(run.json["printer"]["installed"].value("VQOptionalTray", ""), c.installed);
        EXPECT_EQ(ChoiceEnabled(RowOf(run.json, "InputSlot"), "Tray2"), c.tray2);
        EXPECT_EQ(run.exitCode, c.tray2 ? 0 : 3) << run.err; // the set is refused without the tray
        nlohmann::json step = PrintStep(run.json);
        int id = step["job"].value("id", 0);
        ASSERT_GT(id, 0) << step.dump();
        std::string data = cupsd_.JobData(id);
        EXPECT_NE(data.find(SetupCode("VQOptionalTray", c.installed)), std::string::npos);
        EXPECT_EQ(data.find(SetupCode("InputSlot", "Tray2")) != std::string::npos, c.tray2);
        ExpectBackToStart(run.json);
    }
}

// Installing the tray from the dialog is this dialog's change only: the pane
// takes Tray 2, the job carries it, and the queue keeps its own setup.
TEST_F(QueuePrinting, InstallingFromTheDialogLeavesTheQueueAsItIs)
{
    AddQueue("WithoutTray", {});
    HostRun run = Print(
        "WithoutTray", {"--json", "--wait", "install", "VQOptionalTray", "True", "set", "InputSlot", "Tray2", "print"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.json["printer"]["installed"].value("VQOptionalTray", ""), "False");
    EXPECT_EQ(ItemOf(run.json["installable"], "VQOptionalTray")["installed"], "True");
    nlohmann::json step = PrintStep(run.json);
    int id = step["job"].value("id", 0);
    ASSERT_GT(id, 0) << step.dump();
    std::string data = cupsd_.JobData(id);
    EXPECT_NE(data.find(SetupCode("InputSlot", "Tray2")), std::string::npos);
    EXPECT_NE(data.find(SetupCode("VQOptionalTray", "False")), std::string::npos) << "the queue's own setup";
    ExpectBackToStart(run.json);
}

// What the host answers when the queue, the server or the job fails: a clear
// message, its own exit status, nothing left queued or printed, nothing leaked.
TEST_F(QueuePrinting, FailuresHaveTheirOwnExitStatus)
{
    AddQueue("LP7200", {});
    AddQueue("Rejecting", {});
    AddQueue("Broken", {}, true);
    std::string error;
    ASSERT_TRUE(cupsd_.RejectJobs("Rejecting", &error)) << error;
    TempDir tmp;
    // Larger than the test cupsd takes in one request: refused part-way.
    std::string large = tmp.Path() + "/large.ps";
    WriteTextFile(large, ReadTextFile(kTwoPages) + std::string(TestCupsd::kMaxRequestBytes + 4096, '%'));

    static const struct {
        const char* name;
        const char* queue;
        bool large; // send the large document; else the test page
        int exitCode;
        const char* message;
        const char* jobLeft; // the state of the job the server keeps, or "" when it keeps none
    } cases[] = {
        {"missing queue", "Nope", false, 5, "has no queue \"Nope\"", ""},
        {"queue refuses jobs", "Rejecting", false, 6, "refused the job", ""},
        {"document refused part-way", "LP7200", true, 6, "(cancelled)", "canceled"},
        // cupsd holds the job of a queue it stopped; the host stops waiting.
        {"backend fails while waiting", "Broken", false, 6, "on \"Broken\" is", "pending-held"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        size_t jobsBefore = cupsd_.AllJobs().size();
        std::vector<std::string> words = {"--json", "--wait"};
        if (c.large)
            words.insert(words.end(), {"--file", large});
        words.push_back("print");
        HostRun run = Print(c.queue, words);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        ASSERT_TRUE(run.json.is_object()) << run.out;
        ExpectBackToStart(run.json);
        std::vector<int> jobs = cupsd_.AllJobs();
        ASSERT_EQ(jobs.size(), jobsBefore + (c.jobLeft[0] != '\0' ? 1 : 0));
        if (c.jobLeft[0] != '\0') {
            EXPECT_EQ(cupsd_.JobAttributes(*std::max_element(jobs.begin(), jobs.end()))["job-state"], c.jobLeft);
        }
    }
    EXPECT_EQ(cupsd_.JobFileCount(), 0) << "a refused job was printed";
}

// A server that has stopped: the host says so and exits 4 before the pane
// is built.
TEST_F(QueuePrinting, StoppedServerIsReported)
{
    AddQueue("LP7200", {});
    std::string server = cupsd_.Server();
    cupsd_.Stop();
    HostRun run = RunHost({"--json", "--server", server, "--printer", "LP7200", "print"});
    EXPECT_EQ(run.exitCode, 4) << run.err;
    EXPECT_NE(run.err.find("the CUPS server at " + server + " does not answer"), std::string::npos) << run.err;
    ASSERT_TRUE(run.json.is_object()) << run.out;
    EXPECT_FALSE(run.json.contains("rows"));
    ExpectBackToStart(run.json);
}

// The web view's Print goes through the same dialog: the job reaches the
// queue with the page's choices.
TEST_F(QueuePrinting, ServedDialogPrintsToTheQueue)
{
    AddQueue("LP7200", {{"VQDuplexUnit", "True"}});
    ServingHost host({"--server", cupsd_.Server(), "--printer", "LP7200", "--file", kTwoPages, "--wait", "serve", "set",
                      "Duplex", "DuplexTumble"});
    ASSERT_GT(host.Port(), 0) << "pde-host serve did not start: " << host.Printed();
    nlohmann::json answer = host.Command("print");
    ASSERT_TRUE(answer.is_object()) << "no answer to print";
    const nlohmann::json& step = answer["step"];
    EXPECT_TRUE(step.value("ok", false)) << step.dump();
    int id = step["job"].value("id", 0);
    ASSERT_GT(id, 0) << step.dump();
    EXPECT_EQ(step["job"].value("state", ""), "completed");
    EXPECT_NE(cupsd_.JobData(id).find(SetupCode("Duplex", "DuplexTumble")), std::string::npos);
    EXPECT_EQ(host.Stop(), 0);
}

// The server stops answering while the document is sent (the relay in front
// of cupsd cuts the job's connection part-way through it). The host cancels
// the job on a fresh connection, and says it is cancelled only when the
// server answered the Cancel-Job; without an answer the job may be left on
// the server, and is. Either way the server did not answer: exit 4.
TEST_F(QueuePrinting, ServerStoppingMidDocumentIsCancelledOnlyWhenItAnswers)
{
    AddQueue("LP7200", {});
    // The relay cuts at a line well inside the document, which is under the
    // server's request limit.
    static const char kCutLine[] = "%%The server stops answering here\n";
    TempDir tmp;
    std::string document = tmp.Path() + "/document.ps";
    std::string filler(64 * 1024, '%');
    // cupsd may start a job on what came before the cut: held, it cannot end
    // before the cancel comes.
    cupsd_.SetJobsHeld(true);
    WriteTextFile(document, ReadTextFile(kTwoPages) + filler + "\n" + kCutLine + filler + "\n");
    static const struct {
        const char* name;
        TestRelay::Answer then; // what the Cancel-Job's connection meets
        bool cancelled;         // the server answered the cancel
        const char* message;
    } cases[] = {
        {"its port closed", TestRelay::Answer::Refuse, false, "could not be cancelled and may be left on the server"},
        {"it closes every connection", TestRelay::Answer::Close, false,
         "could not be cancelled and may be left on the server"},
        {"it answers what is not IPP", TestRelay::Answer::NotIpp, false,
         "could not be cancelled and may be left on the server"},
        {"it answers the cancel", TestRelay::Answer::Forward, true, "; the job was cancelled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestRelay relay;
        relay.CutAt(kCutLine, c.then);
        std::string error;
        ASSERT_TRUE(relay.Start(TestRelay::Answer::Forward, cupsd_.Port(), &error)) << error;
        HostRun run = RunHost({"--server", relay.Server(), "--printer", "LP7200", "--file", document, "print"});
        EXPECT_TRUE(relay.HasCut()) << "the document never got as far as the cut";
        EXPECT_EQ(run.exitCode, 4) << run.err;
        EXPECT_NE(run.err.find("the CUPS server at " + relay.Server() + " stopped answering while job"),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("Success"), std::string::npos) << run.err;
        std::smatch match;
        ASSERT_TRUE(std::regex_search(run.out, match, std::regex("Job ([0-9]+) (cancelled on|may be left on) LP7200")))
            << run.out;
        EXPECT_EQ(match[2] == "cancelled on", c.cancelled) << run.out;
        EXPECT_EQ(run.out.find("sent to"), std::string::npos)
            << "a job not wholly sent is not reported sent: " << run.out;
        // Without the cancel the job is still there: waiting for the rest of
        // its document, or for its turn, or printing what came of it.
        std::string state = cupsd_.JobAttributes(std::stoi(match[1]))["job-state"];
        if (c.cancelled)
            EXPECT_EQ(state, "canceled");
        else
            EXPECT_TRUE(state == "pending-held" || state == "pending" || state == "processing")
                << "the job is " << state;
    }
    cupsd_.SetJobsHeld(false);
}

// The server stops answering when the host asks for the queue's PPD: exit 4
// with what went wrong, and nothing left in the temporary folder.
TEST_F(QueuePrinting, ServerStoppingAtThePPDIsReported)
{
    AddQueue("LP7200", {});
    TestRelay relay;
    relay.CutAt("GET /printers/LP7200.ppd", TestRelay::Answer::Close);
    std::string error;
    ASSERT_TRUE(relay.Start(TestRelay::Answer::Forward, cupsd_.Port(), &error)) << error;
    TempDir tmp;
    setenv("TMPDIR", tmp.Path().c_str(), 1);
    HostRun run = RunHost({"--server", relay.Server(), "--printer", "LP7200", "print"});
    unsetenv("TMPDIR");
    EXPECT_TRUE(relay.HasCut()) << "the host never asked for the PPD";
    EXPECT_EQ(run.exitCode, 4) << run.err;
    EXPECT_NE(run.err.find("the CUPS server at " + relay.Server() +
                           " did not hand over the PPD of \"LP7200\": the connection was closed"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(std::filesystem::is_empty(tmp.Path())) << "a part of the PPD was left behind";
}

// The server answers the request for the queue's PPD in a way no server
// should: exit 4 with what it did, within the wait the docs give (15
// seconds of silence), and nothing left in the temporary folder.
TEST_F(QueuePrinting, ServerAnsweringThePPDBadlyIsReportedForWhatItDid)
{
    AddQueue("LP7200", {});
    static const struct {
        const char* name;
        TestRelay::Answer answer;
        const char* reason;
    } cases[] = {
        {"says nothing", TestRelay::Answer::Silent, ": no answer came within 15 seconds"},
        {"answers what is not HTTP", TestRelay::Answer::NotHttp, ": the answer was not HTTP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestRelay relay;
        relay.AnswerAt("GET /printers/LP7200.ppd", c.answer);
        std::string error;
        ASSERT_TRUE(relay.Start(TestRelay::Answer::Forward, cupsd_.Port(), &error)) << error;
        TempDir tmp;
        setenv("TMPDIR", tmp.Path().c_str(), 1);
        auto start = std::chrono::steady_clock::now();
        HostRun run = RunHost({"--server", relay.Server(), "--printer", "LP7200", "print"});
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        unsetenv("TMPDIR");
        EXPECT_EQ(run.exitCode, 4) << run.err;
        EXPECT_NE(run.err.find("the CUPS server at " + relay.Server() + " did not hand over the PPD of \"LP7200\"" +
                               c.reason),
                  std::string::npos)
            << run.err;
        // One wait of 15 seconds, not two, with room for a loaded machine.
        EXPECT_LT(seconds, 27.0) << "the host gave up after " << seconds << " s";
        EXPECT_TRUE(std::filesystem::is_empty(tmp.Path())) << "a part of the PPD was left behind";
    }
}

// A PPD that never ends, or one the server says is a gigabyte long, is read
// no further than the cap for PPD files (64 MiB): the host stops there, says
// so (exit 5), and leaves nothing in the temporary folder.
TEST_F(QueuePrinting, PPDOverTheCapIsNotReadPastIt)
{
    AddQueue("LP7200", {});
    const long long cap = 64LL << 20;
    static const struct {
        const char* name;
        TestRelay::Answer answer;
        const char* says;
    } cases[] = {
        {"without a length", TestRelay::Answer::EndlessFile,
         " is larger than the cap for PPD files, 67108864 bytes (64 MiB); the host stopped reading it there"},
        {"with a length over the cap", TestRelay::Answer::HugeFile,
         " has 1073741824 bytes; the cap for PPD files is 67108864 bytes (64 MiB), so the host did not read it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestRelay relay;
        relay.AnswerAt("GET /printers/LP7200.ppd", c.answer);
        std::string error;
        ASSERT_TRUE(relay.Start(TestRelay::Answer::Forward, cupsd_.Port(), &error)) << error;
        TempDir tmp;
        setenv("TMPDIR", tmp.Path().c_str(), 1);
        HostRun run = RunHost({"--server", relay.Server(), "--printer", "LP7200", "print"});
        unsetenv("TMPDIR");
        EXPECT_EQ(run.exitCode, 5) << run.err;
        EXPECT_NE(run.err.find("the PPD of the queue \"LP7200\" on " + relay.Server() + c.says), std::string::npos)
            << run.err;
        // What the relay got out is what the host read, and what the sockets held.
        EXPECT_LT(relay.AnswerBytesSent(), cap + (32LL << 20)) << "the host read on past the cap";
        EXPECT_TRUE(std::filesystem::is_empty(tmp.Path())) << "a part of the PPD was left behind";
    }
}

// A copy of the queue's PPD that the file size limit cuts short gives the
// system's reason (exit 1), and no part of it is left behind.
TEST_F(QueuePrinting, PPDThatCannotBeWrittenGivesTheSystemsReason)
{
    AddQueue("LP7200", {});
    TempDir tmp;
    setenv("TMPDIR", tmp.Path().c_str(), 1);
    HostRun run = RunProgramWithFileSizeLimit(PANE_HOST_PATH,
                                              {"--server", cupsd_.Server(), "--printer", "LP7200", "print"}, 4096);
    unsetenv("TMPDIR");
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("cannot write the PPD of \"LP7200\" into a temporary file: File too large"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(std::filesystem::is_empty(tmp.Path())) << "a part of the PPD was left behind";
}

// A server that answers the job's creation with success but no job ID made
// no job: the host says so (exit 6), not that the job was refused with
// the words of a success.
TEST_F(QueuePrinting, CreatedJobWithoutAnIDIsNoJob)
{
    AddQueue("LP7200", {});
    TestRelay relay;
    relay.AnswerAt("POST /printers/LP7200 HTTP/1.1", TestRelay::Answer::IppOkOnly);
    std::string error;
    ASSERT_TRUE(relay.Start(TestRelay::Answer::Forward, cupsd_.Port(), &error)) << error;
    std::vector<int> jobsBefore = cupsd_.AllJobs();
    HostRun run = RunHost({"--server", relay.Server(), "--printer", "LP7200", "--json", "print"});
    EXPECT_EQ(run.exitCode, 6) << run.err;
    EXPECT_NE(run.err.find("the CUPS server at " + relay.Server() +
                           " accepted no job on \"LP7200\": its answer gave no job ID; nothing was sent"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("successful-ok"), std::string::npos) << run.err;
    EXPECT_EQ(PrintStep(run.json).value("jobFailure", ""), "refused") << run.out;
    EXPECT_EQ(cupsd_.AllJobs(), jobsBefore) << "a job reached the server";
}

// SIGINT or SIGTERM while the host waits for the job it sent from the command
// line: the job is cancelled on the server, the host says so on stderr and
// ends by the signal.
TEST_F(QueuePrinting, StopSignalWhileWaitingCancelsTheJob)
{
    cupsd_.SetJobsHeld(true); // the job stays processing, so the host keeps waiting
    static const int signals[] = {SIGINT, SIGTERM};
    for (int signalNumber : signals) {
        SCOPED_TRACE(strsignal(signalNumber));
        std::string queue = "Stopping" + std::to_string(signalNumber);
        AddQueue(queue, {});
        TempDir tmp;
        std::string errPath = tmp.Path() + "/stderr.txt";
        int jobID = 0;
        pid_t pid = StartWaitingPrint(queue, errPath, "", &jobID);
        ASSERT_GT(pid, 0);
        int status = SignalAndReap(pid, signalNumber, 20);
        ASSERT_NE(jobID, 0) << "the host never got to waiting";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << "status " << status;
        std::string err = ReadTextFile(errPath);
        std::string name = signalNumber == SIGINT ? "SIGINT" : "SIGTERM";
        EXPECT_NE(err.find("pde-host: " + name + ": job " + std::to_string(jobID) + " on \"" + queue +
                           "\" was cancelled on the server"),
                  std::string::npos)
            << err;
        EXPECT_EQ(cupsd_.JobAttributes(jobID)["job-state"], "canceled");
    }
    cupsd_.SetJobsHeld(false);
}

// The host ended by a signal while it waits for its job leaves no copy of
// the queue's PPD in the temporary folder, whichever the signal.
TEST_F(QueuePrinting, SignalWhileWaitingLeavesNoPPDBehind)
{
    cupsd_.SetJobsHeld(true); // the job stays processing, so the host keeps waiting
    static const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGKILL};
    for (int signalNumber : signals) {
        SCOPED_TRACE(strsignal(signalNumber));
        // A queue of its own: the held job of the one before keeps its printer busy.
        std::string queue = "Waiting" + std::to_string(signalNumber);
        AddQueue(queue, {});
        TempDir tmp;
        int jobID = 0;
        pid_t pid = StartWaitingPrint(queue, "", tmp.Path(), &jobID); // TMPDIR: where the host copies the PPD
        ASSERT_GT(pid, 0);
        SignalAndReap(pid, signalNumber, 10);
        EXPECT_NE(jobID, 0) << "the host never got to waiting";
        std::string left;
        for (const auto& entry : std::filesystem::directory_iterator(tmp.Path()))
            left += " " + entry.path().filename().string();
        EXPECT_TRUE(left.empty()) << "left in the temporary folder:" << left;
    }
    cupsd_.SetJobsHeld(false);
}

// A server that closes the connection, answers what is not IPP, or is not
// there: exit 4 with what went wrong, not the text of a stale errno.
TEST(QueueServer, BrokenServerIsReportedForWhatItDid)
{
    static const struct {
        const char* name;
        TestRelay::Answer answer;
        const char* reason;
    } cases[] = {
        {"closes at once", TestRelay::Answer::Close, "(asking for the queue \"LP7200\"): the connection was closed"},
        {"answers what is not HTTP", TestRelay::Answer::NotHttp,
         "(asking for the queue \"LP7200\"): the answer was not HTTP"},
        {"answers HTTP that is not IPP", TestRelay::Answer::NotIpp,
         "(asking for the queue \"LP7200\"): what came back is not an IPP answer"},
        {"port closed", TestRelay::Answer::Refuse, " does not answer: Connection refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestRelay relay;
        std::string error;
        ASSERT_TRUE(relay.Start(c.answer, 0, &error)) << error;
        HostRun run = RunHost({"--json", "--server", relay.Server(), "--printer", "LP7200", "print"});
        EXPECT_EQ(run.exitCode, 4) << run.err;
        EXPECT_NE(run.err.find("the CUPS server at " + relay.Server() + " does not answer"), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        for (const char* stale : {"Success", "No such file or directory", "Host is down"})
            EXPECT_EQ(run.err.find(stale), std::string::npos) << run.err;
        ASSERT_TRUE(run.json.is_object()) << run.out;
        EXPECT_FALSE(run.json.contains("rows"));
    }
}

// Printer options the host refuses before it asks any server.
TEST(QueueOptions, RefusesBadPrinterOptions)
{
    static const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--printer", "a/b", "print"}, "is not a queue name"},
        {{"--printer", "Q", "--server", "127.0.0.1:0", "print"}, "--server: expected"},
        {{"--printer", "Q", "--server", "::1:631", "print"}, "--server: expected"},
        {{"--printer", "Q", "--server", "[::1", "print"}, "--server: expected"},
        {{"--printer", "Q", "--ppd", kPrinterPPD, "print"}, "give one"},
        {{"--server", "127.0.0.1:9", "--ppd", kPrinterPPD, "print"}, "give one"},
        {{"--bundle", PANE_BUNDLE_DIR, "--bundles", PANE_FIXTURES_DIR, "show"}, "give one"},
        {{"--file", kTwoPages, "print"}, "go with --printer"},
        {{"--wait", "print"}, "go with --printer"},
        {{"--printer", "Q", "--server", "127.0.0.1:9", "--file", "/no/such/file.ps", "print"}, "No such file"},
        {{"--printer", "Q", "--server", "127.0.0.1:9", "--file", PANE_FIXTURES_DIR, "print"}, "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        HostRun run = RunHost(c.args);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

} // namespace
