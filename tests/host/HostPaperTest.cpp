// A page setup's paper given by its size (--paper-size), on both paths: the
// page setup names a size of a PPD size's dimensions after that size, and
// says on stderr when the printer takes no such paper.
#include "HostTestSupport.h"

namespace
{

const char* const kSystems[] = {"10.4.8", "10.2.9"};

// What the host says of a paper this printer does not take.
const char kNotTaken[] = "is not one this printer takes";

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
        const char* says;  // what the host says on stderr of a paper the printer does not take, or NULL
    } kCases[] = {
        // A4 and A4Full have these dimensions; A4 is listed first.
        {"595x842", "A4", 595, "A4", NULL},
        {"599.9x842", "A4", 595, "A4", NULL},
        {"590.1x842", "A4", 595, "A4", NULL},
        {"595x837.1", "A4", 595, "A4", NULL},
        // 176 hundredths of a millimetre wider: no PPD size, but the custom
        // range holds it.
        {"599.98x842", "w599.98h842", 599.98, "Letter", NULL},
        // Wider than the custom maximum, a PPD size by its dimensions.
        {"792x1224", "Tabloid", 792, "Tabloid", NULL},
        // Neither a PPD size nor within the custom range.
        {"700x1300", "w700h1300", 700, "Letter",
         "the page setup's paper, 700 x 1300 points, is not one this printer takes: it is none of the PPD's page "
         "sizes and outside its custom page size range (216 x 360 to 612 x 1008 points)"},
        {"100x100", "w100h100", 100, "Letter",
         "the page setup's paper, 100 x 100 points, is not one this printer takes"},
    };
    for (const auto& c : kCases) {
        for (const char* system : kSystems) {
            SCOPED_TRACE(std::string(c.size) + " on system " + system);
            HostRun run = RunHost({"--ppd", PaperSizesPPD(), "--system", system, "--paper-size", c.size, "--json"});
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(run.json["paper"]["name"], c.paper)
                << "got " << run.json["paper"]["name"] << ", expected " << c.paper;
            EXPECT_DOUBLE_EQ(run.json["paper"]["width"].get<double>(), c.width);
            std::string shown = RowOf(run.json, "PageSize").value("choice", "");
            EXPECT_EQ(shown, c.row) << "got " << shown << ", expected " << c.row;
            if (c.says != NULL)
                EXPECT_NE(run.err.find(c.says), std::string::npos) << "got " << run.err << ", expected " << c.says;
            else
                EXPECT_EQ(run.err.find(kNotTaken), std::string::npos) << run.err;
            ExpectBackToStart(run.json);
        }
    }
}

} // namespace
