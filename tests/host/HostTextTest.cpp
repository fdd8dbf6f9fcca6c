// The host shows a PPD's texts as the pane does: its JSON's rows (read from
// the controls, and from the PPD for a check box's choices) agree with the
// pane's summary, on both paths, for PPDs whose texts libcups leaves in the
// wrong form.
#include "HostTestSupport.h"

namespace
{

// The model tests' fixture PPD of that name.
std::string ModelFixture(const std::string& name)
{
    return std::string(PANE_FIXTURES_DIR) + "/model/" + name;
}

TEST(HostText, CheckBoxChoicesReadAsInTheSummary)
{
    static const struct {
        const char* fixture;
        const char* mediaTitle;
        const char* collateTitle;
        const char* collateOff; // the check box's "False" choice
    } kCases[] = {
        {"utf8-noencoding.ppd", "Type de média", "Assemblage", "Désactivé"},
        {"korean-none.ppd", "용지 종류", "한 부씩 인쇄", "사용 안 함"},
        {"big5-unknown.ppd", "紙張種類", "分頁", "關閉"},
        {"latin1-windows.ppd", "Type de média", "Assemblage", "Désactivé"},
    };
    for (const auto& c : kCases) {
        for (const char* system : {"10.4.8", "10.2.9"}) {
            SCOPED_TRACE(std::string(c.fixture) + " system " + system);
            HostRun run = RunHost({"--ppd", ModelFixture(c.fixture), "--model", "Velqo LP-7200 PS", "--paper-size",
                                   "595x842", "--system", system, "--json", "set", "Collate", "False", "summary"});
            ASSERT_EQ(run.exitCode, 0) << run.err;
            const nlohmann::json& steps = run.json["steps"];
            ASSERT_EQ(steps.size(), 2u) << run.json.dump(1);
            nlohmann::json media = RowOf(run.json, "MediaType"), collate = RowOf(run.json, "Collate");
            ASSERT_TRUE(media.is_object() && collate.is_object()) << run.json["rows"].dump();
            EXPECT_EQ(media["title"], c.mediaTitle);
            EXPECT_EQ(collate["title"], c.collateTitle);
            nlohmann::json off = ItemOf(collate["choices"], "False");
            ASSERT_TRUE(off.is_object()) << collate.dump();
            EXPECT_EQ(off["text"], c.collateOff);

            // The summary lists each row's title with its current choice.
            const nlohmann::json& summary = steps[1]["summary"];
            ASSERT_EQ(summary.size(), 2u) << summary.dump();
            EXPECT_EQ(summary[1]["title"], collate["title"]);
            EXPECT_EQ(summary[1]["summary"], off["text"]);
            EXPECT_EQ(summary[0]["title"], media["title"]);
        }
    }
}

} // namespace
