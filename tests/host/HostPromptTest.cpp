// The host at a terminal as a person uses it: lines edited with the arrow
// and editing keys, earlier lines recalled (kept between runs in the user's
// own file, never a line with a password), Tab completing commands, keys and
// choices, and words quoted as in a shell; all through a pseudo-terminal.
#include "HostTestSupport.h"

#include <sys/stat.h>

#include <cstdlib>

namespace
{

const char kUp[] = "\x1b[A";
const char kLeft[] = "\x1b[D";
const char kBackspace[] = "\x7f";

// A terminal of a known kind, and a history folder of the test's own.
class HostPrompt : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        setenv("TERM", "xterm", 1);
        setenv("XDG_STATE_HOME", state_.Path().c_str(), 1);
    }

    std::string HistoryPath() const
    {
        return state_.Path() + "/pde-host/history";
    }

    // Types lines into a host with --json and reads the report it prints
    // after quit.
    nlohmann::json Type(const std::vector<std::string>& lines, HostRun* run)
    {
        *run = RunHostTyping({"--json"}, lines);
        std::string out;
        for (char c : run->out)
            if (c != '\r')
                out += c;
        size_t start = out.find("\n{\n");
        if (start == std::string::npos)
            return nullptr;
        return nlohmann::json::parse(out.substr(start + 1), nullptr, false);
    }

    TempDir state_;
};

// The commands a report's steps played, each as "name arg arg".
std::vector<std::string> Played(const nlohmann::json& report)
{
    std::vector<std::string> played;
    for (const nlohmann::json& step : report.value("steps", nlohmann::json::array())) {
        std::string words = step.value("command", "");
        for (const nlohmann::json& arg : step["args"])
            words += " " + arg.get<std::string>();
        played.push_back(words + (step.value("ok", false) ? "" : " (refused)"));
    }
    return played;
}

// A line recalled with Up and edited, a line mended in its middle with Left,
// and a second run that recalls the first one's lines from the history file,
// which only the user can read and which never holds a password.
TEST_F(HostPrompt, EditsLinesAndRecallsThemInTheNextRun)
{
    HostRun run;
    nlohmann::json report =
        Type({"set PageSize A4\r", std::string(kUp) + kBackspace + kBackspace + "A5\r",
              "set PageSiz Legal" + std::string(kLeft) + kLeft + kLeft + kLeft + kLeft + kLeft + "e\r",
              "set JCLPassword 1234\r", "quit\r"},
             &run);
    ASSERT_FALSE(run.timedOut) << run.out;
    ASSERT_TRUE(report.is_object()) << run.out;
    EXPECT_EQ(Played(report), (std::vector<std::string>{"show", "set PageSize A4", "set PageSize A5",
                                                        "set PageSize Legal", "set JCLPassword 1234 (refused)"}));
    EXPECT_EQ(run.out.find("^[[A"), std::string::npos) << "Up is a key, not text:\n" << run.out;

    struct stat info;
    ASSERT_EQ(stat(HistoryPath().c_str(), &info), 0) << "no history file at " << HistoryPath();
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadTextFile(HistoryPath()), "set PageSize A4\nset PageSize A5\nset PageSize Legal\nquit\n")
        << "the line with a password is not kept";

    // Up twice passes "quit" and finds the last setting of the first run.
    report = Type({std::string(kUp) + kUp + "\r", "quit\r"}, &run);
    ASSERT_TRUE(report.is_object()) << run.out;
    EXPECT_EQ(Played(report), (std::vector<std::string>{"show", "set PageSize Legal"}));
}

// Tab completes a command's name, a row's key and one of its choices, and
// lists the choices when several fit; an installable option's name too.
TEST_F(HostPrompt, TabCompletesCommandsKeysAndChoices)
{
    HostRun run;
    nlohmann::json report =
        Type({"se\tPageS\tLeg\t\r", "set InputSlot \t", "Man\t\r", "ins\tVQOpt\tTr\t\r", "quit\r"}, &run);
    ASSERT_FALSE(run.timedOut) << run.out;
    ASSERT_TRUE(report.is_object()) << run.out;
    EXPECT_EQ(Played(report), (std::vector<std::string>{"show", "set PageSize Legal", "set InputSlot Manual",
                                                        "install VQOptionalTray True"}));
    EXPECT_NE(run.out.find("Auto  Tray1  Tray2  Manual"), std::string::npos)
        << "Tab lists the choices of a key when several fit:\n"
        << run.out;
}

// Words split as a shell splits them: quotes and a backslash keep a blank
// inside one word; a quote left open plays nothing and says why.
TEST_F(HostPrompt, QuotesKeepABlankInsideOneWord)
{
    HostRun run;
    nlohmann::json report = Type({"set 'PageSize' \"A4\" tab \\2\r", "set PageSize \"A 4\"\r", "set PageSize A\\ 5\r",
                                  "set PageSize \"A5\r", "quit\r"},
                                 &run);
    ASSERT_TRUE(report.is_object()) << run.out;
    EXPECT_EQ(Played(report), (std::vector<std::string>{"show", "set PageSize A4", "tab 2",
                                                        "set PageSize A 4 (refused)", "set PageSize A 5 (refused)"}));
    EXPECT_NE(run.out.find("PageSize has no choice \"A 4\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("a quote (\") is left open"), std::string::npos) << run.out;
}

} // namespace
