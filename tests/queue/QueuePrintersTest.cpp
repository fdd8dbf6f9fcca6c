// The dialog's printer menu on the tests' own cupsd: the server's queues
// listed, the printer changed to another queue (its PPD, installed options
// and bundle, the choices carried over), a queue that changes or goes while
// the page is open, and the bundle picked or made for a printer.
#include <gtest/gtest.h>

#include "../host/HostTestSupport.h"
#include "ServingHost.h"
#include "TestCupsd.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

const std::string kLP7200 = ExamplePPD("VelqoLP7200.ppd");
const std::string kLP9600 = ExamplePPD("VelqoLP9600.ppd");
// A printer the built bundle does not serve.
const std::string kUnservedPPD = std::string(PANE_FIXTURES_DIR) + "/host/bundle-maker.ppd";

// The queue of a printers list named name, or null.
nlohmann::json ListedQueue(const nlohmann::json& queues, const std::string& name)
{
    for (const nlohmann::json& queue : queues)
        if (queue.value("name", "") == name)
            return queue;
    return nullptr;
}

// The choice of the row of key in a report or state, or "" without such a row.
std::string RowChoice(const nlohmann::json& report, const std::string& key)
{
    return RowOf(report, key).value("choice", "");
}

// Points XDG_CACHE_HOME at a folder of the test's own for as long as it lives.
class CacheFolder
{
  public:
    CacheFolder()
    {
        setenv("XDG_CACHE_HOME", folder_.Path().c_str(), 1);
    }
    ~CacheFolder()
    {
        unsetenv("XDG_CACHE_HOME");
    }
    std::string Bundles() const
    {
        return folder_.Path() + "/pde-host/bundles";
    }

  private:
    TempDir folder_;
};

class QueuePrinters : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(cupsd_.Start(&error)) << error;
    }

    void AddQueue(const std::string& name, const std::string& ppd,
                  const std::vector<std::pair<std::string, std::string>>& installed = {})
    {
        std::string error;
        ASSERT_TRUE(cupsd_.AddQueue(name, ppd, installed, &error)) << error;
    }

    // pde-host on the server with the given words.
    HostRun Host(std::vector<std::string> words)
    {
        std::vector<std::string> args = {"--server", cupsd_.Server()};
        args.insert(args.end(), words.begin(), words.end());
        return RunHost(args);
    }

    TestCupsd cupsd_;
};

