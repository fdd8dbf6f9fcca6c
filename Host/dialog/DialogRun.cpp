// One run of the print dialog, from loading the bundle to the teardown.
#include "DialogRun.h"
#include "UserLanguage.h"

#include <PPDLib/PPDLib.h>
#include <PlatformDriving/PlatformDriving.h>

#include "CFConversions.h"

#include <cstdio>
#include <iostream>
#include <sstream>

// The exit status of a queue failure.
static int QueueExitCode(QueueFailure failure)
{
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
    case QueueFailure::WaitTimedOut:
        return kExitWaitTimedOut;
    case QueueFailure::BadInput:
        break;
    }
    return kExitSetupFailed;
}

// Why Initialize refused the printer, in words a person can act on.
// ppdSource is the PPD's file, or with fromQueue the address the queue hands it out at.
static std::string InitializeFailureText(OSStatus status, const LoadedPane& pane, const SessionRequest& request,
                                         const PrinterPPD& printer, const std::string& ppdSource, bool fromQueue)
{
    std::string text = "Initialize failed with status " + std::to_string(status);
    if (status == -9530) {
        if (!request.postScript)
            return text + ": the printer has no PostScript driver, so the pane does not serve it";
        CFTypeRef products = CFBundleGetValueForInfoDictionaryKey(PaneBundle(pane), CFSTR("PMProductsSupported"));
        bool listed = false;
        std::string list;
        for (CFIndex i = 0; products != nullptr && CFGetTypeID(products) == CFArrayGetTypeID() &&
                            i < CFArrayGetCount(static_cast<CFArrayRef>(products));
             i++) {
            std::string product = StringFromCF(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(products), i));
            listed = listed || product == request.modelName;
            list += (list.empty() ? "\"" : ", \"") + product + "\"";
        }
        if (!listed)
            return text + ": the printer \"" + request.modelName + "\" is not served (the bundle serves " +
                   (list.empty() ? "no printer" : list) + "); " +
                   MakeBundleAdvice(request.modelName, ppdSource, fromQueue);
        return text + ": no window of the bundle's nib is laid out for \"" + request.modelName + "\"";
    }
    if (status == -30870)
        return text + ": no row could be built (the PPD offers none of the pane's keys) or the session has no PPD";
    if (status == kPPDLibOpenErr) {
        text += ": the compiled-PPD library cannot read or compile the PPD";
        CFTypeRef keyList = CFBundleGetValueForInfoDictionaryKey(PaneBundle(pane), CFSTR("PMPPDKeysSupported"));
        if (keyList != nullptr && CFGetTypeID(keyList) == CFArrayGetTypeID())
            for (const std::string& tooMany :
                 TooManyChoicesTexts(RowKeysFromPPD(printer, static_cast<CFArrayRef>(keyList))))
                text += "; " + tooMany;
    }
    return text;
}

// The length of the UTF-8 sequence at text[at] when it is one character
// from U+00A0 up (not a C1 control, an overlong form, a surrogate or past
// U+10FFFF); 0 when the bytes there are not one.
static size_t PrintableSequenceLength(const std::string& text, size_t at)
{
    auto byte = [&text](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    unsigned lead = byte(at);
    size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                   : 0;
    if (length == 0)
        return 0;
    // The lead byte narrows the range of the second.
    unsigned low = lead == 0xC2 || lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    unsigned high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (size_t i = 2; i < length; i++)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    return length;
}

// The text as a terminal line may show it (see the header).
std::string PrintableText(const std::string& text)
{
    static const char kHexDigits[] = "0123456789abcdef";
    std::string shown;
    for (size_t at = 0; at < text.size();) {
        auto c = static_cast<unsigned char>(text[at]);
        size_t length = c >= 0x20 && c < 0x7F ? 1 : PrintableSequenceLength(text, at);
        if (length > 0) {
            shown.append(text, at, length);
            at += length;
            continue;
        }
        shown += "\\x";
        shown += kHexDigits[c >> 4];
        shown += kHexDigits[c & 0xF];
        at++;
    }
    return shown;
}

// Records a step (see the header).
void RecordStep(const StepResult& step, bool json, HostReport& report)
{
    if (!step.ok) {
        std::string words = step.command;
        for (const std::string& arg : step.args)
            words += " " + arg;
        std::fprintf(stderr, "pde-host: %s: %s\n", PrintableText(words).c_str(), PrintableText(step.message).c_str());
    }
    if (!json && !step.text.empty())
        std::fputs(step.text.c_str(), stdout);
    report.steps.push_back(step);
}

// Splits a line into words.
static std::vector<std::string> SplitWords(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream stream(line);
    std::string word;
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
        std::fflush(stdout);
        if (!std::getline(std::cin, line))
            break;
        std::vector<HostCommand> commands;
        std::string error;
        if (!ParseCommands(SplitWords(line), true, &commands, &error)) {
            std::fprintf(stderr, "pde-host: %s\n", PrintableText(error).c_str());
            continue;
        }
        for (const HostCommand& command : commands) {
            if (command.name == "quit")
                return;
            RecordStep(dialog.Run(command), false, report);
        }
    }
    std::fputs("\n", stdout);
}

