// The document the page chose, printed on the tests' own cupsd: the job
// goes under the document's name with the document's data, the host's copy
// is removed once the job has taken it, and the next Print sends the test
// page again.
#include <gtest/gtest.h>

#include "../host/HostTestSupport.h"
#include "ServingHost.h"
#include "TemporaryFolder.h"
#include "TestCupsd.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace
{

// The documents in the host's private folders under folder (beside them,
// the preview's drawings come and go).
size_t PrivateFiles(const TemporaryFolder& folder)
{
    size_t count = 0;
    for (const std::string& made : ServingHost::PrivateFolders(folder.path().string()))
        for (const auto& entry : std::filesystem::directory_iterator(made))
            count += entry.path().filename().string().rfind("document-", 0) == 0 ? 1 : 0;
    return count;
}

} // namespace

TEST(QueueDocument, PrintsThePagesDocumentUnderItsNameThenRemovesIt)
{
    TestCupsd cupsd;
    std::string error;
    ASSERT_TRUE(cupsd.Start(&error)) << error;
    ASSERT_TRUE(cupsd.AddQueue("Office7200", ExamplePPD("VelqoLP7200.ppd"), {}, &error)) << error;
    TemporaryFolder folder("queue-document");
    ServingHost host({"--server", cupsd.Server(), "--printer", "Office7200", "--wait", "serve"},
                     folder.path().string());
    ASSERT_GT(host.Port(), 0) << host.Printed();
    std::ifstream file(HostFixture("five-pages.pdf"), std::ios::binary);
    std::stringstream pdf;
    pdf << file.rdbuf();
    std::string answer;
    ASSERT_EQ(host.SendDocument("Quarterly report.pdf", pdf.str(), &answer), 200) << answer;
    EXPECT_EQ(PrivateFiles(folder), 1u);

    nlohmann::json printed = host.Command("print");
    ASSERT_TRUE(printed.is_object());
    ASSERT_TRUE(printed["step"].value("ok", false)) << printed["step"].dump();
    nlohmann::json job = printed["step"]["job"];
    EXPECT_EQ(job.value("document", ""), "Quarterly report.pdf");
    EXPECT_EQ(job.value("state", ""), "completed") << job.dump();
    int id = job.value("id", 0);
    EXPECT_EQ(cupsd.JobAttributes(id)["job-name"], "Quarterly report.pdf");
    EXPECT_NE(cupsd.JobData(id), "") << "the backend received the document";
    // The job has the document: the host's copy goes, and the page shows none.
    EXPECT_TRUE(printed["state"]["document"].is_null()) << printed["state"]["document"].dump();
    EXPECT_EQ(PrivateFiles(folder), 0u);

    printed = host.Command("print");
    ASSERT_TRUE(printed["step"].value("ok", false)) << printed["step"].dump();
    EXPECT_EQ(cupsd.JobAttributes(printed["step"]["job"].value("id", 0))["job-name"], "Print Settings test page");
    EXPECT_EQ(host.Stop(), 0);
}
