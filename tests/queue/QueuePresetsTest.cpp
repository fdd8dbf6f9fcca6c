// Presets, the user's defaults and the page layout on the tests' own cupsd:
// a preset of the printer's PPD and a person's own applied and printed, the
// user's lpoptions for a queue seen at the start and written back as
// lpoptions reads them, reset, and the layout options in the job the server
// holds.
#include <gtest/gtest.h>

#include "../host/HostTestSupport.h"
#include "QueueFixtures.h"
#include "TestCupsd.h"

#include <cstdlib>
#include <map>

namespace
{

// The example printer's PPD with presets as libcups writes them: choices of
// rows, one of an option the pane shows no row for, words of another
// system's dialog, and a translation.
const char kPresetLines[] = R"(*% Two rows and PageRegion, which has no row
*APPrinterPreset Draft_A4/Draft on A4: "
  *Resolution 300dpi *VQHalftone Fine *PageRegion A4
  com.apple.print.preset.quality low"
*End
*fr.APPrinterPreset Draft_A4/Brouillon A4: ""
*% A choice the printer lacks is left out, the others made
*APPrinterPreset Stale/Stale: "*Resolution 1200dpi *VQTonerSave True"
)";

// An environment variable set for one test and put back after it.
class ScopedEnv
{
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name)
    {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

class QueuePresets : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(cupsd_.Start(&error)) << error;
        ASSERT_TRUE(cupsd_.AddQueue("LP7200", kPrinterPPD, {}, &error)) << error;
        std::string ppd = tmp_.Path() + "/presets.ppd";
        WriteTextFile(ppd, ReadTextFile(kPrinterPPD) + kPresetLines);
        ASSERT_TRUE(cupsd_.AddQueue("Presets", ppd, {}, &error)) << error;
        // The user's files in the test's folder: presets, and lpoptions
        // (a user's ~/.cups, or for root the server root's).
        home_ = std::make_unique<ScopedEnv>("HOME", tmp_.Path());
        config_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", tmp_.Path() + "/config");
        serverRoot_ = std::make_unique<ScopedEnv>("CUPS_SERVERROOT", tmp_.Path());
    }

    // pde-host --json on queue with the given words after the printer options.
    HostRun Dialog(const std::string& queue, std::vector<std::string> words)
    {
        std::vector<std::string> args = {"--json", "--server", cupsd_.Server(), "--printer", queue};
        args.insert(args.end(), words.begin(), words.end());
        return RunHost(args);
    }

    // lpoptions against the test server, as a person runs it.
    std::string Lpoptions(std::vector<std::string> words)
    {
        std::vector<std::string> args = {"-h", cupsd_.Server()};
        args.insert(args.end(), words.begin(), words.end());
        HostRun run = RunProgram("/usr/bin/lpoptions", args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return run.out;
    }

    // The job options cupsd holds for the print step's job.
    std::map<std::string, std::string> JobOf(const HostRun& run, int* id)
    {
        *id = StepOf(run.json, "print")["job"].value("id", 0);
        return *id > 0 ? cupsd_.JobAttributes(*id) : std::map<std::string, std::string>();
    }

    TestCupsd cupsd_;
    TempDir tmp_;
    std::unique_ptr<ScopedEnv> home_, config_, serverRoot_;
};