DialogRun::DialogRun(const HostOptions& options, SInt32 packedVersion)
    : options_(options), packedVersion_(packedVersion), dialog_(pane_, session_, printer_)
{
    queue_.name = options.printerQueue;
    queue_.host = options.serverHost;
    queue_.port = options.serverPort;
    queue_.documentPath = options.documentPath;
    queue_.wait = options.wait;
    queue_.waitTimeoutSeconds = options.waitTimeoutSeconds;
    dialog_.SetJobSettings(options.jobSettings);
}

// Takes everything down in a print dialog's order (see the header).
DialogRun::~DialogRun()
{
    TakePaneDown();
    ClosePrinterPPD(printer_);
    ReleaseQueuePrinter(queuePrinter_);
    ReleasePlugIn(pane_);
}

// Takes the pane down in a print dialog's order: Close and Terminate, the
// interface and the instance, the window, the tickets and the session.
void DialogRun::TakePaneDown()
{
    dialog_.Terminate();
    ReleasePaneObjects(pane_);
    dialog_.DisposeDialogWindow();
    ReleaseHostSession(session_);
}

// Opens the printer's PPD, from the queue with --printer (with --server
// alone, the server's default queue), else from --ppd; the queue's installed
// options go into the request. Returns 0 or the
// exit status.
int DialogRun::OpenPrinter(SessionRequest& request, HostReport& report)
{
    std::string error;
    if (options_.printerQueue.empty() && !options_.serverHost.empty()) {
        if (int exitCode = TakeStartingQueue(report))
            return exitCode;
    } else if (options_.printerQueue.empty()) {
        if (!OpenPrinterPPD(options_.ppdPath, printer_, &error)) {
            report.error = error;
            return kExitSetupFailed;
        }
        return 0;
    }
    QueueError queueError;
    if (!TakePrinterFromQueue(queue_, queuePrinter_, printer_, &queueError)) {
        report.error = queueError.message;
        return QueueExitCode(queueError.failure);
    }
    report.ppdPath = queuePrinter_.ppdURL;
    report.printer = QueuePrinterToJson(queue_, queuePrinter_, printer_);
    request.installed = PPDInstalledDefaults(printer_);
    dialog_.SetPrintQueue(&queue_);
    return 0;
}

// Builds the session of the request, makes the window and runs Prologue and
// Initialize. Returns 0 or the exit status.
int DialogRun::StartPane(const SessionRequest& request, HostReport& report)
{
    std::string error;
    if (!BuildHostSession(request, printer_, session_, &error)) {
        report.error = error;
        return kExitSetupFailed;
    }
    report.paperName = session_.paperName;
    report.paperWidth = session_.paperWidth;
    report.paperLength = session_.paperLength;
    return OpenPane(request, true, report);
}

// Makes the pane's objects when there are none, the window, and runs
// Prologue and Initialize on the session; announce prints the prologue and
// the row warning. Returns 0 or the exit status.
int DialogRun::OpenPane(const SessionRequest& request, bool announce, HostReport& report)
{
    std::string error;
    if (pane_.pde == nullptr && !CreatePaneObjects(pane_, &error)) {
        report.error = error;
        return kExitSetupFailed;
    }
    Rect paneBounds =
        options_.paneBoundsGiven ? options_.paneBounds : PaneBoundsToHoldNib(PaneBundle(pane_), options_.paneBounds);
    if (!dialog_.CreateWindow(paneBounds, UserLanguage(options_.language), &error)) {
        report.error = error;
        return kExitSetupFailed;
    }
    report.prologue = dialog_.RunPrologue(packedVersion_);
    if (announce && !options_.json)
        std::fputs(PrologueText(report.prologue).c_str(), stdout);
    if (!report.prologue.ran || report.prologue.status != noErr) {
        report.error = "Prologue failed with status " + std::to_string(report.prologue.status);
        return kExitPaneFailed;
    }
    dialog_.SetTimeSearches(options_.timeSearches);
    report.initializeRan = true;
    report.initializeStatus = dialog_.RunInitialize();
    if (report.initializeStatus != noErr) {
        bool fromQueue = !queuePrinter_.ppdURL.empty();
        report.error = InitializeFailureText(report.initializeStatus, pane_, request, printer_,
                                             fromQueue ? queuePrinter_.ppdURL : printer_.path, fromQueue);
        return kExitPaneFailed;
    }
    report.warning = dialog_.RowWarning();
    if (announce && !report.warning.empty())
        std::fprintf(stderr, "pde-host: warning: %s\n", report.warning.c_str());
    return 0;
}

