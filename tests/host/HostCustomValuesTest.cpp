// Custom values through the host on both paths: set as lp -o takes them,
// refused with the range and nothing changed, seen by the conflict tests,
// kept by the saved settings (secrets aside) and never shown.
#include <gtest/gtest.h>

#include "HostTestSupport.h"
#include "TemporaryFolder.h"

#include <fstream>
#include <sstream>

namespace
{

const std::string kSecrets[] = {"4711", "secret1"};

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The secrets typed in these tests appear nowhere in text.
void ExpectNoSecret(const std::string& text, const std::string& where)
{
    for (const std::string& secret : kSecrets)
        EXPECT_EQ(text.find(secret), std::string::npos) << where << " holds a secret:\n" << text;
}

class HostCustomValues : public ::testing::Test
{
  protected:
    HostRun Run(const char* system, std::vector<std::string> words)
    {
        std::vector<std::string> args = {"--bundle", bundle_, "--ppd", HostFixture("custom-values.ppd"),
                                         "--system", system,  "--json"};
        args.insert(args.end(), words.begin(), words.end());
        return RunHost(args);
    }

    TempDir dir_;
    std::string bundle_ = MakeBundleFor(dir_, HostFixture("custom-values.ppd"));
};

// Values taken and refused on both paths: a refused value names the range
// and leaves the row as it was; a custom Density conflicts with Letter.
TEST_F(HostCustomValues, SetTakesValuesAndRefusesBadOnes)
{
    static const struct {
        const char* key;
        const char* choice;
        const char* refusal; // "" when taken
    } steps[] = {
        {"UserCode", "Custom.4711", ""},
        {"UserCode", "Custom.12345678901", "UserCode takes 1 to 8 digits"},
        {"LockedPrint", "{UserName=bob Password=secret1}", ""},
        {"Density", "{Level=120}", "Level takes a whole number from 1 to 99"},
        {"Density", "{Level=50 Margin=0.5in}", ""},
        {"PageSize", "Custom.700x300", "PageSize's custom size takes a width from 100 to 600 points"},
        {"PageSize", "Custom.100x200mm", ""},
        {"Collate", "Custom.1", "the pane has no row"},
        {"PageSize", "Letter", ""},
    };
    std::vector<std::string> words;
    for (const auto& step : steps)
        words.insert(words.end(), {"set", step.key, step.choice});
    for (const char* system : kSystems) {
        SCOPED_TRACE(system);
        HostRun run = Run(system, words);
        ASSERT_TRUE(run.json.is_object()) << run.err;
        const nlohmann::json& played = run.json["steps"];
        ASSERT_EQ(played.size(), std::size(steps));
        for (size_t i = 0; i < std::size(steps); i++) {
            SCOPED_TRACE(std::string(steps[i].key) + " " + steps[i].choice);
            bool taken = steps[i].refusal[0] == '\0';
            EXPECT_EQ(played[i].value("ok", !taken), taken) << played[i].dump();
            if (!taken) {
                EXPECT_NE(played[i].value("message", "").find(steps[i].refusal), std::string::npos) << played[i].dump();
            }
        }
        EXPECT_EQ(played[2].value("values", ""), "{UserName=bob Password=\u2022\u2022\u2022\u2022(7)}");
        EXPECT_EQ(played[3].value("args", nlohmann::json()).dump(), "[\"Density\",\"{Level=120}\"]");
        // The refused Level left the row on its earlier choice; Letter then
        // conflicts with the custom Density.
        EXPECT_EQ(played[8]["conflicts"], nlohmann::json({"PageSize", "Density"}));
        EXPECT_EQ(run.json["ticket"].value("Density", ""), "{Level=50 Margin=0.5in}");
        ExpectNoSecret(run.out + run.err, "the report");
        ExpectBackToStart(run.json);
    }
}

// The saved settings keep every value but the secrets; read back, the rows
// are on their custom choices (a secret's to be typed again) and Print's
// job options carry the values kept.
TEST_F(HostCustomValues, SettingsKeepValuesButNotSecrets)
{
    for (const char* system : kSystems) {
        SCOPED_TRACE(system);
        std::string saved = dir_.Path() + "/saved-" + system + ".plist";
        HostRun first = Run(system, {"--save-settings", saved, "set", "UserCode", "Custom.4711", "set", "LockedPrint",
                                     "{UserName=bob Password=secret1}", "set", "Density", "{Level=7 Gamma=0.75}", "set",
                                     "PageSize", "Custom.100x200mm"});
        ASSERT_EQ(first.exitCode, 0) << first.err;
        std::string file = ReadFile(saved);
        ExpectNoSecret(file, "the saved settings");
        ExpectNoSecret(first.out + first.err, "the report");

        HostRun again = Run(system, {"--settings", saved, "sync-out"});
        ASSERT_EQ(again.exitCode, 0) << again.err;
        const nlohmann::json& ticket = again.json["ticket"];
        EXPECT_EQ(ticket.value("UserCode", ""), "Custom");
        EXPECT_EQ(ticket.value("LockedPrint", ""), "{UserName=bob}");
        EXPECT_EQ(ticket.value("Density", ""), "{Level=7 Gamma=0.75}");
        EXPECT_EQ(ticket.value("PageSize", ""), "Custom.283.46x566.93"); // in points
        for (const char* key : {"UserCode", "LockedPrint", "Density", "PageSize"})
            EXPECT_EQ(RowOf(again.json, key).value("choice", ""), "Custom") << key;
    }
}

// At the terminal the values in braces are one word, spaces and all; the
// line echoed back masks the password.
TEST_F(HostCustomValues, PromptTakesValuesInBraces)
{
    HostRun run = RunHostOnTerminal({"--bundle", bundle_, "--ppd", HostFixture("custom-values.ppd")},
                                    "set LockedPrint {UserName=bob   Password=secret1}\nquit\n");
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find("LockedPrint: {UserName=bob Password=\u2022\u2022\u2022\u2022(7)}"), std::string::npos)
        << run.out << run.err;
}

} // namespace