// The PPD's presets are listed with their texts in the user's language; one
// applied sets its rows as a person would, puts the choice without a row
// into the ticket, and all of them reach the job; a choice the printer
// lacks is named and the rest made.
TEST_F(QueuePresets, PrinterPresetIsListedAppliedAndPrinted)
{
    HostRun listed = Dialog("Presets", {"--language", "fr", "presets"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    nlohmann::json presets = StepOf(listed.json, "presets")["presets"];
    ASSERT_EQ(presets.size(), 2u) << presets.dump();
    EXPECT_EQ(presets[0]["name"], "Draft_A4");
    EXPECT_EQ(presets[0]["text"], "Brouillon A4");
    EXPECT_EQ(presets[0]["source"], "printer");
    EXPECT_EQ(presets[0]["choices"],
              (nlohmann::json{{"Resolution", "300dpi"}, {"VQHalftone", "Fine"}, {"PageRegion", "A4"}}));

    HostRun run = Dialog("Presets", {"--file", kTwoPages, "--wait", "preset", "Stale", "preset", "Draft_A4", "print"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    nlohmann::json stale = StepOf(run.json, "preset");
    ASSERT_EQ(stale["skipped"].size(), 1u) << stale.dump();
    EXPECT_EQ(stale["skipped"][0]["key"], "Resolution");
    EXPECT_EQ(RowOf(run.json, "VQTonerSave").value("choice", ""), "True");
    EXPECT_EQ(RowOf(run.json, "Resolution").value("choice", ""), "300dpi");
    EXPECT_EQ(RowOf(run.json, "VQHalftone").value("choice", ""), "Fine");
    nlohmann::json options = StepOf(run.json, "print")["job"]["options"];
    EXPECT_EQ(options.value("PageRegion", ""), "A4") << options.dump();
    EXPECT_EQ(options.value("Resolution", ""), "300dpi");
    int id = 0;
    std::map<std::string, std::string> job = JobOf(run, &id);
    ASSERT_GT(id, 0) << run.out;
    EXPECT_NE(cupsd_.JobOptions(id).find("PageRegion=A4"), std::string::npos) << cupsd_.JobOptions(id);
    ExpectBackToStart(run.json);

    HostRun refused = Dialog("Presets", {"preset", "Nothing"});
    EXPECT_EQ(refused.exitCode, 3);
    EXPECT_NE(refused.err.find("no preset \"Nothing\""), std::string::npos) << refused.err;
}

// A person's preset is saved for the printer model with the layout, applied
// in a new dialog and printed; it can be deleted, and a name of the
// printer's own presets or a bad name is refused.
TEST_F(QueuePresets, OwnPresetIsSavedAndAppliedInANewDialog)
{
    HostRun saved = Dialog("LP7200", {"set", "Resolution", "300dpi", "number-up", "2", "save-preset", "Two up"});
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    std::string file = ReadTextFile(tmp_.Path() + "/config/pde-host/presets.json");
    EXPECT_NE(file.find("\"Two up\""), std::string::npos) << file;

    HostRun run = Dialog("LP7200", {"--file", kTwoPages, "--wait", "presets", "preset", "Two up", "print"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    nlohmann::json presets = StepOf(run.json, "presets")["presets"];
    ASSERT_EQ(presets.size(), 1u) << presets.dump();
    EXPECT_EQ(presets[0]["source"], "user");
    EXPECT_EQ(RowOf(run.json, "Resolution").value("choice", ""), "300dpi");
    EXPECT_EQ(StepOf(run.json, "preset")["settings"].value("numberUp", 0), 2);
    int id = 0;
    std::map<std::string, std::string> job = JobOf(run, &id);
    ASSERT_GT(id, 0) << run.out;
    EXPECT_EQ(job["number-up"], "2");
    EXPECT_EQ(StepOf(run.json, "print")["job"]["options"].value("Resolution", ""), "300dpi");

    static const struct {
        std::vector<std::string> words;
        const char* message;
    } refusals[] = {
        {{"delete-preset", "Two up", "preset", "Two up"}, "no preset \"Two up\""},
        {{"delete-preset", "Two up"}, "you have no preset \"Two up\""},
        {{"save-preset", ""}, "a preset's name is 1 to 128"},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.message);
        HostRun refused = Dialog("LP7200", c.words);
        EXPECT_EQ(refused.exitCode, 3);
        EXPECT_NE(refused.err.find(c.message), std::string::npos) << refused.err;
    }
    HostRun printers = Dialog("Presets", {"save-preset", "Draft_A4"});
    EXPECT_NE(printers.err.find("one of the printer's presets"), std::string::npos) << printers.err;

    // A presets file that is not one is never written over.
    WriteTextFile(tmp_.Path() + "/config/pde-host/presets.json", "not json");
    HostRun damaged = Dialog("LP7200", {"save-preset", "Again"});
    EXPECT_EQ(damaged.exitCode, 3);
    EXPECT_EQ(ReadTextFile(tmp_.Path() + "/config/pde-host/presets.json"), "not json");
}

// The user's lpoptions for the queue are where the dialog starts, before a
// --settings ticket; save-defaults writes the dialog's choices back so that
// lpoptions reads them; reset goes back to the printer's defaults.
TEST_F(QueuePresets, UserDefaultsAreReadAtStartAndSavedAsLpoptionsSavesThem)
{
    Lpoptions({"-p", "LP7200", "-o", "VQHalftone=Fine", "-o", "Resolution=300dpi", "-o", "number-up=4"});
    HostRun started = Dialog("LP7200", {"show"});
    ASSERT_EQ(started.exitCode, 0) << started.err;
    EXPECT_EQ(RowOf(started.json, "VQHalftone").value("choice", ""), "Fine");
    EXPECT_EQ(RowOf(started.json, "Resolution").value("choice", ""), "300dpi");
    EXPECT_EQ(started.json["printer"]["defaults"].value("number-up", ""), "4") << started.json["printer"].dump();

    // The settings file's Resolution comes after the user's.
    HostRun ticket = Dialog("LP7200", {"--settings", ExamplePPD("VelqoLP7200.settings.plist"), "show"});
    EXPECT_EQ(RowOf(ticket.json, "Resolution").value("choice", ""), "600dpi");
    EXPECT_EQ(RowOf(ticket.json, "VQHalftone").value("choice", ""), "Fine");

    HostRun saved = Dialog("LP7200", {"set", "VQHalftone", "Standard", "set", "MediaType", "Glossy", "number-up", "1",
                                      "orientation", "landscape", "save-defaults"});
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    std::string options = Lpoptions({"-p", "LP7200"});
    EXPECT_NE(options.find("MediaType=Glossy"), std::string::npos) << options;
    EXPECT_NE(options.find("Resolution=300dpi"), std::string::npos) << options;
    EXPECT_NE(options.find("orientation-requested=4"), std::string::npos) << options;
    EXPECT_EQ(options.find("VQHalftone"), std::string::npos) << "the printer's default is not saved: " << options;
    // The user's number-up is gone; the server's own default (1) stays.
    EXPECT_EQ(options.find("number-up=4"), std::string::npos) << options;

    HostRun reset = Dialog("LP7200", {"reset"});
    ASSERT_EQ(reset.exitCode, 0) << reset.err;
    EXPECT_EQ(RowOf(reset.json, "Resolution").value("choice", ""), "600dpi");
    EXPECT_EQ(RowOf(reset.json, "MediaType").value("choice", ""), "Plain");
    EXPECT_EQ(StepOf(reset.json, "reset")["settings"].value("orientation", ""), "portrait");

    HostRun noQueue = RunHost({"--json", "--ppd", kPrinterPPD, "save-defaults"});
    EXPECT_EQ(noQueue.exitCode, 3);
    EXPECT_NE(noQueue.err.find("--printer QUEUE"), std::string::npos) << noQueue.err;
}

// The page layout goes to the server as the job options CUPS takes, and is
// in the job's settings; values it does not take are refused.
TEST_F(QueuePresets, LayoutReachesTheJobOnTheServer)
{
    HostRun run = Dialog("LP7200", {"--file", kTwoPages, "--wait", "number-up", "2", "orientation", "landscape",
                                    "page-set", "odd", "reverse", "yes", "fit", "yes", "print"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    int id = 0;
    std::map<std::string, std::string> job = JobOf(run, &id);
    ASSERT_GT(id, 0) << run.out;
    EXPECT_EQ(job["number-up"], "2");
    EXPECT_EQ(job["orientation-requested"], "landscape");
    EXPECT_EQ(job["page-set"], "odd");
    EXPECT_EQ(job["outputorder"], "reverse");
    EXPECT_EQ(job["fit-to-page"], "true");
    nlohmann::json settings = StepOf(run.json, "print")["job"]["settings"];
    EXPECT_EQ(settings, (nlohmann::json{{"copies", 1},
                                        {"collate", true},
                                        {"pages", "all"},
                                        {"numberUp", 2},
                                        {"orientation", "landscape"},
                                        {"pageSet", "odd"},
                                        {"reverse", true},
                                        {"fit", true}}));

    HostRun plain = Dialog("LP7200", {"--file", kTwoPages, "--wait", "print"});
    std::map<std::string, std::string> plainJob = JobOf(plain, &id);
    for (const char* name : {"number-up", "orientation-requested", "page-set", "outputorder", "fit-to-page"})
        EXPECT_EQ(plainJob.count(name), 0u) << name << " sent by default";

    static const struct {
        const char* command;
        const char* value;
        const char* message;
    } refusals[] = {
        {"number-up", "3", "expected 1, 2, 4, 6, 9 or 16"},
        {"orientation", "sideways", "expected portrait, landscape, reverse-landscape or reverse-portrait"},
        {"page-set", "some", "expected all, odd or even"},
        {"reverse", "maybe", "expected yes or no"},
        {"fit", "1", "expected yes or no"},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.command);
        HostRun refused = Dialog("LP7200", {c.command, c.value});
        EXPECT_EQ(refused.exitCode, 3);
        EXPECT_NE(refused.err.find(c.message), std::string::npos) << refused.err;
    }
}

} // namespace
