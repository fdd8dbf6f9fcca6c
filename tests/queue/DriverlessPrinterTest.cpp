// A driverless printer: an IPP Everywhere printer (ippeveprinter) behind a
// queue that cupsd set up itself (lpadmin -m everywhere), the pane's bundle
// made for the PPD cupsd wrote, and a job printed through it. The printer
// receives the pane's choices as the IPP attributes cupsd maps them to.
#include <gtest/gtest.h>

#include "../host/HostTestSupport.h"
#include "QueueFixtures.h"
#include "TestCupsd.h"
#include "TestIppEvePrinter.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

namespace
{

// The attributes the printer is asked for about its jobs.
const std::vector<const char*> kJobAttributes = {
    "job-id",          "job-state", "sides",           "media-col",
    "print-quality",   "copies",    "page-ranges",     "multiple-document-handling",
    "document-format", "job-name",  "print-color-mode"};

class DriverlessPrinter : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(printer_.Start(&error)) << error;
        ASSERT_TRUE(cupsd_.Start(&error)) << error;
        ASSERT_TRUE(cupsd_.AddEverywhereQueue("Driverless", printer_.URI(), &error)) << error;
        bundle_ = tmp_.Path() + "/Driverless.plugin";
        HostRun made = RunProgram(PANE_BUNDLE_MAKER_PATH, {"--output", bundle_, cupsd_.QueuePPD("Driverless")});
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }

    // The printer's job number count (from 1, in the order they came) once
    // it has ended there (10 s at most), or an empty map.
    std::map<std::string, std::string> PrinterJob(size_t count)
    {
        for (int i = 0; i < 100; i++) {
            std::vector<std::map<std::string, std::string>> jobs = printer_.Jobs(kJobAttributes);
            std::sort(jobs.begin(), jobs.end(),
                      [](auto& a, auto& b) { return std::stoi(a["job-id"]) < std::stoi(b["job-id"]); });
            if (jobs.size() >= count) {
                std::string state = jobs[count - 1]["job-state"];
                if (state == "completed" || state == "aborted" || state == "canceled")
                    return jobs[count - 1];
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return {};
    }

    TestIppEvePrinter printer_;
    TestCupsd cupsd_;
    TempDir tmp_;
    std::string bundle_;
};

// The pane's choices for two-sided printing, media type and print quality
// reach the printer as sides, media-col's media-type and print-quality; the
// dialog's copies go as copies, its pages stay with cupsd's filters. Each
// run's job is read back from the printer.
TEST_F(DriverlessPrinter, PaneChoicesReachThePrinterAsIppAttributes)
{
    static const struct {
        const char* duplex;
        const char* mediaType;
        const char* quality;
        const char* copies;
        const char* sides;        // what the printer receives
        const char* media;        // media-type=… inside media-col
        const char* printQuality; // print-quality
    } cases[] = {
        {"DuplexNoTumble", "Cardstock", "High", "2", "two-sided-long-edge", "media-type=cardstock", "high"},
        {"DuplexTumble", "Transparency", "Draft", "1", "two-sided-short-edge", "media-type=transparency", "draft"},
        {"None", "Stationery", "Normal", "1", "one-sided", "media-type=stationery", "normal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.duplex);
        HostRun run = RunHost({"--bundle",  bundle_,      "--server", cupsd_.Server(),
                               "--printer", "Driverless", "--file",   kTwoPages,
                               "--wait",    "--json",     "--copies", c.copies,
                               "--collate", "no",         "--pages",  "2",
                               "set",       "Duplex",     c.duplex,   "set",
                               "MediaType", c.mediaType,  "set",      "cupsPrintQuality",
                               c.quality,   "print"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        ExpectBackToStart(run.json);
        std::map<std::string, std::string> job = PrinterJob(static_cast<size_t>(&c - cases) + 1);
        ASSERT_FALSE(job.empty()) << "the printer has no ended job: " << printer_.Log();
        EXPECT_EQ(job["job-state"], "completed");
        EXPECT_EQ(job["sides"], c.sides);
        EXPECT_NE(job["media-col"].find(c.media), std::string::npos) << job["media-col"];
        EXPECT_EQ(job["print-quality"], c.printQuality);
        // More than one copy goes on as copies with the dialog's collation;
        // one copy sends no copies, and the backend then asks for collated.
        EXPECT_EQ(job["copies"], std::string(c.copies) == "1" ? "" : c.copies);
        EXPECT_EQ(job["multiple-document-handling"], std::string(c.copies) == "1"
                                                         ? "separate-documents-collated-copies"
                                                         : "separate-documents-uncollated-copies");
        // cupsd's filters pick the pages; the printer gets no page-ranges.
        EXPECT_EQ(job["page-ranges"], "");
    }
    std::vector<std::map<std::string, std::string>> jobs = printer_.Jobs(kJobAttributes);
    EXPECT_EQ(jobs.size(), 3u) << "one job on the printer for each print";
}

// The presets libcups writes into a driverless printer's PPD are listed by
// their texts; the draft one applied sets print quality and colour as a
// person would, and the printer receives them.
TEST_F(DriverlessPrinter, PPDPresetReachesThePrinter)
{
    HostRun listed =
        RunHost({"--bundle", bundle_, "--server", cupsd_.Server(), "--printer", "Driverless", "--json", "presets"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    std::map<std::string, std::string> nameOf;
    nlohmann::json presets = StepOf(listed.json, "presets")["presets"];
    for (const nlohmann::json& preset : presets) {
        EXPECT_EQ(preset["source"], "printer");
        EXPECT_TRUE(preset["choices"].contains("ColorModel")) << preset.dump();
        nameOf[preset.value("text", "")] = preset.value("name", "");
    }
    ASSERT_EQ(nameOf.count("Draft B&W"), 1u) << listed.out;
    EXPECT_EQ(nameOf.count("Black and White"), 1u) << listed.out;

    HostRun run = RunHost({"--bundle", bundle_, "--server", cupsd_.Server(), "--printer", "Driverless", "--file",
                           kTwoPages, "--wait", "--json", "preset", nameOf["Draft B&W"], "print"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(StepOf(run.json, "preset")["skipped"].empty()) << StepOf(run.json, "preset").dump();
    std::map<std::string, std::string> job = PrinterJob(1);
    ASSERT_FALSE(job.empty()) << "the printer has no ended job: " << printer_.Log();
    EXPECT_EQ(job["print-quality"], "draft");
    EXPECT_EQ(job["print-color-mode"], "monochrome");
}

} // namespace