// The exit status after the commands, the last Sync and --save-settings, and
// the end state recorded.
int DialogRun::Finish(bool refused, HostReport& report)
{
    int exitCode = refused ? kExitCommandRefused : 0;
    if (dialog_.LastJobError().failure != QueueFailure::None)
        exitCode = QueueExitCode(dialog_.LastJobError().failure);
    if (!options_.saveSettingsPath.empty()) {
        std::string error;
        OSStatus status = dialog_.Sync(0);
        if (status != noErr) {
            report.error = "the last Sync to the ticket failed with status " + std::to_string(status);
            exitCode = kExitPaneFailed;
        } else if (!SaveSessionSettings(session_, options_.saveSettingsPath, &error,
                                        options_.scratchSettings ? FileDurability::kThisRunOnly
                                                                 : FileDurability::kSynced)) {
            report.error = error;
            exitCode = kExitSetupFailed;
        }
    }
    RecordEndState(dialog_, session_, report);
    return exitCode;
}

// Everything between loading the bundle and the teardown (see the header).
int DialogRun::Run(const std::vector<HostCommand>& commands, bool interactive, const DialogView& view,
                   HostReport& report)
{
    std::string error;
    report_ = &report;
    // A bundle picked for the printer is loaded once the printer is known.
    if (!PicksBundles()) {
        if (int exitCode = LoadPrinterBundle("", "", report))
            return exitCode;
    }
    report.bundleName = BundleName(PaneBundle(pane_));
    SessionRequest& request = request_;
    if (int exitCode = OpenPrinter(request, report))
        return exitCode;

    request.cupsPath = SystemHasCups(packedVersion_);
    request.modelName = !options_.model.empty()               ? options_.model
                        : !queuePrinter_.makeAndModel.empty() ? queuePrinter_.makeAndModel
                                                              : PPDNickName(printer_);
    request.postScript = !options_.notPostScript;
    request.installed.insert(request.installed.end(), options_.installed.begin(), options_.installed.end());
    request.paperName = options_.paperName;
    request.paperSizeGiven = options_.paperSizeGiven;
    request.paperWidth = options_.paperWidth;
    request.paperLength = options_.paperLength;
    request.settingsPath = options_.settingsPath;
    request.language = UserLanguage(options_.language);
    report.language = request.language;
    report.model = request.modelName;
    report.path = request.cupsPath ? "cups" : "compiled";
    if (request.modelName.empty()) {
        report.error = "the PPD has no NickName; give the printer's name with --model";
        return kExitSetupFailed;
    }
    if (PicksBundles()) {
        if (int exitCode = LoadPrinterBundle(request.modelName, printer_.path, report))
            return exitCode;
    }
    if (int exitCode = StartPane(request, report))
        return exitCode;
    dialog_.SetSetupChanger(
        [this](const InstalledOptions& installed, std::string* why) { return ChangeSetup(installed, why); });
    dialog_.SetPrinterChooser(
        {[this](std::vector<QueueSummary>* queues, std::string* why) { return ListPrinters(queues, why); },
         [this](const std::string& name, nlohmann::json* detail, std::string* why) {
             return ChangePrinter(name, detail, why);
         }});

    bool refused = false;
    for (const HostCommand& command : commands) {
        StepResult step = dialog_.Run(command);
        refused = refused || !step.ok;
        RecordStep(step, options_.json, report);
    }
    if (options_.serve) {
        if (!view || !view(dialog_, PaneBundle(pane_), session_, report, &error)) {
            report.error = view ? error : "this host cannot serve the dialog";
            return kExitSetupFailed;
        }
    } else if (interactive) {
        RunInteractive(dialog_, report);
    }
    return Finish(refused, report);
}

// The dialog, then the one that reads its settings back (see the header).
int RunDialogWithReadBack(const HostOptions& options, SInt32 packedVersion, const std::vector<HostCommand>& commands,
                          bool interactive, const DialogView& view, HostReport& report)
{
    int exitCode = 0;
    {
        DialogRun run(options, packedVersion);
        exitCode = run.Run(commands, interactive, view, report);
    }
    if (!options.readBack || exitCode != 0)
        return exitCode;

    HostOptions readOptions = options;
    readOptions.settingsPath = options.saveSettingsPath;
    readOptions.saveSettingsPath.clear();
    readOptions.readBack = false;
    std::vector<HostCommand> syncOut;
    std::string error;
    ParseCommands({"sync-out"}, false, &syncOut, &error);
    // The first report holds its own copies of the beeps, alerts and prints.
    PDResetRecords();
    HostReport readReport;
    {
        DialogRun run(readOptions, packedVersion);
        exitCode = run.Run(syncOut, false, DialogView(), readReport);
    }
    report.readBack = ReportToJson(readReport);
    if (!readReport.error.empty())
        std::fprintf(stderr, "pde-host: reading the saved settings back: %s\n", readReport.error.c_str());
    return exitCode;
}
