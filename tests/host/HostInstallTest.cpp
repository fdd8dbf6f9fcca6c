// pde-host changing the printer's installed options from the dialog
// ("install"): the pane set up again on a new session with the choices still
// free, the others falling back, bad arguments refused with nothing changed;
// and the alert naming where a side without a row is changed, on both paths.
#include "HostTestSupport.h"

namespace
{

// The steps of a run whose every command went through.
const nlohmann::json& Steps(const HostRun& run)
{
    return run.json["steps"];
}

// The installed choice of key in the report's "installable", or "".
std::string InstalledOf(const nlohmann::json& report, const std::string& key)
{
    return ItemOf(report.value("installable", nlohmann::json::array()), key).value("installed", "");
}

// The LP-7200's optional tray: installing it frees Tray2 and keeps every
// choice made before; taking it out moves Tray2 back to the default, and the
// step says which row changed.
TEST(HostInstall, SetsThePaneUpAgainWithTheChoicesStillFree)
{
    for (const char* system : kSystems) {
        SCOPED_TRACE(system);
        HostRun run =
            RunHost({"--system", system,    "--json",         "set",   "PageSize", "A4",        "set", "Collate",
                     "False",    "install", "VQOptionalTray", "True",  "open",     "InputSlot", "set", "InputSlot",
                     "Tray2",    "install", "VQOptionalTray", "False", "print"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const nlohmann::json& steps = Steps(run);
        ASSERT_EQ(steps.size(), 7u) << run.json.dump(1);
        for (const nlohmann::json& step : steps)
            EXPECT_TRUE(step["ok"].get<bool>()) << step.dump();

        const nlohmann::json& installed = steps[2];
        EXPECT_EQ(installed["installed"], nlohmann::json({{"VQOptionalTray", "True"}, {"VQDuplexUnit", "False"}}));
        EXPECT_TRUE(installed["changed"].empty()) << installed.dump();
        EXPECT_TRUE(ItemOf(steps[3]["items"], "Tray2")["enabled"].get<bool>()) << steps[3].dump();
        EXPECT_EQ(steps[4]["choice"], "Tray2");

        const nlohmann::json& removed = steps[5];
        EXPECT_EQ(removed["changed"],
                  nlohmann::json::parse(R"([{"key":"InputSlot","before":"Tray2","after":"Auto"}])"));
        EXPECT_TRUE(removed["conflicts"].empty());
        EXPECT_TRUE(steps[6]["printed"].get<bool>());

        // The end: the choices made before both changes, the tray out again.
        EXPECT_EQ(RowOf(run.json, "PageSize")["choice"], "A4");
        EXPECT_EQ(RowOf(run.json, "Collate")["choice"], "False");
        EXPECT_EQ(RowOf(run.json, "InputSlot")["choice"], "Auto");
        EXPECT_FALSE(ItemOf(RowOf(run.json, "InputSlot")["choices"], "Tray2")["enabled"].get<bool>());
        EXPECT_EQ(InstalledOf(run.json, "VQOptionalTray"), "False");
        // The old pane's sync into the ticket is what carried the choices.
        EXPECT_EQ(run.json["ticket"]["InputSlot"], "Tray2");
        EXPECT_EQ(run.json["ticket"]["PageSize"], "A4");
        ExpectBackToStart(run.json);
    }
}

// --installed gives the starting choices; installing what is installed
// already leaves the pane as it is.
TEST(HostInstall, StartsFromTheInstalledOptionsGiven)
{
    HostRun run = RunHost({"--json", "--installed", "VQDuplexUnit=True", "set", "Duplex", "DuplexTumble", "install",
                           "VQDuplexUnit", "True"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const nlohmann::json& installable = run.json["installable"];
    ASSERT_EQ(installable.size(), 2u) << installable.dump();
    EXPECT_EQ(installable[0]["key"], "VQOptionalTray");
    EXPECT_EQ(installable[0]["text"], "Optional Lower Tray");
    EXPECT_EQ(installable[0]["installed"], "False");
    EXPECT_EQ(installable[0]["choices"],
              nlohmann::json::parse(R"([{"key":"True","text":"Installed"},{"key":"False","text":"Not Installed"}])"));
    EXPECT_EQ(InstalledOf(run.json, "VQDuplexUnit"), "True");
    EXPECT_TRUE(Steps(run)[1]["changed"].empty());
    EXPECT_EQ(RowOf(run.json, "Duplex")["choice"], "DuplexTumble");
}

// The new pane opens on its first tab; the tab the person had is selected
// again, and its rows show.
TEST(HostInstall, KeepsTheTabSelected)
{
    HostRun run = RunHost({"--json", "tab", "2", "install", "VQDuplexUnit", "True"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.json["tabs"]["selected"], 2);
    EXPECT_TRUE(RowOf(run.json, "Duplex")["visible"].get<bool>());
    EXPECT_FALSE(RowOf(run.json, "PageSize")["visible"].get<bool>());
}

// A key that is no installable option (unknown, or an option of the PPD
// outside the group) and a choice the option lacks are refused with what
// exists; the run's end is that of the same run without them.
TEST(HostInstall, RefusesBadArgumentsAndChangesNothing)
{
    static const struct {
        const char* key;
        const char* choice;
        const char* message;
    } cases[] = {
        {"VQNoSuch", "True",
         "the printer has no installable option \"VQNoSuch\" (installable options: VQOptionalTray, VQDuplexUnit)"},
        {"PageSize", "A4",
         "the printer has no installable option \"PageSize\" (installable options: VQOptionalTray, VQDuplexUnit)"},
        {"VQOptionalTray", "Maybe", "VQOptionalTray has no choice \"Maybe\" (choices: True, False)"},
    };
    for (const char* system : kSystems) {
        SCOPED_TRACE(system);
        HostRun plain = RunHost({"--system", system, "--json", "set", "PageSize", "A4", "summary"});
        ASSERT_EQ(plain.exitCode, 0) << plain.err;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.key);
            HostRun run =
                RunHost({"--system", system, "--json", "set", "PageSize", "A4", "install", c.key, c.choice, "summary"});
            EXPECT_EQ(run.exitCode, 3) << run.err;
            const nlohmann::json& refused = Steps(run)[1];
            EXPECT_FALSE(refused["ok"].get<bool>());
            EXPECT_EQ(refused["message"], c.message);
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
            for (const char* field : {"rows", "installable", "ticket", "summary"})
                EXPECT_EQ(run.json[field], plain.json[field]) << field;
            ExpectBackToStart(run.json);
        }
    }
    HostRun missing = RunHost({"install", "VQOptionalTray"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("command \"install\" needs 2 arguments"), std::string::npos) << missing.err;
}

// installable-options.ppd in a bundle of OutputBin and VQStaple only: the
// alert names a side without a row with where it is changed, and a pair of
// rows exactly as before.
class HostInstallAlert : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        folder_ = new TempDir();
        bundle_ = folder_->Path() + "/Setup.plugin";
        HostRun made = RunProgram(PANE_BUNDLE_MAKER_PATH, {"--output", bundle_, "--keys", "OutputBin,VQStaple",
                                                           HostFixture("installable-options.ppd")});
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }
    static void TearDownTestSuite()
    {
        delete folder_;
        folder_ = nullptr;
    }

    // Runs the host on the fixture's bundle with args, then Print.
    static HostRun RunWithBundle(const char* system, std::vector<std::string> args)
    {
        std::vector<std::string> all = {"--bundle", bundle_, "--ppd", HostFixture("installable-options.ppd"),
                                        "--system", system,  "--json"};
        all.insert(all.end(), args.begin(), args.end());
        all.push_back("print");
        return RunHost(all);
    }

    static TempDir* folder_;
    static std::string bundle_;
};

TempDir* HostInstallAlert::folder_ = nullptr;
std::string HostInstallAlert::bundle_;

TEST_F(HostInstallAlert, NamesWhereASideWithoutARowIsChanged)
{
    static const std::string kLead = "Change one of these settings before printing:\n";
    static const struct {
        const char* name;
        const char* system;
        std::vector<std::string> args;
        const char* pair; // the alert's lines after the lead
    } cases[] = {
        {"an installed option",
         "10.4.8",
         {"install", "VQFinisher", "Stacker", "set", "OutputBin", "Upper"},
         "  Output Bin: Upper Bin\n  Finisher (Installable Options): Stacker Unit"},
        {"an option the bundle leaves out",
         "10.4.8",
         {"set", "VQStaple", "Corner"},
         "  Staple: Corner\n  Seal Pages (not in this dialog): On"},
        {"the page setup's paper, CUPS path",
         "10.4.8",
         {"--paper", "Letter", "set", "OutputBin", "Upper"},
         "  Page Size (Page Setup): US Letter\n  Output Bin: Upper Bin"},
        {"the page setup's paper, compiled path",
         "10.2.9",
         {"--paper", "Letter", "set", "OutputBin", "Upper"},
         "  Output Bin: Upper Bin\n  Page Size (Page Setup): US Letter"},
        {"two rows, CUPS path",
         "10.4.8",
         {"install", "VQFinisher", "Stacker", "set", "OutputBin", "Stacker", "set", "VQStaple", "Corner"},
         "  Output Bin: Stacker Bin\n  Staple: Corner"},
        {"two rows, compiled path",
         "10.2.9",
         {"install", "VQFinisher", "Stacker", "set", "OutputBin", "Stacker", "set", "VQStaple", "Corner"},
         "  Output Bin: Stacker Bin\n  Staple: Corner"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostRun run = RunWithBundle(c.system, c.args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const nlohmann::json& print = Steps(run).back();
        EXPECT_FALSE(print["printed"].get<bool>());
        ASSERT_EQ(print["alerts"].size(), 1u) << print.dump();
        EXPECT_EQ(print["alerts"][0]["message"], kLead + c.pair);
    }
}

// A choice the new installed options rule out falls back to the key's
// default on both paths; the stacker bin is greyed again.
TEST_F(HostInstallAlert, AChoiceNoLongerFreeFallsBack)
{
    for (const char* system : kSystems) {
        SCOPED_TRACE(system);
        HostRun run = RunWithBundle(system, {"install", "VQFinisher", "Stacker", "set", "OutputBin", "Stacker",
                                             "install", "VQFinisher", "None"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(Steps(run)[2]["changed"],
                  nlohmann::json::parse(R"([{"key":"OutputBin","before":"Stacker","after":"Standard"}])"));
        EXPECT_FALSE(ItemOf(RowOf(run.json, "OutputBin")["choices"], "Stacker")["enabled"].get<bool>());
        EXPECT_TRUE(Steps(run).back()["printed"].get<bool>());
        ExpectBackToStart(run.json);
    }
}

} // namespace
