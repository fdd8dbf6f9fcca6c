// pde-host on the conflict cases a libcups check found wrong, each shown by a
// small PPD on both paths: choices the installed options rule out (a check
// box's state, a ruled-out default, constraints written installed option
// first), the page size row against the page setup's paper, the pair the
// alert names, roll paper beyond the usual sizes and double-encoded texts.
#include "HostTestSupport.h"

#include <map>
#include <memory>

namespace
{

// The keys of a row's enabled choices, in menu order.
std::vector<std::string> EnabledChoices(const nlohmann::json& row)
{
    std::vector<std::string> keys;
    for (const nlohmann::json& choice : row.value("choices", nlohmann::json::array()))
        if (choice.value("enabled", false))
            keys.push_back(choice.value("key", ""));
    return keys;
}

// Each case runs on both paths with a bundle made for its PPD.
class HostConflictCases : public ::testing::Test
{
  protected:
    // The report of the host on fixture name with the arguments, on system.
    nlohmann::json Run(const std::string& name, const char* system, const std::vector<std::string>& arguments)
    {
        const std::string ppd = HostFixture(name);
        auto bundle = bundles_.find(name);
        if (bundle == bundles_.end()) {
            dirs_.emplace_back(new TempDir());
            bundle = bundles_.emplace(name, MakeBundleFor(*dirs_.back(), ppd)).first;
        }
        HostRun run = RunBundleOn(bundle->second, ppd, system, arguments);
        // A refused command makes the exit status 3; the report is whole.
        EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 3) << run.err;
        EXPECT_FALSE(run.json.contains("error")) << run.err;
        ExpectBackToStart(run.json);
        return run.json;
    }

  private:
    std::vector<std::unique_ptr<TempDir>> dirs_;
    std::map<std::string, std::string> bundles_;
};

TEST_F(HostConflictCases, ACheckBoxIsHeldOnTheStateTheInstalledOptionsLeaveFree)
{
    for (const char* system : kSystems) {
        SCOPED_TRACE(system);
        nlohmann::json held = Run("ruled-out-checkbox.ppd", system, {"set", "Jog", "True", "print"});
        EXPECT_FALSE(StepOf(held, "set").value("ok", true)) << "the ruled-out state was taken";
        EXPECT_TRUE(StepOf(held, "print").value("printed", false));
        nlohmann::json jog = RowOf(held, "Jog");
        EXPECT_EQ(jog.value("choice", ""), "False");
        EXPECT_FALSE(jog.value("enabled", true));
        EXPECT_FALSE(jog.value("help", "").empty()) << "the disabled check box does not say why";

        // The ticket's True is refused as well; the installed finisher frees it.
        nlohmann::json ticket = Run("ruled-out-checkbox.ppd", system, {"--settings", HostFixture("jog-true.plist")});
        EXPECT_EQ(RowOf(ticket, "Jog").value("choice", ""), "False");
        nlohmann::json installed =
            Run("ruled-out-checkbox.ppd", system, {"--installed", "VQFinisher=Inner", "set", "Jog", "True", "print"});
        EXPECT_TRUE(StepOf(installed, "set").value("ok", false));
        EXPECT_TRUE(RowOf(installed, "Jog").value("enabled", false));
        EXPECT_TRUE(StepOf(installed, "print").value("printed", false));
    }
}

TEST_F(HostConflictCases, ARuledOutDefaultGivesWayToTheFirstFreeChoice)
{
    for (const char* system : kSystems) {
        SCOPED_TRACE(system);
        nlohmann::json report =
            Run("ruled-out-default.ppd", system, {"--installed", "VQEngine=Mono", "print", "sync-out"});
        nlohmann::json screen = RowOf(report, "VQScreen");
        EXPECT_EQ(screen.value("choice", ""), "Plain") << "not the first choice the mono engine leaves free";
        EXPECT_EQ(EnabledChoices(screen), (std::vector<std::string>{"Plain", "Soft"}));
        EXPECT_TRUE(StepOf(report, "print").value("printed", false));
        EXPECT_EQ(report["ticket"].value("VQScreen", ""), "Plain");
    }
}

