// pde-host: a print dialog that loads the Print Settings pane from its bundle,
// gives it a print session made from a PPD file, plays commands on it and
// reports what the pane showed and did.
#include <PPDLib/PPDLib.h>
#include <PlatformDriving/PlatformDriving.h>

#include "BundleLoader.h"
#include "CFConversions.h"
#include "Dialog.h"
#include "HostOptions.h"
#include "PrintQueue.h"
#include "PrinterPPD.h"
#include "Report.h"
#include "SessionBuilder.h"
#include "WebServer.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <sstream>

// Exit statuses.
enum {
    kExitSetupFailed = 1,    // bad bundle, PPD, settings file or option
    kExitPaneFailed = 2,     // Prologue or Initialize failed
    kExitCommandRefused = 3, // a command given on the command line was refused
    kExitNoServer = 4,       // the CUPS server of --printer does not answer
    kExitNoQueue = 5,        // the server has no such queue, or the queue no PPD
    kExitJobRefused = 6      // the server refused the job, or (--wait) it did not complete
};

// The exit status of a queue failure.
static int QueueExitCode(QueueFailure failure)
{
    // The switch has no default case, and success maps to 0, so a caller can return the result
    // directly as the exit status.
    switch (failure) {
    case QueueFailure::None:
        return 0;
    case QueueFailure::NoServer:
        return kExitNoServer;
    case QueueFailure::NoQueue:
        return kExitNoQueue;
    case QueueFailure::JobRefused:
    case QueueFailure::JobFailed:
        return kExitJobRefused;
    case QueueFailure::BadInput:
        break;
    }
    // BadInput lands here: a queue name or document turned down before the server is asked counts
    // as a setup failure, like a bad option.
    return kExitSetupFailed;
}

// Why Initialize refused the printer, in words a person can act on.
static std::string InitializeFailureText(OSStatus status, const LoadedPane& pane, const SessionRequest& request,
                                         const PrinterPPD& printer)
{
    std::string text = "Initialize failed with status " + std::to_string(status);
    // One status covers several causes, so they are ruled out in turn: first the driver, then the
    // product list, and what remains is put down to the nib.
    if (status == -9530) {
        if (!request.postScript)
            return text + ": the printer has no PostScript driver, so the pane does not serve it";
        // A Get function hands out a borrowed reference, so nothing is released here. The value is
        // null when the bundle has no such key.
        CFTypeRef products = CFBundleGetValueForInfoDictionaryKey(PaneBundle(pane), CFSTR("PMProductsSupported"));
        bool listed = false;
        std::string list;
        // The null and type tests come before the cast and are repeated in the loop condition, so
        // a missing key or a value that is not an array gives zero rounds, and the message then
        // says "no printer".
        for (CFIndex i = 0; products != nullptr && CFGetTypeID(products) == CFArrayGetTypeID() &&
                            i < CFArrayGetCount(static_cast<CFArrayRef>(products));
             i++) {
            std::string product = StringFromCF(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(products), i));
            // The comparison is exact, so a difference in case or spacing counts as not listed.
            // Once a product has matched, later ones cannot undo it.
            listed = listed || product == request.modelName;
            // The separator goes in front of each product but the first: products A and B give
            // "A", "B", each in its own quotes.
            list += (list.empty() ? "\"" : ", \"") + product + "\"";
        }
        if (!listed)
            return text + ": the printer \"" + request.modelName + "\" is not served (the bundle serves " +
                   (list.empty() ? "no printer" : list) + ")";
        // Reached by elimination: the printer has PostScript and its name is in the list, so the
        // product check cannot be what failed.
        return text + ": no window of the bundle's nib is laid out for \"" + request.modelName + "\"";
    }
    if (status == -30870)
        return text + ": no row could be built (the PPD offers none of the pane's keys) or the session has no PPD";
    if (status == kPPDLibOpenErr) {
        // The general reason comes first; each text about a row key with too many choices is then
        // added after a semicolon, so the message may name several keys or none.
        text += ": the compiled-PPD library cannot read or compile the PPD";
        CFTypeRef keyList = CFBundleGetValueForInfoDictionaryKey(PaneBundle(pane), CFSTR("PMPPDKeysSupported"));
        if (keyList != nullptr && CFGetTypeID(keyList) == CFArrayGetTypeID())
            for (const std::string& tooMany :
                 TooManyChoicesTexts(RowKeysFromPPD(printer, static_cast<CFArrayRef>(keyList))))
                text += "; " + tooMany;
    }
    // A status with no case above leaves with its number alone.
    return text;
}

