// One setting, one control: where the PPD has a Collate option, the
// dialog's Collated box stands for it. Its row is hidden, and the ticket, the
// summary and the report's settings say what the box says, whichever of the
// two the person set, on both paths.
#include "HostTestSupport.h"

#include "TemporaryFolder.h"

namespace
{

// The summary's entry titled title, or "" when it has none.
std::string SummaryOf(const nlohmann::json& report, const std::string& title)
{
    for (const nlohmann::json& pair : report.value("summary", nlohmann::json::array()))
        if (pair.value("title", "") == title)
            return pair.value("summary", "");
    return "";
}

// The report's last step that gives the dialog's settings.
nlohmann::json LastSettings(const nlohmann::json& report)
{
    nlohmann::json settings;
    for (const nlohmann::json& step : report.value("steps", nlohmann::json::array()))
        if (step.contains("settings"))
            settings = step["settings"];
    return settings;
}

TEST(HostCollate, TheBoxAndThePPDsCollateAreOne)
{
    static const struct {
        const char* name;
        std::vector<std::string> words;
        bool collate;        // the box, as the last settings give it
        const char* ticket;  // the ticket's Collate
        const char* summary; // the summary's "Collate Copies"
    } kCases[] = {
        {"the box unticked", {"copies", "3", "collate", "no"}, false, "False", "Off"},
        {"the box ticked again", {"collate", "no", "copies", "2", "collate", "yes"}, true, "True", "On"},
        {"the PPD's option set", {"set", "Collate", "False", "copies", "2"}, false, "False", "Off"},
        {"--collate no", {"--collate", "no", "copies", "2"}, false, "False", "Off"},
        {"the PPD's default", {"copies", "2"}, true, "True", "On"},
        {"kept over an install",
         {"collate", "no", "install", "VQDuplexUnit", "True", "copies", "2"},
         false,
         "False",
         "Off"},
    };
    for (const char* system : kSystems) {
        for (const auto& c : kCases) {
            SCOPED_TRACE(std::string(system) + ": " + c.name);
            std::vector<std::string> args = {"--ppd", ExamplePPD("VelqoLP7200.ppd"), "--system", system, "--json"};
            args.insert(args.end(), c.words.begin(), c.words.end());
            for (const char* last : {"sync-out", "summary", "show"})
                args.push_back(last);
            HostRun run = RunHost(args);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(LastSettings(run.json).value("collate", !c.collate), c.collate) << run.out;
            EXPECT_EQ(run.json["ticket"].value("Collate", ""), c.ticket);
            EXPECT_EQ(SummaryOf(run.json, "Collate Copies"), c.summary);
            nlohmann::json row = RowOf(run.json, "Collate");
            ASSERT_TRUE(row.is_object()) << run.json["rows"].dump();
            EXPECT_FALSE(row.value("visible", true)) << "the PPD's Collate is shown beside the Collated box";
            EXPECT_EQ(StepOf(run.json, "show").value("view", "").find("Collate"), std::string::npos);
            ExpectBackToStart(run.json);
        }
    }
}

// The box follows a ticket that says Collate Off when --collate is not given;
// a bundle made by pde-bundle gives Collate no row, and the box's choice
// goes into the ticket all the same, here for Collate's On and Off choices.
TEST(HostCollate, TheBoxTakesTheTicketAndOnOffChoices)
{
    TempDir dir;
    std::string saved = dir.Path() + "/uncollated.plist";
    std::string ppd = HostFixture("collate-on-off.ppd");
    std::string bundle = MakeBundleFor(dir, ppd);
    for (const char* system : kSystems) {
        SCOPED_TRACE(system);
        HostRun save = RunHost({"--ppd", ExamplePPD("VelqoLP7200.ppd"), "--system", system, "--collate", "no",
                                "--save-settings", saved, "--json", "show"});
        ASSERT_EQ(save.exitCode, 0) << save.err;
        HostRun read = RunHost(
            {"--ppd", ExamplePPD("VelqoLP7200.ppd"), "--system", system, "--settings", saved, "--json", "copies", "2"});
        ASSERT_EQ(read.exitCode, 0) << read.err;
        EXPECT_FALSE(LastSettings(read.json).value("collate", true)) << read.out;

        HostRun onOff = RunHost({"--bundle", bundle, "--ppd", ppd, "--system", system, "--json", "copies", "2",
                                 "collate", "no", "sync-out"});
        ASSERT_EQ(onOff.exitCode, 0) << onOff.err;
        EXPECT_EQ(onOff.json["ticket"].value("Collate", ""), "Off");
        EXPECT_TRUE(RowOf(onOff.json, "Collate").is_null()) << "a made bundle gives Collate no row";
        ExpectBackToStart(onOff.json);
    }
}

} // namespace
