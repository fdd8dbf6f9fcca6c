// A page setup's paper given by its size (--paper-size), on both paths: the
// page setup names a size of a PPD size's dimensions after that size and
// says on stderr when the printer takes no such paper; the pane keeps a size
// the custom range holds as the custom size, through later choices, the
// ticket written and the ticket read back, and a ticket's own PageSize wins.
#include "HostTestSupport.h"

namespace
{

// What the host says of a paper this printer does not take.
const char kNotTaken[] = "is not a paper this printer takes";

std::string PaperSizesPPD()
{
    return HostFixture("paper-sizes.ppd");
}

// A size equal to a PPD size, within libcups's tolerance of 5 points (176
// hundredths of a millimetre) or just outside it, names the page format's
// paper and shows in the PageSize row.
TEST(HostPaper, SizeOfAPPDSizeNamesThatSize)
{
    static const struct {
        const char* size;
        const char* paper; // the page format's paper name
        double width;      // its width
        const char* row;   // what the PageSize row shows
        const char* says;  // the host's error for a paper the printer does not take (refused), or NULL
    } kCases[] = {
        // A4 and A4Full have these dimensions; A4 is listed first.
        {"595x842", "A4", 595, "A4", NULL},
        {"599.9x842", "A4", 595, "A4", NULL},
        {"590.1x842", "A4", 595, "A4", NULL},
        {"595x837.1", "A4", 595, "A4", NULL},
        // 176 hundredths of a millimetre wider: no PPD size, but the custom
        // range holds it.
        {"599.98x842", "w599.98h842", 599.98, "Custom", NULL},
        // Wider than the custom maximum, a PPD size by its dimensions.
        {"792x1224", "Tabloid", 792, "Tabloid", NULL},
        // Neither a PPD size nor within the custom range: refused.
        {"700x1300", "", 0, "",
         "--paper-size: 700 x 1300 points is not a paper this printer takes: it is none of the PPD's page "
         "sizes and outside its custom page size range (216 x 360 to 612 x 1008 points)"},
        {"100x100", "", 0, "",
         "--paper-size: 100 x 100 points is not a paper this printer takes: it is none of the PPD's page sizes and "
         "outside its custom page size range"},
    };
    for (const auto& c : kCases) {
        for (const char* system : kSystems) {
            SCOPED_TRACE(std::string(c.size) + " on system " + system);
            HostRun run = RunHost({"--ppd", PaperSizesPPD(), "--system", system, "--paper-size", c.size, "--json"});
            if (c.says != NULL) {
                EXPECT_EQ(run.exitCode, 1) << "a setup failure: " << run.err;
                std::string error = run.json.value("error", "");
                EXPECT_NE(error.find(c.says), std::string::npos) << "got " << error << ", expected " << c.says;
                continue;
            }
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(run.json["paper"]["name"], c.paper)
                << "got " << run.json["paper"]["name"] << ", expected " << c.paper;
            EXPECT_DOUBLE_EQ(run.json["paper"]["width"].get<double>(), c.width);
            std::string shown = RowOf(run.json, "PageSize").value("choice", "");
            EXPECT_EQ(shown, c.row) << "got " << shown << ", expected " << c.row;
            EXPECT_EQ(run.err.find(kNotTaken), std::string::npos) << run.err;
            ExpectBackToStart(run.json);
        }
    }
}

// Writes a print settings file holding a PageSize entry.
std::string WritePageSizeSettings(const TempDir& temp, const std::string& name, const std::string& pageSize)
{
    std::string path = temp.Path() + "/" + name;
    WriteTextFile(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                        "\t<key>PageSize</key>\n\t<string>" +
                            pageSize + "</string>\n</dict>\n</plist>\n");
    return path;
}

// The PageSize entry of a saved print settings file, or "".
std::string SavedPageSize(const std::string& path)
{
    std::string text = ReadTextFile(path);
    size_t key = text.find("<key>PageSize</key>");
    size_t open = text.find("<string>", key);
    size_t close = text.find("</string>", open);
    if (key == std::string::npos || open == std::string::npos || close == std::string::npos)
        return std::string();
    open += std::string("<string>").size();
    return text.substr(open, close - open);
}

// A size the custom range holds shows as Custom and stays so while another
// row is set and set back (the conflict with labels is the custom size's),
// the ticket written names it with its dimensions, and that ticket read back
// under another page setup restores it.
TEST(HostPaper, CustomSizeStaysThroughChoicesAndTheTicket)
{
    static const struct {
        const char* size;
        const char* written; // the ticket's PageSize entry
    } kCases[] = {
        {"600x900", "Custom.600x900"},
        {"216x360", "Custom.216x360"},   // the custom minimum
        {"612x1008", "Custom.612x1008"}, // the custom maximum
        {"400.5x700.25", "Custom.400.5x700.25"},
        {"400.004x700.006", "Custom.400x700.01"}, // to the hundredth of a point
    };
    for (const auto& c : kCases) {
        for (const char* system : kSystems) {
            SCOPED_TRACE(std::string(c.size) + " on system " + system);
            TempDir temp;
            std::string saved = temp.Path() + "/saved.plist";
            HostRun first =
                RunHost({"--ppd", PaperSizesPPD(), "--system", system, "--paper-size", c.size, "--save-settings", saved,
                         "--json", "set", "MediaType", "Labels", "set", "MediaType", "Plain"});
            ASSERT_EQ(first.exitCode, 0) << first.err;
            EXPECT_EQ(first.err.find(kNotTaken), std::string::npos) << first.err;
            ASSERT_EQ(first.json["steps"].size(), 2u);
            EXPECT_EQ(first.json["steps"][0]["conflicts"], nlohmann::json::array({"PageSize", "MediaType"}))
                << "got " << first.json["steps"][0]["conflicts"] << ", expected the custom size against labels";
            EXPECT_EQ(first.json["steps"][1]["conflicts"], nlohmann::json::array());
            std::string shown = RowOf(first.json, "PageSize").value("choice", "");
            EXPECT_EQ(shown, "Custom") << "got " << shown << ", expected Custom";
            std::string written = SavedPageSize(saved);
            EXPECT_EQ(written, c.written) << "got " << written << ", expected " << c.written;

            // Read back under a page setup of A4: the ticket's custom size wins
            // and is written again as it was.
            std::string again = temp.Path() + "/again.plist";
            HostRun second = RunHost({"--ppd", PaperSizesPPD(), "--system", system, "--paper", "A4", "--settings",
                                      saved, "--save-settings", again, "--json"});
            ASSERT_EQ(second.exitCode, 0) << second.err;
            shown = RowOf(second.json, "PageSize").value("choice", "");
            EXPECT_EQ(shown, "Custom") << "got " << shown << ", expected Custom";
            written = SavedPageSize(again);
            EXPECT_EQ(written, c.written) << "got " << written << ", expected " << c.written;
            ExpectBackToStart(second.json);
        }
    }
}

// A ticket's own PageSize entry wins over the page setup's paper, whether
// that paper is a PPD size or the custom size; a custom size entry counts
// when the custom range holds it (in any unit libcups reads), else the
// row takes the PPD's default, as for any entry naming no choice.
TEST(HostPaper, TicketPageSizeWinsOverThePageSetup)
{
    static const struct {
        std::vector<std::string> paper; // the page setup
        const char* ticket;             // the ticket's PageSize entry
        const char* shown;              // the PageSize row
        const char* written;            // the entry written back
    } kCases[] = {
        {{"--paper-size", "595x842"}, "Tabloid", "Tabloid", "Tabloid"},
        {{"--paper-size", "600x900"}, "A4", "A4", "A4"},
        {{"--paper-size", "600x900"}, "Custom.300x500", "Custom", "Custom.300x500"},
        {{"--paper", "A4"}, "Custom.8.5x11in", "Custom", "Custom.612x792"},
        {{"--paper", "A4"}, "Custom.200x300mm", "Custom", "Custom.566.93x850.39"},
        {{"--paper-size", "600x900"}, "Custom.700x1300", "Letter", "Letter"},
        {{"--paper-size", "600x900"}, "Custom.600x900furlongs", "Letter", "Letter"},
        {{"--paper-size", "600x900"}, "custom.600x900", "Letter", "Letter"},
    };
    for (const auto& c : kCases) {
        for (const char* system : kSystems) {
            SCOPED_TRACE(c.paper[0] + " " + c.paper[1] + ", ticket " + c.ticket + ", system " + system);
            TempDir temp;
            std::string settings = WritePageSizeSettings(temp, "settings.plist", c.ticket);
            std::string saved = temp.Path() + "/saved.plist";
            std::vector<std::string> args = {"--ppd",  PaperSizesPPD(),   "--system", system,  "--settings",
                                             settings, "--save-settings", saved,      "--json"};
            args.insert(args.end(), c.paper.begin(), c.paper.end());
            HostRun run = RunHost(args);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            std::string shown = RowOf(run.json, "PageSize").value("choice", "");
            EXPECT_EQ(shown, c.shown) << "got " << shown << ", expected " << c.shown;
            std::string written = SavedPageSize(saved);
            EXPECT_EQ(written, c.written) << "got " << written << ", expected " << c.written;
        }
    }
}

} // namespace