TEST_F(HostConflictCases, ConstraintsWrittenInstalledOptionFirstRuleOutTheirChoice)
{
    struct Case {
        const char* installed;
        std::vector<std::string> enabled;
    };
    static const Case cases[] = {
        {"VQFinisher=None", {"Standard", "Stacker"}},
        {"VQFinisher=Sorter", {"Standard", "Sorter"}},
    };
    for (const char* system : kSystems)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(system) + " " + c.installed);
            nlohmann::json report = Run("installed-first.ppd", system, {"--installed", c.installed});
            EXPECT_EQ(EnabledChoices(RowOf(report, "OutputBin")), c.enabled);
        }
}

TEST_F(HostConflictCases, ThePageSizeRowsChoiceIsThePaperItsConstraintsTest)
{
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        bool printed;
    };
    static const Case cases[] = {
        {"the page setup's Letter, the row on Hagaki",
         {"--paper", "Letter", "set", "PageSize", "Hagaki", "set", "InputSlot", "ManualEnv", "print"},
         true},
        {"the row on Letter", {"set", "PageSize", "Letter", "set", "InputSlot", "ManualEnv", "print"}, false},
    };
    for (const char* system : kSystems)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(system) + ": " + c.what);
            nlohmann::json report = Run("page-size-row.ppd", system, c.arguments);
            nlohmann::json print = StepOf(report, "print");
            EXPECT_EQ(print.value("printed", !c.printed), c.printed) << print.dump();
        }
}

TEST_F(HostConflictCases, TheAlertNamesTwoSettingsOneLineForbidsTogether)
{
    for (const char* system : kSystems) {
        SCOPED_TRACE(system);
        nlohmann::json report = Run("alert-pair.ppd", system, {"set", "EPComponent", "Yellow", "print"});
        nlohmann::json alerts = StepOf(report, "print").value("alerts", nlohmann::json::array());
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].value("message", ""),
                  "Change one of these settings before printing:\n  Separations: Off\n  Separation Name: Yellow");
    }
}

TEST_F(HostConflictCases, APaperSizeIsTakenWhereTheCustomRangeHoldsIt)
{
    for (const char* system : kSystems) {
        SCOPED_TRACE(system);
        nlohmann::json roll = Run("roll-paper.ppd", system, {"--paper-size", "1700x129174", "sync-out"});
        EXPECT_EQ(RowOf(roll, "PageSize").value("choice", ""), "Custom");
        EXPECT_EQ(roll["ticket"].value("PageSize", ""), "Custom.1700x129174");

        // A size outside the range is refused, and the error gives the range.
        const std::string ppd = HostFixture("roll-paper.ppd");
        TempDir dir;
        const std::string bundle = MakeBundleFor(dir, ppd);
        for (const char* size : {"1700x257954", "1747x129174"}) {
            HostRun refused = RunBundleOn(bundle, ppd, system, {"--paper-size", size});
            EXPECT_EQ(refused.exitCode, 1) << refused.err;
            EXPECT_NE(refused.json.value("error", "").find("(216 x 396 to 1746 x 257953 points)"), std::string::npos)
                << refused.json.value("error", "");
        }
    }
}

TEST_F(HostConflictCases, TranslationsEncodedTwiceShowWhatTheyMeanOnBothPaths)
{
    struct Case {
        const char* language;
        std::vector<std::string> texts; // VQPin's choices, False then True
        const char* title;
    };
    static const Case cases[] = {
        {"ja", {"\u30aa\u30d5", "\u30aa\u30f3"}, "\u6697\u8a3c\u756a\u53f7\u5370\u5237"},
        // UTF-8 of Latin-1 letters is no double encoding: it stays.
        {"fr", {"D\u00e9sactiv\u00e9", "Activ\u00e9"}, "Private Printing"},
    };
    for (const char* system : kSystems)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(system) + " " + c.language);
            nlohmann::json report = Run("ja-double-utf8.ppd", system, {"--language", c.language});
            nlohmann::json pin = RowOf(report, "VQPin");
            std::vector<std::string> texts;
            for (const nlohmann::json& choice : pin.value("choices", nlohmann::json::array()))
                texts.push_back(choice.value("text", ""));
            EXPECT_EQ(texts, c.texts);
            EXPECT_EQ(pin.value("title", ""), c.title);
        }
}

} // namespace