// Records a step, prints it for the person and its refusal on stderr.
static void RecordStep(const StepResult& step, bool json, HostReport& report)
{
    // Refusals go to stderr in JSON mode too, because stdout must then carry nothing but the
    // report.
    if (!step.ok) {
        std::string words = step.command;
        for (const std::string& arg : step.args)
            words += " " + arg;
        std::fprintf(stderr, "pde-host: %s: %s\n", words.c_str(), step.message.c_str());
    }
    // The text is written with fputs and not as a printf format, so a percent sign in it is
    // printed as it is.
    if (!json && !step.text.empty())
        std::fputs(step.text.c_str(), stdout);
    // Refused steps are recorded as well, so the report shows the whole run in the order it was
    // played.
    report.steps.push_back(step);
}

// Splits a line into words.
static std::vector<std::string> SplitWords(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream stream(line);
    std::string word;
    // Extraction skips any run of blanks and knows no quoting, so a word can never contain a
    // space; a blank line gives an empty list.
    while (stream >> word)
        words.push_back(word);
    return words;
}

// Reads commands from the person line by line until "quit" or the end of input.
static void RunInteractive(Dialog& dialog, HostReport& report)
{
    RecordStep(dialog.Run(HostCommand{"show", {}}), false, report);
    std::fputs("Type a command (\"help\" lists them, \"quit\" ends).\n", stdout);
    std::string line;
    for (;;) {
        std::fputs("pde-host> ", stdout);
        // The prompt has no newline, so without the flush a line-buffered stdout could hold it
        // back while the program waits for input.
        std::fflush(stdout);
        if (!std::getline(std::cin, line))
            break;
        std::vector<HostCommand> commands;
        std::string error;
        // The whole line is parsed before any of it runs, so an error in its second command also
        // keeps the first from running. The person is told and prompted again.
        if (!ParseCommands(SplitWords(line), true, &commands, &error)) {
            std::fprintf(stderr, "pde-host: %s\n", error.c_str());
            continue;
        }
        for (const HostCommand& command : commands) {
            // Commands earlier on the line have already run when "quit" is reached; those after it
            // are dropped.
            if (command.name == "quit")
                return;
            RecordStep(dialog.Run(command), false, report);
        }
    }
    // Only the end of input gets here. The newline moves the terminal off the unanswered prompt.
    std::fputs("\n", stdout);
}

