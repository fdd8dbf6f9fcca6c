// pde-host reading back the rows the pane built when some key has no row
// (its control missing from the nib, or more choices than a popup holds),
// on a nib pane with as many controls as a 16-bit count reports, and with
// the page setup's paper standing where the ticket names none.
#include "HostTestSupport.h"
#include "SanitizerBuild.h"

#include <algorithm>
#include <functional>

namespace
{

const char* const kCompiledSystem = "10.2.9";

// The nib of a bundle copied into dir, read and written back by edit.
std::string CopyBundleEditingNib(const std::string& dir, const std::function<std::string(std::string)>& edit)
{
    std::string bundle = dir + "/VQPSSPDE01.plugin";
    CopyTree(PANE_BUNDLE_DIR, bundle);
    std::string nib = bundle + "/Contents/Resources/English.lproj/PrintSetting.nib";
    WriteTextFile(nib, edit(ReadTextFile(nib)));
    return bundle;
}

// text with every occurrence of from replaced by to.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The "index" of every row of the report, in order.
std::vector<long> RowIndexes(const nlohmann::json& report)
{
    std::vector<long> indexes;
    for (const nlohmann::json& row : report.value("rows", nlohmann::json::array()))
        indexes.push_back(row.value("index", -1L));
    return indexes;
}

TEST(HostRows, KeyWhoseControlTheNibLacksHasNoRowAndTheOthersKeepTheirs)
{
    // The example LP-7200 offers PageSize, InputSlot, MediaType, Duplex, ...;
    // without control 1001 InputSlot (key 1) has no row.
    TempDir temp;
    std::string bundle = CopyBundleEditingNib(
        temp.Path(), [](const std::string& nib) { return ReplaceAll(nib, "id=\"1001\"", "id=\"1101\""); });
    for (const char* system : {"10.4.8", kCompiledSystem}) {
        SCOPED_TRACE(system);
        HostRun run = RunHost({"--bundle", bundle, "--system", system, "--json", "set", "MediaType", "Transparency",
                               "set", "InputSlot", "Manual", "summary", "sync-out"});
        EXPECT_EQ(run.exitCode, 3) << run.err; // the InputSlot command is refused
        ASSERT_TRUE(run.json.is_object()) << run.out;
        const nlohmann::json& report = run.json;
        std::vector<long> indexes = RowIndexes(report);
        ASSERT_FALSE(indexes.empty());
        EXPECT_EQ(indexes[0], 0);
        EXPECT_EQ(std::count(indexes.begin(), indexes.end(), 1L), 0) << "key 1 has no row";
        EXPECT_EQ(indexes[1], 2);
        EXPECT_TRUE(RowOf(report, "InputSlot").is_null());
        EXPECT_EQ(RowOf(report, "MediaType").value("index", -1L), 2);
        EXPECT_NE(report.value("warning", "").find("InputSlot has no row"), std::string::npos) << report.dump(1);

        const nlohmann::json& steps = report["steps"];
        ASSERT_EQ(steps.size(), 4u);
        EXPECT_TRUE(steps[0]["ok"].get<bool>()) << steps[0].dump();
        EXPECT_EQ(steps[0]["choice"], "Transparency");
        EXPECT_FALSE(steps[1]["ok"].get<bool>());
        // Every row's ticket entry is a choice of its own key.
        EXPECT_EQ(report["ticket"].value("MediaType", ""), "Transparency");
        EXPECT_FALSE(report["ticket"].contains("InputSlot"));
        for (const nlohmann::json& row : report["rows"])
            EXPECT_EQ(report["ticket"].value(row["key"].get<std::string>(), ""), row["choice"]) << row.dump();
        ExpectBackToStart(report);
    }
}

TEST(HostRows, KeyWithMoreChoicesThanAPopupHoldsIsNamedOnBothPaths)
{
    if (kAddressSanitizerBuild)
        GTEST_SKIP() << PANE_LARGE_PPD_SKIP_REASON;
    TempDir temp;
    std::string ppd = temp.Path() + "/inputslot.ppd";
    std::string text = "*PPD-Adobe: \"4.3\"\n*LanguageEncoding: ISOLatin1\n*NickName: \"Velqo LP-7200 PS\"\n"
                       "*OpenUI *PageSize/Paper Size: PickOne\n*DefaultPageSize: Letter\n"
                       "*PageSize Letter/Letter: \"\"\n*CloseUI: *PageSize\n*PaperDimension Letter: \"612 792\"\n"
                       "*OpenUI *InputSlot/Paper Source: PickOne\n*DefaultInputSlot: S0\n";
    for (int i = 0; i < 32768; i++)
        text += "*InputSlot S" + std::to_string(i) + ": \"\"\n";
    text += "*CloseUI: *InputSlot\n";
    WriteTextFile(ppd, text);
    const std::string sentence = "InputSlot has 32768 choices, more than a popup holds (32767)";

    HostRun cups = RunHost({"--ppd", ppd, "--json", "set", "InputSlot", "S200", "sync-out"});
    EXPECT_EQ(cups.exitCode, 3) << cups.err;
    EXPECT_NE(cups.err.find(sentence), std::string::npos) << cups.err;
    ASSERT_TRUE(cups.json.is_object()) << cups.out;
    EXPECT_EQ(RowIndexes(cups.json), std::vector<long>{0});
    EXPECT_FALSE(cups.json["steps"][0]["ok"].get<bool>());
    EXPECT_FALSE(cups.json["ticket"].contains("InputSlot")) << cups.json["ticket"].dump();
    ExpectBackToStart(cups.json);

    HostRun compiled = RunHost({"--ppd", ppd, "--system", kCompiledSystem, "--json", "show"});
    EXPECT_EQ(compiled.exitCode, 2) << compiled.err;
    EXPECT_NE(compiled.err.find(sentence), std::string::npos) << compiled.err;
    ASSERT_TRUE(compiled.json.is_object()) << compiled.out;
    ExpectBackToStart(compiled.json);
}

TEST(HostRows, NibPaneWithAFull16BitCountOfControls)
{
    // A user pane inside the first tab holding `count` static texts: 65,535
    // is the most CountSubControls reports, and the host's walk of it ends;
    // one more and the nib reader refuses the file.
    static const struct {
        int count;
        int exitCode;
    } cases[] = {{65535, 0}, {65536, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " controls");
        TempDir temp;
        std::string bundle = CopyBundleEditingNib(temp.Path(), [&c](std::string nib) {
            std::string crowd = "<control kind=\"upan\" bounds=\"0 0 1 1\">";
            for (int i = 0; i < c.count; i++)
                crowd += "<control kind=\"stxt\" bounds=\"0 0 1 1\"/>";
            crowd += "</control>";
            const std::string firstPane =
                "<control kind=\"upan\" signature=\"tabs\" id=\"5001\" bounds=\"40 20 280 400\">";
            size_t at = nib.find(firstPane);
            if (at != std::string::npos)
                nib.insert(at + firstPane.size(), crowd);
            return nib;
        });
        HostRun run = RunHost({"--bundle", bundle, "--json", "show"});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        ASSERT_TRUE(run.json.is_object()) << run.out;
        if (c.exitCode == 0) {
            EXPECT_FALSE(run.json["rows"].empty());
            EXPECT_FALSE(run.json.contains("warning")) << run.json.dump(1);
        }
        ExpectBackToStart(run.json);
    }
}

TEST(HostRows, PageSetupsPaperStandsAndItsConflictHoldsPrintingBack)
{
    // No settings file: the ticket has no PageSize entry.  A4 comes from the
    // page setup; with transparencies it conflicts.
    std::string ppd = std::string(PANE_FIXTURES_DIR) + "/pane/page_format_paper.ppd";
    for (const char* system : {"10.4.8", kCompiledSystem}) {
        SCOPED_TRACE(system);
        HostRun run = RunHost(
            {"--ppd", ppd, "--system", system, "--paper", "A4", "--json", "set", "MediaType", "Transparency", "print"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        ASSERT_TRUE(run.json.is_object()) << run.out;
        const nlohmann::json& steps = run.json["steps"];
        ASSERT_EQ(steps.size(), 2u);
        EXPECT_EQ(steps[0]["conflicts"], nlohmann::json::array({"PageSize", "MediaType"}));
        EXPECT_FALSE(steps[1]["printed"].get<bool>());
        EXPECT_EQ(RowOf(run.json, "PageSize").value("choice", ""), "A4");
        ExpectBackToStart(run.json);
    }
}

} // namespace
