// A job with custom values through the tests' own cupsd: a vendor PPD whose
// user code and password are passcodes the printer takes in its PJL. The
// job's options carry the values as libcups writes them, and the document
// the queue's device receives holds the PPD's code with the values put in;
// the host shows neither.
#include <gtest/gtest.h>

#include "../host/HostTestSupport.h"
#include "TestCupsd.h"

#include <cstdlib>
#include <filesystem>
#include <regex>

namespace
{

// A Gestetner PDF printer of the vendor set: *CustomUserCode with
// "@PJL SET USERCODE=<22>\1<22><0A>" and *CustomPassword with JOBPASSWORD2.
std::string VendorPPD()
{
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") +
           "/.cache/pde-corpus/vendor/openprinting-ppds/ppd/openprinting/Gestetner/PDF/Gestetner-MP_C407_PDF.ppd";
}

TEST(QueueCustomValues, JobCarriesTheUserCodeIntoTheDevice)
{
    std::string ppd = VendorPPD();
    if (!std::filesystem::is_regular_file(ppd))
        GTEST_SKIP() << "the vendor PPDs are not unpacked (pde-corpus --vendor): " << ppd;
    TestCupsd cupsd;
    std::string error;
    ASSERT_TRUE(cupsd.Start(&error)) << error;
    ASSERT_TRUE(cupsd.AddQueue("MPC407", ppd, {}, &error)) << error;

    TempDir cache; // the bundle the host makes for the printer
    setenv("XDG_CACHE_HOME", cache.Path().c_str(), 1);
    HostRun run = RunHost({"--server", cupsd.Server(), "--printer", "MPC407", "--file",
                           std::string(PANE_FIXTURES_DIR) + "/queue/two-pages.ps", "--wait", "--json", "set",
                           "UserCode", "Custom.4711", "set", "Password", "Custom.2468", "print"});
    unsetenv("XDG_CACHE_HOME");
    ASSERT_EQ(run.exitCode, 0) << run.err << cupsd.ErrorLogTail();
    for (const char* secret : {"4711", "2468"})
        EXPECT_EQ((run.out + run.err).find(secret), std::string::npos) << "the host showed a secret:\n" << run.out;

    nlohmann::json job = StepOf(run.json, "print")["job"];
    ASSERT_TRUE(job.is_object()) << run.out;
    int id = job.value("id", 0);
    EXPECT_EQ(job["options"].value("UserCode", ""), "Custom.\u2022\u2022\u2022\u2022(4)");
    std::map<std::string, std::string> attributes = cupsd.JobAttributes(id);
    EXPECT_EQ(attributes["UserCode"], "Custom.4711");
    EXPECT_EQ(attributes["Password"], "Custom.2468");
    EXPECT_EQ(attributes["job-state"], "completed");
    std::string data = cupsd.JobData(id);
    EXPECT_NE(data.find("@PJL SET USERCODE=\"4711\""), std::string::npos)
        << "the device's document lacks the user code; its PJL lines:\n"
        << std::regex_replace(data.substr(0, 4096), std::regex("^(?!@PJL).*\n", std::regex::multiline), "");
    EXPECT_NE(data.find("@PJL SET JOBPASSWORD2=\"2468\""), std::string::npos);
}

} // namespace