// Everything between loading the bundle and the pane's Terminate. Returns the
// exit status; report.error says what failed.
static int RunDialog(const HostOptions& options, const std::vector<HostCommand>& commands, SInt32 packedVersion,
                     bool interactive, LoadedPane& pane, const PrintQueue* queue, QueuePrinter& queuePrinter,
                     PrinterPPD& printer, HostSession& session, Dialog& dialog, HostReport& report)
{
    std::string error;
    // This and the later failures simply return: RunHost does the teardown whatever the status, so
    // nothing is released in this function.
    if (!LoadPane(options.bundlePath, pane, &error)) {
        report.error = error;
        return kExitSetupFailed;
    }
    SessionRequest request;
    if (queue != nullptr) {
        QueueError queueError;
        if (!TakePrinterFromQueue(*queue, queuePrinter, printer, &queueError)) {
            report.error = queueError.message;
            return QueueExitCode(queueError.failure);
        }
        // The report names the server's address for the PPD, since the local copy that was opened
        // is gone after the run.
        report.ppdPath = queuePrinter.ppdURL;
        report.printer = QueuePrinterToJson(*queue, queuePrinter, printer);
        // The queue's installed options go in first; those from the command line are appended to
        // them below.
        request.installed = PPDInstalledDefaults(printer);
        dialog.SetPrintQueue(queue);
    } else if (!OpenPrinterPPD(options.ppdPath, printer, &error)) {
        report.error = error;
        return kExitSetupFailed;
    }

    // The system version chosen with --system, not the machine's own, decides between the CUPS and
    // the compiled path.
    request.cupsPath = SystemHasCups(packedVersion);
    // A name given with --model wins, then the queue's make and model, then the PPD's NickName.
    // Without a queue, makeAndModel is still empty, so the choice falls through to the PPD.
    request.modelName = !options.model.empty()               ? options.model
                        : !queuePrinter.makeAndModel.empty() ? queuePrinter.makeAndModel
                                                             : PPDNickName(printer);
    request.postScript = !options.notPostScript;
    request.installed.insert(request.installed.end(), options.installed.begin(), options.installed.end());
    request.paperName = options.paperName;
    request.paperSizeGiven = options.paperSizeGiven;
    request.paperWidth = options.paperWidth;
    request.paperLength = options.paperLength;
    request.settingsPath = options.settingsPath;
    report.model = request.modelName;
    report.path = request.cupsPath ? "cups" : "compiled";
    if (request.modelName.empty()) {
        report.error = "the PPD has no NickName; give the printer's name with --model";
        return kExitSetupFailed;
    }
    if (!BuildHostSession(request, printer, session, &error)) {
        report.error = error;
        return kExitSetupFailed;
    }
    // The paper is read back from the session and not from the request, so the report shows what
    // the session was built with.
    report.paperName = session.paperName;
    report.paperWidth = session.paperWidth;
    report.paperLength = session.paperLength;

    if (!dialog.CreateWindow(options.paneBounds, &error)) {
        report.error = error;
        return kExitSetupFailed;
    }
    report.prologue = dialog.RunPrologue(packedVersion);
    if (!options.json)
        std::fputs(PrologueText(report.prologue).c_str(), stdout);
    // Both tests are needed: a Prologue that was not run has no status to trust, and one that ran
    // may still have failed.
    if (!report.prologue.ran || report.prologue.status != noErr) {
        report.error = "Prologue failed with status " + std::to_string(report.prologue.status);
        return kExitPaneFailed;
    }
    // Set before the result is looked at, so the report can tell an Initialize that failed from
    // one that was never reached.
    report.initializeRan = true;
    report.initializeStatus = dialog.RunInitialize();
    if (report.initializeStatus != noErr) {
        report.error = InitializeFailureText(report.initializeStatus, pane, request, printer);
        return kExitPaneFailed;
    }
    report.warning = dialog.RowWarning();
    if (!report.warning.empty())
        std::fprintf(stderr, "pde-host: warning: %s\n", report.warning.c_str());

    // A refused command does not stop the ones after it; the refusal is remembered and decides the
    // exit status once all have run.
    bool refused = false;
    for (const HostCommand& command : commands) {
        StepResult step = dialog.Run(command);
        refused = refused || !step.ok;
        RecordStep(step, options.json, report);
    }
    // The command-line commands have run by now, so the browser starts from the state they left.
    if (options.serve) {
        WebServeRequest serve;
        serve.port = options.port;
        serve.assetsDir = PANE_WEB_DIR;
        serve.bundle = PaneBundle(pane);
        // With JSON on stdout, the address for the browser has to go to stderr to keep the report
        // parseable.
        serve.urlToStderr = options.json;
        if (!ServeDialog(serve, dialog, session, report, &error)) {
            report.error = error;
            return kExitSetupFailed;
        }
    } else if (interactive) {
        // Refusals typed here are recorded as steps but leave the exit status alone, which looks
        // at the command-line commands.
        RunInteractive(dialog, report);
    }

    // Later failures outrank earlier ones: with a refused command the status is 3, a job the
    // server refused turns it into 6, and settings that then cannot be written turn it into 1.
    int exitCode = refused ? kExitCommandRefused : 0;
    if (dialog.LastJobError().failure != QueueFailure::None)
        exitCode = QueueExitCode(dialog.LastJobError().failure);
    if (!options.saveSettingsPath.empty()) {
        // Sync comes before saving so that the pane's current choices are in the ticket; if it
        // fails, no file is written.
        OSStatus status = dialog.Sync(0);
        if (status != noErr) {
            report.error = "the last Sync to the ticket failed with status " + std::to_string(status);
            exitCode = kExitPaneFailed;
        } else if (!SaveSessionSettings(session, options.saveSettingsPath, &error)) {
            report.error = error;
            exitCode = kExitSetupFailed;
        }
    }
    // This must happen before returning, because RunHost next terminates the pane and releases the
    // session it reads from.
    RecordEndState(dialog, session, report);
    return exitCode;
}

