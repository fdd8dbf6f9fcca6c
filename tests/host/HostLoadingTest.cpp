// pde-host loading the real bundle: the prologue it reports on both PPD
// paths, and the clear refusals of bad bundles, PPDs, printers and files.
#include "HostTestSupport.h"

#include <sys/stat.h>

#include <cstdio>
#include <functional>

namespace
{

// The prologue the pane reports, and the CUPS decision for each system version.
TEST(HostPrologue, ReportsThePaneAndTheCupsDecisionForEachSystem)
{
    static const struct {
        const char* system;
        bool cupsOK;
        const char* path;
    } cases[] = {
        {"10.4.8", true, "cups"},
        {"10.3.0", true, "cups"},
        {"10.2.9", false, "compiled"},
        // Two-digit parts are capped at 9 when packed, so they never read as
        // an earlier system.
        {"10.4.11", true, "cups"},
        {"10.10.0", true, "cups"},
        {"10.2.10", false, "compiled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("--system ") + c.system);
        HostRun run = RunHost({"--system", c.system, "--json"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const nlohmann::json& report = run.json;
        ASSERT_TRUE(report.contains("prologue")) << run.out;
        const nlohmann::json& prologue = report["prologue"];
        EXPECT_EQ(prologue["creator"], "pde ");
        EXPECT_EQ(prologue["kind"], "com.velqo.print.pde.PrintSettingKind");
        EXPECT_EQ(prologue["title"], "Print Settings");
        EXPECT_EQ(prologue["maxH"], 150);
        EXPECT_EQ(prologue["maxV"], 300);
        EXPECT_EQ(prologue["cupsOK"], c.cupsOK) << "got " << prologue["cupsOK"] << ", expected " << c.cupsOK;
        EXPECT_EQ(report["path"], c.path);
        EXPECT_EQ(report["initialize"]["status"], 0);
        // The default printer is the bundled example, named by its NickName,
        // with the PPD's default paper.
        EXPECT_EQ(report["model"], "Velqo LP-7200 PS");
        EXPECT_FALSE(report["paper"]["name"].get<std::string>().empty());
        EXPECT_GT(report["paper"]["width"].get<double>(), 0);
        EXPECT_FALSE(report.contains("warning")) << report["warning"];
        ExpectBackToStart(report);
    }
}

// The text form prints the same prologue for a person.
TEST(HostPrologue, PrintsThePrologueAsText)
{
    HostRun run = RunHost({"--check-leaks"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("creator 'pde '"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("title \"Print Settings\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("150 x 300"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("cupsOK true"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Live objects after teardown"), std::string::npos) << run.out;
}

// Edits a copied bundle's Info.plist text.
using PlistEdit = std::function<std::string(const std::string&)>;

std::string BreakPlist(const std::string&)
{
    return "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>";
}

std::string DropFactories(const std::string& text)
{
    size_t start = text.find("<key>CFPlugInFactories</key>");
    size_t end = text.find("</dict>", start);
    if (start == std::string::npos || end == std::string::npos)
        return text;
    return text.substr(0, start) + text.substr(end + 7);
}

std::string RenameFactoryFunction(const std::string& text)
{
    std::string from = "<string>PrintSettingPluginFactory</string>";
    size_t at = text.find(from);
    if (at == std::string::npos)
        return text;
    return text.substr(0, at) + "<string>NoSuchFactoryFunction</string>" + text.substr(at + from.size());
}

// Each bad bundle, PPD, printer or file: a message that says what happened,
// a non-zero exit, and nothing left behind.
TEST(HostBadInput, RefusesWithAMessageAndLeavesNothingBehind)
{
    static const struct {
        const char* name;
        PlistEdit edit; // when set: run on a bundle copy with this Info.plist
        std::vector<std::string> args;
        int exitCode;
        const char* message; // part of stderr
    } cases[] = {
        {"missing bundle directory", nullptr, {"--bundle", "/nonexistent/VQPSSPDE01.plugin"}, 1, "does not exist"},
        {"Info.plist not a property list", BreakPlist, {}, 1, "Info.plist"},
        {"Info.plist without the factory", DropFactories, {}, 1, "CFPlugInFactories"},
        {"executable without the factory function", RenameFactoryFunction, {}, 1, "NoSuchFactoryFunction"},
        {"missing PPD", nullptr, {"--ppd", "/nonexistent/printer.ppd"}, 1, "No such file or directory"},
        {"PPD libcups cannot read",
         nullptr,
         {"--ppd", HostFixture("bad-order.ppd")},
         1,
         "Bad OrderDependency on line 10"},
        {"PPD line without its asterisk",
         nullptr,
         {"--ppd", HostFixture("missing-asterisk.ppd")},
         1,
         "Missing asterisk in column 1 on line 11"},
        {"printer not served", nullptr, {"--model", "Velqo LP-1 PS"}, 2, "\"Velqo LP-1 PS\" is not served"},
        {"served name in other letter case", nullptr, {"--model", "velqo lp-7200 ps"}, 2, "is not served"},
        {"not a PostScript printer", nullptr, {"--not-postscript"}, 2, "no PostScript driver"},
        {"installed option the PPD lacks",
         nullptr,
         {"--installed", "VQNoSuchOption=True"},
         1,
         "the PPD has no option VQNoSuchOption"},
        {"paper the PPD lacks", nullptr, {"--paper", "Tabloid"}, 1, "\"Tabloid\" is not a page size of the PPD"},
        {"settings file missing", nullptr, {"--settings", "/nonexistent/settings.plist"}, 1, "cannot open"},
        {"system version not 10.x.y", nullptr, {"--system", "9.2"}, 1, "not a system version"},
        {"unknown command", nullptr, {"frobnicate"}, 1, "unknown command"},
        // Mistakes CLI11 finds exit 1 as well, as documented.
        {"unknown option", nullptr, {"--no-such-option"}, 1, "--no-such-option"},
        {"flag given a value it cannot take", nullptr, {"--check-leaks=maybe"}, 1, "--check-leaks"},
        {"serve after another command", nullptr, {"show", "serve"}, 1, "unknown command \"serve\""},
        {"port without serve", nullptr, {"--port", "8631", "show"}, 1, "--port: only with serve"},
        {"port out of range", nullptr, {"serve", "--port", "65536"}, 1, "expected a port from 0 to 65535"},
        {"port not a number", nullptr, {"serve", "--port", "80x"}, 1, "expected a port from 0 to 65535"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        std::vector<std::string> args = c.args;
        if (c.edit) {
            std::string bundle = temp.Path() + "/VQPSSPDE01.plugin";
            CopyTree(PANE_BUNDLE_DIR, bundle);
            std::string plist = bundle + "/Contents/Info.plist";
            WriteTextFile(plist, c.edit(ReadTextFile(plist)));
            args.insert(args.end(), {"--bundle", bundle});
        }
        args.push_back("--json");
        HostRun run = RunHost(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << "got exit " << run.exitCode << ", expected " << c.exitCode << "\n"
                                            << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos)
            << "stderr: " << run.err << "\nexpected to contain: " << c.message;
        // Once the host got past its command line it still reports, with its counts.
        if (run.json.is_object()) {
            EXPECT_NE(run.json.value("error", "").find(c.message), std::string::npos) << run.json.dump();
            ExpectBackToStart(run.json);
        }
    }
}

TEST(HostBadInput, CommandLineMistakesExitOneAndHelpExitsZero)
{
    static const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    } cases[] = {
        {{"--ppd"}, 1, "--ppd"}, // an option's value missing at the end
        {{"--nope"}, 1, "--nope"},
        {{"--help"}, 0, "Commands:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        HostRun run = RunHost(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << "got exit " << run.exitCode << ", expected " << c.exitCode;
        EXPECT_NE((run.out + run.err).find(c.message), std::string::npos) << run.out << run.err;
    }
}

// A printer the pane refuses still gets Terminate and a full teardown, on
// both paths; the JSON says which status Initialize gave.
TEST(HostBadInput, ReportsTheInitializeStatusOfAnUnservedPrinter)
{
    for (const char* system : {"10.4.8", "10.2.9"}) {
        SCOPED_TRACE(system);
        HostRun run = RunHost({"--system", system, "--model", "Other Printer", "--json", "show"});
        EXPECT_EQ(run.exitCode, 2) << run.err;
        ASSERT_TRUE(run.json.is_object()) << run.out;
        EXPECT_EQ(run.json["initialize"]["status"], -9530);
        EXPECT_TRUE(run.json["steps"].empty()) << "no command runs on a pane that failed to build";
        ExpectBackToStart(run.json);
    }
}

// The shared libraries ldd lists for a program, one per line.
std::string SharedLibrariesOf(const std::string& path)
{
    std::string command = "ldd '" + path + "' 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return std::string();
    std::string text;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, got);
    pclose(pipe);
    return text;
}

// The HTTP library is loaded only to serve: no program of the host links it
// (nor the libraries of the one it replaced), and a host whose module is
// missing does everything but serve, which says what it lacks.
TEST(HostServeModule, OnlyServeLoadsTheHttpServer)
{
    const std::string hostFolder = std::string(PANE_BUILD_DIR) + "/Host";
    for (const char* program : {"pde-host", "pde-bundle", "pde-corpus"}) {
        SCOPED_TRACE(program);
        std::string libraries = SharedLibrariesOf(hostFolder + "/" + program);
        ASSERT_NE(libraries.find("libc.so"), std::string::npos) << "ldd listed nothing: " << libraries;
        for (const char* serveOnly : {"libmicrohttpd", "libcpp-httplib", "libssl", "libcrypto", "libbrotli"})
            EXPECT_EQ(libraries.find(serveOnly), std::string::npos) << program << " links " << serveOnly;
    }
    EXPECT_NE(SharedLibrariesOf(PANE_HTTP_MODULE_PATH).find("libmicrohttpd"), std::string::npos);

    TempDir dir;
    const std::string lonelyHost = dir.Path() + "/pde-host";
    WriteTextFile(lonelyHost, ReadTextFile(PANE_HOST_PATH));
    ASSERT_EQ(chmod(lonelyHost.c_str(), 0755), 0);
    HostRun run = RunProgram(lonelyHost, {"--json", "set", "InputSlot", "Manual", "summary"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    ExpectBackToStart(run.json);

    HostRun serve = RunProgram(lonelyHost, {"serve"});
    EXPECT_EQ(serve.exitCode, 1) << serve.out << serve.err;
    EXPECT_NE(serve.err.find("cannot load the HTTP server " + dir.Path() + "/pde-host-http.so"), std::string::npos)
        << serve.err;
}

} // namespace
