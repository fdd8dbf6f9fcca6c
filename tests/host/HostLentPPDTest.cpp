// The host's PPD on the compiled path: the session lends the host's parse to
// the compiled-PPD library, which compiles the same tables from it as from
// the file, leaves the host's marks alone, and has it back before the host
// closes it; the CUPS path lends nothing.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include "CompiledPPDSupport.h"
#include "SessionBuilder.h"

#include <PlatformDriving/PlatformDriving.h>

#include <gtest/gtest.h>

namespace
{

const std::string kExample = std::string(PANE_SOURCE_DIR) + "/examples/VelqoLP7200.ppd";

// The compiled tables of the PPD the printer information ticket names.
std::string CompiledFromTicket(PMTicketRef printerInfo)
{
    PPDContext context = nullptr;
    FSSpec spec;
    if (ppdOpenCompiledPPDFromTicket(printerInfo, &context, &spec) != noErr)
        return std::string();
    std::string view = DescribeCompiledPPD(context);
    ppdCloseCompiledPPDFromTicket(context, &spec);
    return view;
}

// The choice marked for key in the host's record, "" for none.
std::string MarkedChoice(const PrinterPPD& printer, const char* key)
{
    ppd_choice_t* marked = ppdFindMarkedChoice(printer.ppd, key);
    return marked != nullptr ? marked->choice : "";
}

class HostLentPPD : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_lentAtStart = PDGetLentParsedPPDCount();
        m_openAtStart = PDGetOpenCompiledPPDCount();
    }
    void TearDown() override
    {
        EXPECT_EQ(m_lentAtStart, PDGetLentParsedPPDCount()) << "records left lent";
        EXPECT_EQ(m_openAtStart, PDGetOpenCompiledPPDCount()) << "compiled PPDs left open";
    }
    long m_lentAtStart = 0;
    long m_openAtStart = 0;
};

TEST_F(HostLentPPD, CompiledPathLendsTheParseUntilThePPDCloses)
{
    OpenCompiledPPD fromFile(kExample);
    ASSERT_EQ(noErr, fromFile.status);
    std::string expected = DescribeCompiledPPD(fromFile.context);

    PrinterPPD printer;
    std::string error;
    ASSERT_TRUE(OpenPrinterPPD(kExample, printer, &error)) << error;
    SessionRequest request;
    request.cupsPath = false;
    request.modelName = "Velqo LP-7200 PS";
    request.installed = {{"VQOptionalTray", "True"}}; // not the PPD's default
    HostSession session;
    ASSERT_TRUE(BuildHostSession(request, printer, session, &error)) << error;
    EXPECT_TRUE(printer.lent);
    EXPECT_EQ(m_lentAtStart + 1, PDGetLentParsedPPDCount());

    // The pane's view is the file's, whatever the host has marked, and the
    // host's marks survive the pane's opening and closing.
    EXPECT_EQ("True", MarkedChoice(printer, "VQOptionalTray"));
    EXPECT_EQ(expected, CompiledFromTicket(session.printerInfo));
    EXPECT_EQ("True", MarkedChoice(printer, "VQOptionalTray"));

    // Building the session again keeps one loan.
    ASSERT_TRUE(BuildHostSession(request, printer, session, &error)) << error;
    EXPECT_EQ(m_lentAtStart + 1, PDGetLentParsedPPDCount());

    ReleaseHostSession(session);
    ClosePrinterPPD(printer);
    EXPECT_FALSE(printer.lent);
    EXPECT_EQ(m_lentAtStart, PDGetLentParsedPPDCount());
    ClosePrinterPPD(printer); // closing twice closes nothing
}

TEST_F(HostLentPPD, ReopeningTakesTheLoanBack)
{
    PrinterPPD printer;
    std::string error;
    ASSERT_TRUE(OpenPrinterPPD(kExample, printer, &error)) << error;
    ASSERT_TRUE(LendPrinterPPD(printer));
    EXPECT_EQ(m_lentAtStart + 1, PDGetLentParsedPPDCount());
    ASSERT_TRUE(OpenPrinterPPD(kExample, printer, &error)) << error;
    EXPECT_FALSE(printer.lent);
    EXPECT_EQ(m_lentAtStart, PDGetLentParsedPPDCount());
    ClosePrinterPPD(printer);
    EXPECT_FALSE(LendPrinterPPD(printer)) << "nothing open";
}

TEST_F(HostLentPPD, CupsPathLendsNothing)
{
    PrinterPPD printer;
    std::string error;
    ASSERT_TRUE(OpenPrinterPPD(kExample, printer, &error)) << error;
    SessionRequest request;
    request.modelName = "Velqo LP-7200 PS";
    HostSession session;
    ASSERT_TRUE(BuildHostSession(request, printer, session, &error)) << error;
    EXPECT_FALSE(printer.lent);
    EXPECT_EQ(m_lentAtStart, PDGetLentParsedPPDCount());
    ReleaseHostSession(session);
    ClosePrinterPPD(printer);
}

} // namespace
