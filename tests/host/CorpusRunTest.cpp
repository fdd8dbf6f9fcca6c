// pde-corpus: over a folder of PPDs with the real host and bundle maker, and
// with stand-in hosts that crash, hang, report a sanitizer error, leak or
// lose a ticket entry, each of which must be reported while the run goes on.
#include "ChildProcess.h"
#include "HostTestSupport.h"
#include "SanitizerBuild.h"

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

namespace
{

// Runs pde-corpus with args and --json.
HostRun RunCorpus(std::vector<std::string> args)
{
    args.insert(args.begin(), "--json");
    return RunProgram(PANE_CORPUS_PATH, args);
}

// The entry of the PPD whose path ends in name.
nlohmann::json EntryOf(const nlohmann::json& report, const std::string& name)
{
    for (const nlohmann::json& entry : report.value("ppds", nlohmann::json::array())) {
        std::string ppd = entry.value("ppd", "");
        if (ppd.size() >= name.size() && ppd.compare(ppd.size() - name.size(), name.size(), name) == 0)
            return entry;
    }
    return nullptr;
}

// Copies the PPDs into a folder of dir.
std::string PPDFolder(const TempDir& dir, const std::vector<std::string>& ppds)
{
    std::string folder = dir.Path() + "/ppds";
    std::filesystem::create_directories(folder);
    for (const std::string& ppd : ppds)
        std::filesystem::copy_file(ppd, folder + "/" + std::filesystem::path(ppd).filename().string());
    return folder;
}

// Writes an executable shell script.
std::string WriteScript(const TempDir& dir, const std::string& name, const std::string& body)
{
    std::string path = dir.Path() + "/" + name;
    WriteTextFile(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
    return path;
}

} // namespace

// pde-corpus leaves LeakSanitizer nothing of its own, the font libraries of
// the page's text measure included (it lays out each PPD's bundle in its
// process): from the sanitizer build, without the project's suppressions, it
// ends 0 on an example PPD, and so do the hosts it runs.
TEST(CorpusRun, LeavesNoLeakBehind)
{
    if (!kAddressSanitizerBuild)
        GTEST_SKIP() << "only the sanitizer build's programs look for leaks";
    TempDir dir;
    std::string folder = PPDFolder(dir, {ExamplePPD("VelqoLP7200.ppd")});
    const char* given = std::getenv("LSAN_OPTIONS");
    std::string suppressions = given != nullptr ? given : "";
    unsetenv("LSAN_OPTIONS");
    HostRun run = RunProgram(PANE_CORPUS_PATH, {"--script", "short", folder});
    if (given != nullptr)
        setenv("LSAN_OPTIONS", suppressions.c_str(), 1);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find("LeakSanitizer"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("sanitizer reports                           0          0"), std::string::npos) << run.out;
}

TEST(CorpusRun, RunsEveryPPDOnBothPathsAndReportsARefusedOne)
{
    TempDir dir;
    std::string folder = PPDFolder(dir, {ExamplePPD("VelqoLP7200.ppd"), ExamplePPD("VelqoLP9600.ppd"),
                                         HostFixture("bundle-maker.ppd"), HostFixture("bad-order.ppd")});
    static const struct {
        const char* script;
        size_t runs; // host runs per path: the round trip is read back within the script's run
        bool choicesSet;
    } kScripts[] = {{"full", 2, true}, {"short", 1, false}};
    // The corpus's bundles link the built bundle's files: writing theirs must leave these as they are.
    const std::string built = PANE_BUNDLE_DIR;
    const std::vector<std::string> builtFiles = {"/Contents/Info.plist",
                                                 "/Contents/Resources/English.lproj/PrintSetting.nib",
                                                 "/Contents/Resources/Japanese.lproj/Localizable.strings"};
    std::vector<std::string> builtBefore;
    for (const std::string& file : builtFiles)
        builtBefore.push_back(ReadTextFile(built + file));
    for (const auto& script : kScripts) {
        SCOPED_TRACE(script.script);
        HostRun run = RunCorpus({"--jobs", "2", "--script", script.script, folder});
        ASSERT_EQ(0, run.exitCode) << run.err;
        ASSERT_TRUE(run.json.is_object()) << run.out;
        EXPECT_EQ(4, run.json["summary"].value("ppds", 0));
        EXPECT_EQ(0, run.json["summary"].value("withFindings", -1));

        nlohmann::json refused = EntryOf(run.json, "bad-order.ppd");
        EXPECT_NE(std::string::npos, refused.value("refused", "").find("Bad OrderDependency on line 10"))
            << refused.dump();

        static const struct {
            const char* ppd;
            long rows;
        } kCases[] = {
            {"VelqoLP7200.ppd", 8}, {"VelqoLP9600.ppd", 9}, {"bundle-maker.ppd", 6}}; // Collate: the Collated box
        for (const auto& testCase : kCases) {
            SCOPED_TRACE(testCase.ppd);
            nlohmann::json entry = EntryOf(run.json, testCase.ppd);
            for (const char* path : {"cups", "compiled"}) {
                SCOPED_TRACE(path);
                const nlohmann::json& result = entry[path];
                EXPECT_EQ(0, result.value("initializeStatus", -1));
                EXPECT_EQ(testCase.rows, result.value("rows", 0L));
                EXPECT_EQ(0, result.value("refusedSteps", -1)) << "the script only plays what the pane offers";
                EXPECT_EQ(script.choicesSet, result.value("steps", 0L) > testCase.rows);
                EXPECT_EQ(testCase.rows, result.value("ticketEntries", 0L));
                EXPECT_EQ(0, result.value("ticketLost", -1));
                EXPECT_EQ(0, result.value("ticketChanged", -1));
                EXPECT_EQ(1, result.value("printed", 0)) << "Print went ahead with the rows as Initialize left them";
                EXPECT_EQ(script.runs, result.value("runs", nlohmann::json::array()).size());
            }
        }
        // The maker's fixture reads the same on both paths.
        EXPECT_EQ(nlohmann::json::array(), EntryOf(run.json, "bundle-maker.ppd")["disagreements"]);
    }
    for (size_t f = 0; f < builtFiles.size(); f++)
        EXPECT_EQ(builtBefore[f], ReadTextFile(built + builtFiles[f])) << builtFiles[f];
}

// The corpus forks its runs from one pde-host run server: a run reads as a
// process of its own would, one killed at its time limit leaves the server
// serving, and a host that is no run server is run a process per run.
TEST(CorpusRun, RunsThroughTheHostsRunServerAsProcessesWould)
{
    std::vector<std::string> dialog = {
        "--json", "--bundle", PANE_BUNDLE_DIR, "--ppd", ExamplePPD("VelqoLP7200.ppd"), "--system", "10.2.9", "--"};
    // Enough steps for a report longer than one read of the server's answer.
    for (int step = 0; step < 40; step++)
        dialog.insert(dialog.end(), {"open", "PageSize", "set", "PageSize", step % 2 == 0 ? "A4" : "Letter"});
    dialog.push_back("print");
    std::vector<std::string> argv = {PANE_HOST_PATH};
    argv.insert(argv.end(), dialog.begin(), dialog.end());
    ChildResult alone = RunChild(argv, 60);
    ASSERT_TRUE(alone.started) << alone.error;
    nlohmann::json expected = nlohmann::json::parse(alone.out, nullptr, false);
    ASSERT_TRUE(expected.is_object()) << alone.err;

    ChildRunner host(PANE_HOST_PATH);
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        ChildResult served = host.Run(dialog, 60);
        EXPECT_TRUE(host.Serving());
        ASSERT_TRUE(served.started) << served.error;
        EXPECT_EQ(alone.exitCode, served.exitCode);
        EXPECT_EQ(0, served.signal);
        EXPECT_EQ(alone.err, served.err);
        nlohmann::json report = nlohmann::json::parse(served.out, nullptr, false);
        ASSERT_TRUE(report.is_object()) << served.out.substr(0, 200);
        for (const char* field : {"rows", "steps", "ticket", "alerts", "printed"})
            EXPECT_EQ(expected[field], report[field]) << field;
        ExpectBackToStart(report);
        EXPECT_GT(served.out.size(), 65536u) << "an answer longer than one read";

        // serve runs until it is stopped: the time limit kills the run only.
        ChildResult hung = host.Run({"--bundle", PANE_BUNDLE_DIR, "--ppd", ExamplePPD("VelqoLP7200.ppd"), "serve"}, 1);
        EXPECT_TRUE(hung.timedOut);
        EXPECT_EQ(SIGKILL, hung.signal);
        EXPECT_TRUE(host.Serving());

        // Killed before it printed a byte (on a loaded machine a second can
        // pass so): its answer is whole without output after it.
        ChildResult silent =
            host.Run({"--bundle", PANE_BUNDLE_DIR, "--ppd", ExamplePPD("VelqoLP7200.ppd"), "serve"}, 0.001);
        EXPECT_TRUE(silent.timedOut);
        EXPECT_TRUE(silent.out.empty() && silent.err.empty()) << silent.out << silent.err;
        EXPECT_TRUE(host.Serving());
    }
    ChildResult refused = host.Run({"--system", "9"}, 60);
    EXPECT_EQ(1, refused.exitCode);
    EXPECT_NE(std::string::npos, refused.err.find("--system")) << refused.err;

