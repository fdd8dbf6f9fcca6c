// pde-host: a print dialog that loads the Print Settings pane from its bundle,
// gives it a print session made from a PPD file, plays commands on it and
// reports what the pane showed and did; with serve, it shows the dialog to a
// browser.
#include <PlatformDriving/PlatformDriving.h>

#include "ChildProcess.h"
#include "DialogCommands.h"
#include "DialogPlayer.h"
#include "ExitCodes.h"
#include "HostCommandLine.h"
#include "HostPlaces.h"
#include "TerminalText.h"
#include "UserLanguage.h"
#include "WebServer.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>

namespace
{

int RunHost(int argc, char** argv);

// One run a run server forked: the program's run with the request's arguments.
int RunRequested(const char* program, const std::vector<std::string>& args)
{
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& word : words)
        pointers.push_back(&word[0]);
    pointers.push_back(nullptr);
    return RunHost(static_cast<int>(words.size()), pointers.data());
}

// The host's run: options, the dialog, its report; its exit status.
int RunHostUnguarded(int argc, char** argv)
{
    // A write past the file size limit fails and is reported, the old file
    // kept, rather than ending the program half way.
    std::signal(SIGXFSZ, SIG_IGN);
    HostOptions options;
    int exitCode = 0;
    if (!ParseHostOptions(argc, argv, options, &exitCode))
        return exitCode;
    if (options.runServer)
        return ServeChildRuns(
            [program = argv[0]](const std::vector<std::string>& args) { return RunRequested(program, args); });
    std::vector<HostCommand> commands;
    std::string error;
    if (!ParseCommands(options.commands, false, &commands, &error)) {
        std::fprintf(stderr, "pde-host: %s\n", PrintableText(error).c_str());
        return kExitSetupFailed;
    }
    SInt32 packedVersion = 0;
    if (!PDParseSystemVersion(options.systemVersion.c_str(), &packedVersion)) {
        std::fprintf(stderr, "pde-host: --system: \"%s\" is not a system version 10.x.y\n",
                     options.systemVersion.c_str());
        return kExitSetupFailed;
    }

    HostReport report;
    report.bundlePath = options.bundlePath;
    report.ppdPath = options.printerQueue.empty() ? options.ppdPath : "";
    report.liveObjectsAtStart = PDGetLiveObjectCount();
    PDResetRecords();
    PDSetSystemVersion(packedVersion);
    if (options.regionGiven)
        PDSetRegionCode(options.region);
    // The one language of the run, before libcups first reads a PPD.
    SetPlatformLanguage(options.language, options.languageGiven);
    bool interactive = commands.empty() && !options.serve && isatty(STDIN_FILENO) != 0;
    // Without commands and without a person at a terminal, the pane is shown once.
    if (commands.empty() && !interactive && !options.json && !options.serve)
        ParseCommands({"show"}, false, &commands, &error);

    DialogView serve = [&options](DialogPlayer& player, CFBundleRef bundle, HostReport& report, std::string* error) {
        WebServeRequest request;
        request.port = options.port;
        request.assetsDir = WebAssetsFolder();
        request.bundle = bundle;
        request.urlToStderr = options.json;
        request.language = options.language;
        return ServeDialog(request, player, report, error);
    };
    exitCode = RunDialogWithReadBack(options, packedVersion, commands, interactive, serve, report);

    report.liveObjects = PDGetLiveObjectCount();
    report.openCompiledPPDs = PDGetOpenCompiledPPDCount();
    report.haveCounts = true;
    // The report holds its own copies of the beeps, alerts and prints; the
    // platform's records of them go now.
    PDResetRecords();
    if (!report.error.empty())
        std::fprintf(stderr, "pde-host: %s\n", PrintableText(report.error).c_str());
    if (options.json) {
        std::cout << ReportToJson(report).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    } else if (options.checkLeaks || options.serve) {
        std::printf("Live objects after teardown: %ld (at start %ld); open compiled PPDs: %ld\n", report.liveObjects,
                    report.liveObjectsAtStart, report.openCompiledPPDs);
    }
    return exitCode;
}

// Memory held back for when an allocation fails: some code cannot take a
// failure where it allocates (a JSON value's destructor frees its children
// through a list of its own, and a throw out of a destructor ends the
// program), so a part of the reserve goes back and the allocation is tried
// again; only with the reserve spent does an allocation fail.
void* memoryReserve[8] = {};
constexpr size_t kMemoryReservePartBytes = 512u << 10;

// What operator new calls when memory runs out (see memoryReserve).
void GiveBackReserveOrFail()
{
    for (void*& part : memoryReserve)
        if (part != nullptr) {
            std::free(part);
            part = nullptr;
            return;
        }
    throw std::bad_alloc();
}

// The host's run, refused with a clear message when memory runs out in
// the host's own code (the pane and the platform answer memFullErr).
int RunHost(int argc, char** argv)
{
    for (void*& part : memoryReserve)
        if (part == nullptr)
            part = std::malloc(kMemoryReservePartBytes);
    std::set_new_handler(GiveBackReserveOrFail);
    try {
        return RunHostUnguarded(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("pde-host: not enough memory: the run was stopped\n", stderr);
        return kExitSetupFailed;
    }
}

} // namespace

int main(int argc, char** argv)
{
    return RunHost(argc, argv);
}