// "printers" lists every queue with its make and model, state and the
// default marked; with --server alone the dialog starts on the default queue.
TEST_F(QueuePrinters, ListsTheServersQueuesAndStartsOnTheDefault)
{
    AddQueue("Office7200", kLP7200);
    AddQueue("Paris9600", kLP9600);
    std::string error;
    ASSERT_TRUE(cupsd_.SetDefaultQueue("Paris9600", &error)) << error;
    ASSERT_TRUE(cupsd_.RejectJobs("Office7200", &error)) << error;

    HostRun run = Host({"--json", "printers"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    nlohmann::json step = StepOf(run.json, "printers");
    ASSERT_TRUE(step.value("ok", false)) << step.dump();
    nlohmann::json queues = step["queues"];
    ASSERT_EQ(queues.size(), 2u) << queues.dump();
    EXPECT_EQ(queues[0]["name"], "Office7200"); // in name order
    EXPECT_EQ(queues[0]["makeAndModel"], "Velqo LP-7200 PS");
    EXPECT_EQ(queues[0]["acceptingJobs"], false);
    EXPECT_EQ(queues[0]["isDefault"], false);
    EXPECT_EQ(queues[1]["makeAndModel"], "Velqo LP-9600 PS");
    EXPECT_EQ(queues[1]["state"], "idle");
    EXPECT_EQ(queues[1]["isDefault"], true);
    EXPECT_EQ(step["current"], "Paris9600");
    EXPECT_EQ(run.json["printer"]["queue"], "Paris9600");
    EXPECT_EQ(run.json["model"], "Velqo LP-9600 PS");
    EXPECT_EQ(run.json["printers"]["queues"], queues);

    // The text names the one shown.
    HostRun text = Host({"printers"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find("* Paris9600  Velqo LP-9600 PS  idle  (default)"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("  Office7200  Velqo LP-7200 PS  idle, not accepting jobs"), std::string::npos) << text.out;
}

// "printer NAME" starts the pane again on the other queue's PPD and installed
// options; the choices that printer has too are carried over, the others
// take its defaults, and nothing is left behind.
TEST_F(QueuePrinters, SwitchingCarriesTheChoicesBothPrintersHave)
{
    AddQueue("Paris9600", kLP9600, {{"VQDuplexUnit", "True"}});
    AddQueue("Office7200", kLP7200, {{"VQDuplexUnit", "True"}});
    HostRun run = Host({"--printer", "Paris9600", "--json", "set", "MediaType", "Glossy", "set", "VQHalftone", "Photo",
                        "set", "Duplex", "DuplexTumble", "set", "Resolution", "1200dpi", "printer", "Office7200"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    nlohmann::json step = StepOf(run.json, "printer");
    ASSERT_TRUE(step.value("ok", false)) << step.dump();
    EXPECT_EQ(step["printer"]["queue"], "Office7200");
    EXPECT_EQ(step["printer"]["installed"]["VQDuplexUnit"], "True");
    EXPECT_EQ(step["bundle"]["made"], false);
    nlohmann::json resolution = {{"key", "Resolution"}, {"before", "1200dpi"}, {"after", "600dpi"}};
    EXPECT_NE(std::find(step["changed"].begin(), step["changed"].end(), resolution), step["changed"].end())
        << step["changed"].dump();
    EXPECT_EQ(run.json["printer"]["queue"], "Office7200");
    EXPECT_EQ(run.json["model"], "Velqo LP-7200 PS");
    EXPECT_NE(run.json["ppd"].get<std::string>().find("/printers/Office7200.ppd"), std::string::npos);
    EXPECT_EQ(RowChoice(run.json, "MediaType"), "Glossy");
    EXPECT_EQ(RowChoice(run.json, "VQHalftone"), "Photo");
    EXPECT_EQ(RowChoice(run.json, "Duplex"), "DuplexTumble"); // the queue's duplex unit keeps it free
    EXPECT_EQ(RowChoice(run.json, "Resolution"), "600dpi");   // the LP-7200 has no 1200 dpi
    EXPECT_TRUE(RowOf(run.json, "VQStapling").is_null()) << "the LP-7200 has no stapler";
    EXPECT_EQ(run.json["liveObjects"], run.json["liveObjectsAtStart"]);
    EXPECT_EQ(run.json["openCompiledPPDs"], 0);

    // And back again on the compiled path, the first printer's rows as they were left.
    HostRun back = Host({"--printer", "Office7200", "--system", "10.2.9", "--json", "set", "MediaType", "Labels",
                         "printer", "Paris9600", "printer", "Office7200"});
    ASSERT_EQ(back.exitCode, 0) << back.err;
    EXPECT_EQ(RowChoice(back.json, "MediaType"), "Labels");
    EXPECT_EQ(back.json["printer"]["queue"], "Office7200");
    EXPECT_EQ(back.json["liveObjects"], back.json["liveObjectsAtStart"]);
}

// A change of printer the host refuses leaves the dialog on the printer it
// was on, with the reason; so does a server that lists nothing.
TEST_F(QueuePrinters, RefusedChangeLeavesTheDialogAsItWas)
{
    AddQueue("Office7200", kLP7200);
    // The name asked for, and what the refusal says.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a/b", "\"a/b\" is not a queue name"},
        {"Nowhere", "has no queue \"Nowhere\""},
    };
    for (const auto& [name, says] : cases) {
        SCOPED_TRACE(name);
        HostRun run = Host({"--printer", "Office7200", "--json", "set", "MediaType", "Labels", "printer", name});
        EXPECT_EQ(run.exitCode, 3) << run.err;
        std::string message = StepOf(run.json, "printer").value("message", "");
        EXPECT_NE(message.find(says), std::string::npos) << message;
        EXPECT_NE(message.find("the dialog stays on \"Office7200\""), std::string::npos) << message;
        EXPECT_EQ(run.json["printer"]["queue"], "Office7200");
        EXPECT_EQ(RowChoice(run.json, "MediaType"), "Labels");
    }

    std::string error;
    ASSERT_TRUE(cupsd_.RemoveQueue("Office7200", &error)) << error;
    HostRun empty = Host({"printers"});
    EXPECT_EQ(empty.exitCode, 5) << empty.err;
    EXPECT_NE(empty.err.find("has no queue (add one with lpadmin)"), std::string::npos) << empty.err;
}

// A printer that changes while the page is open shows its new state on the
// page's next state read; a queue removed while chosen gives a clear error
// for what needs it, and the dialog stays usable and can change printer.
TEST_F(QueuePrinters, QueueThatChangesOrGoesWhileThePageIsOpen)
{
    AddQueue("Office7200", kLP7200);
    AddQueue("Paris9600", kLP9600);
    ServingHost host({"--server", cupsd_.Server(), "--printer", "Office7200", "serve"});
    ASSERT_GT(host.Port(), 0) << host.Printed();
    nlohmann::json state = host.State();
    ASSERT_TRUE(state.is_object());
    EXPECT_EQ(ListedQueue(state["printers"]["queues"], "Paris9600").value("state", ""), "idle");

    std::string error;
    ASSERT_TRUE(cupsd_.StopQueue("Paris9600", &error)) << error;
    state = host.State();
    EXPECT_EQ(ListedQueue(state["printers"]["queues"], "Paris9600").value("state", ""), "stopped") << state.dump();

    // The chosen queue goes: the menu no longer lists it, a change to it is
    // refused with the server's words, the pane stays and another printer can be chosen.
    ASSERT_TRUE(cupsd_.RemoveQueue("Office7200", &error)) << error;
    nlohmann::json answer = host.Command("printers");
    ASSERT_TRUE(answer.is_object());
    EXPECT_TRUE(ListedQueue(answer["step"]["queues"], "Office7200").is_null());
    answer = host.Command("printer", {"Office7200"});
    ASSERT_TRUE(answer.is_object());
    EXPECT_FALSE(answer["step"]["ok"]);
    std::string message = answer["step"].value("message", "");
    EXPECT_NE(message.find("has no queue \"Office7200\""), std::string::npos) << message;
    EXPECT_NE(message.find("the dialog stays on \"Office7200\""), std::string::npos) << message;
    EXPECT_FALSE(answer["state"]["rows"].empty());
    answer = host.Command("print");
    EXPECT_FALSE(answer["step"]["ok"]);
    EXPECT_EQ(answer["step"].value("jobFailure", ""), "no-queue") << answer["step"].dump();
    answer = host.Command("set", {"MediaType", "Thick"});
    EXPECT_TRUE(answer["step"].value("ok", false)) << answer.dump();
    answer = host.Command("printer", {"Paris9600"});
    ASSERT_TRUE(answer["step"].value("ok", false)) << answer["step"].dump();
    EXPECT_EQ(answer["state"]["printer"]["queue"], "Paris9600");
    EXPECT_EQ(answer["state"]["printer"]["state"], "stopped");
    EXPECT_EQ(RowChoice(answer["state"], "MediaType"), "Thick");
    EXPECT_EQ(host.Stop(), 5); // the Print to the removed queue failed, as a run reports it
}

// A printer no bundle serves gets a bundle made into the cache, said once;
// the next run finds it there and makes none. A bundle folder's bundle that
// serves the printer is taken before either.
TEST_F(QueuePrinters, BundleIsMadeIntoTheCacheOnceAndReused)
{
    CacheFolder cache;
    AddQueue("Maker", kUnservedPPD);
    HostRun first = Host({"--printer", "Maker", "--json"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    std::string made = first.json["madeBundle"].value("path", "");
    EXPECT_EQ(made.rfind(cache.Bundles() + "/", 0), 0u) << made;
    EXPECT_EQ(first.json["madeBundle"]["made"], true);
    EXPECT_EQ(first.json["bundle"], made);
    EXPECT_NE(first.err.find("made one at " + made), std::string::npos) << first.err;
    EXPECT_EQ(first.json["initialize"]["status"], 0);
    struct stat before;
    ASSERT_EQ(stat((made + "/Contents/Info.plist").c_str(), &before), 0);

    HostRun second = Host({"--printer", "Maker", "--json"});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(second.json["madeBundle"]["path"], made);
    EXPECT_EQ(second.json["madeBundle"]["made"], false);
    EXPECT_EQ(second.err.find("made one"), std::string::npos) << second.err;
    struct stat after;
    ASSERT_EQ(stat((made + "/Contents/Info.plist").c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_ino, before.st_ino);

    // From the served example printer to the unserved one within one dialog.
    AddQueue("Office7200", kLP7200);
    HostRun switched = Host({"--printer", "Office7200", "--json", "printer", "Maker"});
    ASSERT_EQ(switched.exitCode, 0) << switched.err;
    EXPECT_EQ(StepOf(switched.json, "printer")["bundle"]["path"], made);
    EXPECT_EQ(switched.json["liveObjects"], switched.json["liveObjectsAtStart"]);

    // A folder of bundles: its bundle for the printer comes first.
    TempDir bundles;
    HostRun maker = RunProgram(PANE_BUNDLE_MAKER_PATH, {"--output", bundles.Path() + "/Maker.plugin", kUnservedPPD});
    ASSERT_EQ(maker.exitCode, 0) << maker.err;
    HostRun picked = Host({"--printer", "Maker", "--bundles", bundles.Path(), "--json"});
    ASSERT_EQ(picked.exitCode, 0) << picked.err;
    EXPECT_EQ(picked.json["bundle"], bundles.Path() + "/Maker.plugin");
    EXPECT_TRUE(picked.json["madeBundle"].is_null());
}

// What the server says of a queue is shown on the terminal as words, its
// control characters written out, never obeyed; a model no property list
// can hold gets no bundle, and the dialog stays where it was.
TEST_F(QueuePrinters, ServerWordsAreShownNotObeyed)
{
    CacheFolder cache;
    TempDir folder;
    std::string ppd = folder.Path() + "/escape.ppd";
    std::string text = ReadTextFile(kUnservedPPD);
    size_t nick = text.find("Velqo Maker Test PS");
    ASSERT_NE(nick, std::string::npos);
    WriteTextFile(ppd, text.replace(nick, 5, "Velqo \x1b[2J"));
    AddQueue("Escape", ppd);
    AddQueue("Office7200", kLP7200);
    std::string error;
    ASSERT_TRUE(cupsd_.SetDefaultQueue("Office7200", &error)) << error;

    HostRun run = Host({"printers", "printer", "Escape"});
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Velqo \\x1b[2J Maker Test PS"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("making a bundle for \"Velqo \\x1b[2J Maker Test PS\" failed"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("the dialog stays on \"Office7200\""), std::string::npos) << run.err;

    // Started on it, the run fails with the same words.
    HostRun started = Host({"--printer", "Escape"});
    EXPECT_EQ(started.exitCode, 1) << started.err;
    EXPECT_EQ(started.err.find('\x1b'), std::string::npos) << started.err;
}

// A bundle given with --bundle that does not serve the printer still fails,
// its message giving the pde-bundle command that makes one; a change of
// printer to such a printer is refused the same way and the pane stays.
TEST_F(QueuePrinters, GivenBundleThatDoesNotServeSaysHowToMakeOne)
{
    AddQueue("Maker", kUnservedPPD);
    AddQueue("Office7200", kLP7200);
    static const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--bundle", PANE_BUNDLE_DIR, "--printer", "Maker"}, "/printers/Maker.ppd"},
        {{"--bundle", PANE_BUNDLE_DIR, "--ppd", kUnservedPPD}, "Printer.plugin "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[2]);
        std::vector<std::string> args = c.args;
        args.push_back("show");
        HostRun run = c.args[2] == "--printer" ? Host(args) : RunHost(args);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find("is not served"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("pde-bundle --output Printer.plugin"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }

    HostRun run = Host({"--bundle", PANE_BUNDLE_DIR, "--printer", "Office7200", "--json", "printer", "Maker"});
    EXPECT_EQ(run.exitCode, 3) << run.err;
    std::string message = StepOf(run.json, "printer").value("message", "");
    EXPECT_NE(message.find("pde-bundle --output Printer.plugin"), std::string::npos) << message;
    EXPECT_NE(message.find("the dialog stays on \"Office7200\""), std::string::npos) << message;
    EXPECT_EQ(run.json["printer"]["queue"], "Office7200");
    EXPECT_FALSE(run.json["rows"].empty());
}

} // namespace