    TempDir dir;
    std::string script = WriteScript(dir, "host.sh", "echo \"$#:$*\"\n");
    ChildRunner plain(script);
    ChildResult ran = plain.Run({"a", "b c"}, 10);
    EXPECT_FALSE(plain.Serving());
    EXPECT_EQ("2:a b c\n", ran.out);
    EXPECT_EQ(0, ran.exitCode);
}

TEST(CorpusRun, ReportsEachBadEndingAndGoesOn)
{
    TempDir dir;
    std::string folder = PPDFolder(dir, {ExamplePPD("VelqoLP7200.ppd"), HostFixture("bundle-maker.ppd")});
    const std::string report =
        "printf '{\"initialize\":{\"status\":0},\"rows\":[{\"key\":\"PageSize\",\"kind\":\"popup\",\"choice\":\"A4\","
        "\"choices\":[]}],\"ticket\":%s,\"liveObjects\":%s,\"liveObjectsAtStart\":5,\"openCompiledPPDs\":0}'";
    static const struct {
        const char* what;
        const char* body; // after the report's printf format, its two arguments: ticket and live objects
        const char* field;
        const char* expected;
    } kCases[] = {
        {"a crash", "kill -SEGV $$\n", "crash", "signal 11"},
        {"a hang", "exec sleep 30\n", "timedOut", "true"},
        {"a hang with its output closed", "exec >&- 2>&-; exec sleep 30\n", "timedOut", "true"},
        {"no report", "exit 1\n", "crash", "without a report"},
        {"a sanitizer report", "REPORT '{}' 5; echo '==1==ERROR: AddressSanitizer: heap-use-after-free' >&2\n",
         "sanitizer", "heap-use-after-free"},
        {"a leak", "REPORT '{}' 7\n", "leakedObjects", "2"},
        {"a lost ticket entry",
         "case \"$*\" in *--settings*) REPORT '{}' 5;; *) REPORT '{\"PageSize\":\"A4\"}' 5;; esac\n", "ticketLost",
         "1"},
    };
    for (const auto& testCase : kCases) {
        SCOPED_TRACE(testCase.what);
        std::string body = testCase.body;
        for (size_t at = body.find("REPORT"); at != std::string::npos; at = body.find("REPORT"))
            body.replace(at, 6, report);
        std::string host = WriteScript(dir, "host.sh", body);
        HostRun run = RunCorpus({"--host", host, "--timeout", "2", "--jobs", "2", folder});
        EXPECT_EQ(2, run.exitCode) << run.err;
        ASSERT_TRUE(run.json.is_object()) << run.out;
        // Both PPDs were run: one bad ending does not stop the others.
        EXPECT_EQ(2, run.json["summary"].value("withFindings", 0));
        nlohmann::json entry = EntryOf(run.json, "VelqoLP7200.ppd");
        std::string field = testCase.field;
        nlohmann::json got = field == "ticketLost" ? entry["cups"]["ticketLost"] : entry["cups"]["runs"][0][field];
        std::string text = got.is_string() ? got.get<std::string>() : got.dump();
        EXPECT_NE(std::string::npos, text.find(testCase.expected)) << "got " << text;
    }
}