// Runs the dialog and takes everything down in the order a print dialog does:
// Close and Terminate, the interface and the instance, the window, the
// tickets and the session, the PPD, the plug-in.
static int RunHost(const HostOptions& options, const std::vector<HostCommand>& commands, SInt32 packedVersion,
                   bool interactive, HostReport& report)
{
    // These are declared outside the inner block because the dialog is built on them and must be
    // destroyed before they are released.
    LoadedPane pane;
    PrinterPPD printer;
    HostSession session;
    PrintQueue queue;
    queue.name = options.printerQueue;
    queue.host = options.serverHost;
    queue.port = options.serverPort;
    queue.documentPath = options.documentPath;
    queue.wait = options.wait;
    QueuePrinter queuePrinter;
    int exitCode;
    {
        Dialog dialog(pane, session, printer);
        exitCode =
            RunDialog(options, commands, packedVersion, interactive, pane,
                      options.printerQueue.empty() ? nullptr : &queue, queuePrinter, printer, session, dialog, report);
        // Runs after failures as well, since RunDialog's early returns all come back here.
        dialog.Terminate();
        ReleasePaneObjects(pane);
        dialog.DisposeDialogWindow();
    }
    ReleaseHostSession(session);
    ClosePrinterPPD(printer);
    // The PPD was opened from the queue's local copy, so the copy is let go after the PPD is
    // closed.
    ReleaseQueuePrinter(queuePrinter);
    ReleasePlugIn(pane);
    return exitCode;
}

int main(int argc, char** argv)
{
    HostOptions options;
    int exitCode = 0;
    // False means the run ends here, with the status the parser chose.
    if (!ParseHostOptions(argc, argv, options, &exitCode))
        return exitCode;
    std::vector<HostCommand> commands;
    std::string error;
    // Commands are parsed before anything is loaded, so a mistyped one ends the program without a
    // pane or a job having been started.
    if (!ParseCommands(options.commands, false, &commands, &error)) {
        std::fprintf(stderr, "pde-host: %s\n", error.c_str());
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
    // The baseline for the count after teardown, so it has to be taken before the run creates
    // anything.
    report.liveObjectsAtStart = PDGetLiveObjectCount();
    PDResetRecords();
    // The version and region are set before RunHost, so that they are in place when the pane is
    // loaded.
    PDSetSystemVersion(packedVersion);
    if (options.regionGiven)
        PDSetRegionCode(options.region);
    // A prompt needs a person: any command, --serve or a stdin that is a pipe or file turns it
    // off.
    bool interactive = commands.empty() && !options.serve && isatty(STDIN_FILENO) != 0;
    // Without commands and without a person at a terminal, the pane is shown once.
    if (commands.empty() && !interactive && !options.json && !options.serve)
        ParseCommands({"show"}, false, &commands, &error);

    exitCode = RunHost(options, commands, packedVersion, interactive, report);

    // RunHost has released everything by now, so a count above the one at the start means objects
    // were left over.
    report.liveObjects = PDGetLiveObjectCount();
    report.openCompiledPPDs = PDGetOpenCompiledPPDCount();
    report.haveCounts = true;
    // The report holds its own copies of the beeps, alerts and prints; the
    // platform's records of them go now.
    PDResetRecords();
    if (!report.error.empty())
        std::fprintf(stderr, "pde-host: %s\n", report.error.c_str());
    if (options.json) {
        // By default dump throws on bytes that are not valid UTF-8. With replace they become
        // replacement characters, so one odd string from a PPD cannot cost the whole report.
        std::cout << ReportToJson(report).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    } else if (options.checkLeaks || options.serve) {
        std::printf("Live objects after teardown: %ld (at start %ld); open compiled PPDs: %ld\n", report.liveObjects,
                    report.liveObjectsAtStart, report.openCompiledPPDs);
    }
    return exitCode;
}