TEST(CorpusRun, TakesTheSameSeededSampleEveryTime)
{
    TempDir dir;
    std::string folder = PPDFolder(dir, {ExamplePPD("VelqoLP7200.ppd"), ExamplePPD("VelqoLP9600.ppd"),
                                         ExamplePPD("VelqoLP3100J.ppd"), HostFixture("bundle-maker.ppd")});
    std::string host = WriteScript(dir, "host.sh", "exit 1\n");
    auto sampled = [&](const std::string& seed) {
        HostRun run = RunCorpus({"--host", host, "--sample", "2", "--seed", seed, folder});
        std::vector<std::string> ppds;
        for (const nlohmann::json& entry : run.json.value("ppds", nlohmann::json::array()))
            ppds.push_back(entry.value("ppd", ""));
        return ppds;
    };
    std::vector<std::string> first = sampled("7");
    EXPECT_EQ(2u, first.size());
    EXPECT_EQ(first, sampled("7"));
    std::set<std::vector<std::string>> samples;
    for (const char* seed : {"1", "2", "3", "4", "5", "6"})
        samples.insert(sampled(seed));
    EXPECT_GT(samples.size(), 1u) << "the seed chooses the sample";
}

// --list prints the PPDs a run of the same seed would take, one a line, and runs none.
TEST(CorpusRun, ListsTheSampleItWouldRunAndRunsNothing)
{
    TempDir dir;
    std::string folder = PPDFolder(dir, {ExamplePPD("VelqoLP7200.ppd"), ExamplePPD("VelqoLP9600.ppd"),
                                         ExamplePPD("VelqoLP3100J.ppd"), HostFixture("bundle-maker.ppd")});
    std::string marker = dir.Path() + "/host-ran";
    std::string host = WriteScript(dir, "host.sh", "touch '" + marker + "'\nexit 1\n");
    HostRun listed = RunProgram(PANE_CORPUS_PATH, {"--host", host, "--sample", "2", "--seed", "7", "--list", folder});
    EXPECT_EQ(0, listed.exitCode) << listed.err;
    EXPECT_FALSE(std::filesystem::exists(marker)) << "--list ran pde-host";
    std::vector<std::string> lines;
    std::istringstream text(listed.out);
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    HostRun ran = RunCorpus({"--host", host, "--sample", "2", "--seed", "7", folder});
    std::vector<std::string> taken;
    for (const nlohmann::json& entry : ran.json.value("ppds", nlohmann::json::array()))
        taken.push_back(entry.value("ppd", ""));
    EXPECT_EQ(taken, lines);
}

TEST(CorpusRun, RefusesARunWithNothingToDo)
{
    TempDir dir;
    HostRun run = RunCorpus({dir.Path()});
    EXPECT_EQ(1, run.exitCode);
    EXPECT_NE(std::string::npos, run.err.find("no PPD to run")) << run.err;
}
