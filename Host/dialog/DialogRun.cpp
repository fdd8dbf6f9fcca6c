// One dialog's life, from loading the bundle to the teardown.
#include "DialogRun.h"

#include <PPDLib/PPDLib.h>
#include <PPDText/PPDRules.h>

#include "CFConversions.h"
#include "ExitCodes.h"
#include "InstalledOptions.h"
#include "TerminalText.h"

#include <cstdio>
#include <utility>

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
    if (status == memFullErr)
        return text + ": not enough memory";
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

DialogRun::DialogRun(const HostOptions& options, SInt32 packedVersion)
    : options_(options), packedVersion_(packedVersion), dialog_(pane_, session_, printer_), jobs_(dialog_)
{
    queue_.name = options.printerQueue;
    queue_.host = options.serverHost;
    queue_.port = options.serverPort;
    queue_.documentPath = options.documentPath;
    queue_.wait = options.wait;
    queue_.waitTimeoutSeconds = options.waitTimeoutSeconds;
    jobs_.SetSettings(options.jobSettings);
}

// Takes everything down in a print dialog's order (see the header).
DialogRun::~DialogRun()
{
    TakePaneDown();
    ClosePrinterPPD(printer_);
    ReleaseQueuePrinter(queuePrinter_);
    ReleasePlugIn(pane_);
    RemovePrivateBundle(bundle_);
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
    report.printer["defaults"] = TakeUserDefaults(request);
    jobs_.SetPrintQueue(&queue_);
    return 0;
}

// The queue's defaults and the user's lpoptions for it, as lp starts from
// them: the choices of the PPD's options (installable ones left out) go into
// the request's starting choices, the page layout into the dialog's own
// settings; the others are not the dialog's. Returns what it took, as JSON;
// when they cannot be read, says so on stderr and takes nothing.
nlohmann::json DialogRun::TakeUserDefaults(SessionRequest& request)
{
    nlohmann::json taken = nlohmann::json::object();
    std::vector<std::pair<std::string, std::string>> options;
    QueueError error;
    if (!ReadQueueDefaults(queue_, &options, &error)) {
        std::fprintf(stderr, "pde-host: warning: the dialog starts without the user's defaults: %s\n",
                     PrintableText(error.message).c_str());
        return taken;
    }
    JobSettings settings = jobs_.Settings();
    for (const auto& option : options) {
        bool isChoice = FindInstallableOption(printer_, option.first) == nullptr &&
                        PPDHasChoice(printer_, option.first, option.second);
        if (isChoice)
            request.startingChoices.push_back(option);
        if (isChoice || TakeLayoutOption(option.first, option.second, &settings))
            taken[option.first] = option.second;
    }
    jobs_.SetSettings(settings);
    return taken;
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
    if (!dialog_.CreateWindow(paneBounds, options_.language, &error)) {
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
    report.initializeRan = true;
    report.initializeStatus = dialog_.RunInitialize();
    if (report.initializeStatus != noErr) {
        bool fromQueue = !queuePrinter_.ppdURL.empty();
        report.error = InitializeFailureText(report.initializeStatus, pane_, request, printer_,
                                             fromQueue ? queuePrinter_.ppdURL : printer_.path, fromQueue);
        return kExitPaneFailed;
    }
    // The person's Collated box leads once they could have set it: on a
    // set-up after the first (announced) one, or given on the command line.
    jobs_.TakeCollateRow(!announce || options_.collateGiven);
    report.warning = dialog_.RowWarning();
    if (announce && !report.warning.empty())
        std::fprintf(stderr, "pde-host: warning: %s\n", report.warning.c_str());
    return 0;
}

// The exit status after the commands, the last Sync and --save-settings (see
// the header).
int DialogRun::Finish(bool refused, HostReport& report)
{
    int exitCode = refused ? kExitCommandRefused : 0;
    if (jobs_.LastJobError().failure != QueueFailure::None)
        exitCode = QueueExitCode(jobs_.LastJobError().failure);
    if (!options_.saveSettingsPath.empty()) {
        std::string error;
        OSStatus status = dialog_.Sync(0);
        if (status != noErr) {
            report.error = "the last Sync to the ticket failed with status " + std::to_string(status);
            exitCode = kExitPaneFailed;
        } else if (!SaveSessionSettings(session_, printer_, options_.saveSettingsPath, &error,
                                        options_.scratchSettings ? FileDurability::kThisRunOnly
                                                                 : FileDurability::kSynced)) {
            report.error = error;
            exitCode = kExitSetupFailed;
        }
    }
    return exitCode;
}

// Loads the bundle and starts the pane on the printer (see the header).
int DialogRun::Start(HostReport& report)
{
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

    request.cupsPath = IsPPDReadThroughCups(packedVersion_);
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
    request.language = options_.language;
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
    return StartPane(request, report);
}

// Puts the print settings ticket's PPD dictionary back to settings; a failure
// to do so leaves the ticket as the pane last wrote it.
static void PutBackSettings(HostSession& session, CFDictionaryRef settings)
{
    std::string ignored;
    if (settings != nullptr)
        PutSessionSettings(session, settings, &ignored);
}

// Makes the session again with other installed options, as a print dialog
// does when the printer's setup changes (see the header).
bool DialogRun::ChangeSetup(const InstalledOptions& installed, std::string* error)
{
    SessionRequest next = request_;
    next.installed = installed;
    return SetUpAgain(next, nullptr, error);
}

// The pane set up again on a new session, and with incoming on another
// printer (see the header).
bool DialogRun::SetUpAgain(const SessionRequest& nextRequest, IncomingPrinter* incoming, std::string* error)
{
    if (error == nullptr)
        return false;
    error->clear();
    // The user's choices, as the old pane writes them into the ticket.
    CFMutableDictionaryRef ticket = SessionPPDDictionary(session_);
    ScopedCF<CFDictionaryRef> before(ticket != nullptr ? CFDictionaryCreateMutableCopy(kCFAllocatorDefault, 0, ticket)
                                                       : nullptr);
    if (before.Get() == nullptr) {
        *error = "the print settings ticket has no PPD dictionary";
        return false;
    }
    OSStatus status = dialog_.Sync(0);
    ScopedCF<CFDictionaryRef> choices(CFDictionaryCreateMutableCopy(kCFAllocatorDefault, 0, ticket));
    if (status != noErr || choices.Get() == nullptr) {
        PutBackSettings(session_, before.Get());
        *error = "the Sync to the ticket failed with status " + std::to_string(status);
        return false;
    }

    // The new session first: while it cannot be made, the old one stays.
    SessionRequest next = nextRequest;
    next.settingsPath.clear();
    HostSession made;
    PrinterPPD& nextPrinter = incoming != nullptr ? incoming->printer : printer_;
    if (!BuildHostSession(next, nextPrinter, made, error) || !PutSessionSettings(made, choices.Get(), error)) {
        ReleaseHostSession(made);
        std::string ignored;
        if (incoming == nullptr)
            MarkInstalledOptions(request_, printer_, &ignored);
        dialog_.Sync(0); // marks the old pane's rows again
        PutBackSettings(session_, before.Get());
        return false;
    }

    TakePaneDown();
    session_ = made;
    bool swapped = incoming == nullptr || SwapPrinter(*incoming, error);
    HostReport started;
    if (swapped && OpenPane(next, false, started) == 0) {
        request_ = next;
        return true;
    }
    if (swapped)
        *error = started.error;
    // The new pane did not come up: the old setup again, with the choices.
    TakePaneDown();
    std::string ignored;
    if (incoming != nullptr && swapped)
        SwapPrinter(*incoming, &ignored);
    SessionRequest previous = request_;
    previous.settingsPath.clear();
    HostSession old;
    if (BuildHostSession(previous, printer_, old, &ignored) && PutSessionSettings(old, choices.Get(), &ignored)) {
        session_ = old;
        HostReport restarted;
        if (OpenPane(previous, false, restarted) == 0)
            PutBackSettings(session_, before.Get());
    } else {
        ReleaseHostSession(old);
    }
    return false;
}

// Closes whatever the incoming printer still holds.
IncomingPrinter::~IncomingPrinter()
{
    ClosePrinterPPD(printer);
    ReleaseQueuePrinter(queuePrinter);
    // Its bundle, once swapped out, is no longer loaded.
    RemovePrivateBundle(bundle);
}

// True when the bundle is picked for the printer: with --bundles, or with a
// printer from a server and no --bundle given.
bool DialogRun::PicksBundles() const
{
    if (!options_.bundlesDir.empty())
        return true;
    bool fromServer = !options_.printerQueue.empty() || !options_.serverHost.empty();
    return fromServer && !options_.bundleGiven;
}

// Records the bundle of the printer shown in the report and, when the host
// made it now, says so once on stderr.
void DialogRun::NoteBundle(const BundlePick& pick, HostReport& report) const
{
    report.bundlePath = pick.path;
    report.madeBundle = nullptr;
    if (!pick.note.empty())
        std::fprintf(stderr, "pde-host: %s\n", PrintableText(pick.note).c_str());
    bool made = pick.cached || !pick.privateFolder.empty();
    if (!made)
        return;
    report.madeBundle = {{"path", pick.path}, {"made", pick.made}};
    if (pick.made)
        std::fprintf(stderr, "pde-host: no bundle serves \"%s\"; made one at %s%s\n",
                     PrintableText(request_.modelName).c_str(), pick.path.c_str(),
                     pick.privateFolder.empty() ? "" : " for this run");
}

// Picks the bundle of the printer and loads it (see the header). Returns 0
// or the exit status.
int DialogRun::LoadPrinterBundle(const std::string& model, const std::string& ppdSource, HostReport& report)
{
    BundlePick pick;
    std::string error;
    if (!PicksBundles()) {
        pick.path = options_.bundlePath;
    } else {
        BundleSource source{options_.bundlesDir, options_.bundlePath, BundleCacheFolder(), options_.language};
        if (!PickPrinterBundle(source, model, ppdSource, &pick, &error)) {
            report.error = error;
            return kExitSetupFailed;
        }
    }
    if (!LoadPane(pick.path, pane_, &error)) {
        RemovePrivateBundle(pick);
        report.error = error;
        return kExitSetupFailed;
    }
    bundle_ = pick;
    NoteBundle(pick, report);
    return 0;
}

// With --server and no --printer: the dialog starts on the server's default
// queue, else its first. Returns 0 or the exit status.
int DialogRun::TakeStartingQueue(HostReport& report)
{
    std::vector<QueueSummary> queues;
    QueueError error;
    if (!ListServerQueues(queue_, &queues, &error)) {
        report.error = error.message;
        return error.failure == QueueFailure::NoServer ? kExitNoServer : kExitSetupFailed;
    }
    queue_.name = StartingQueueName(queues);
    if (queue_.name.empty()) {
        report.error = "the CUPS server at " + QueueServerText(queue_) + " has no queue (add one with lpadmin)";
        return kExitNoQueue;
    }
    return 0;
}

// Exchanges the dialog's printer with other's (see the header).
bool DialogRun::SwapPrinter(IncomingPrinter& other, std::string* error)
{
    if (error == nullptr)
        return false;
    if (other.bundle.path != bundle_.path) {
        // The pane finds its bundle by its identifier: one bundle is loaded at a time.
        ReleasePlugIn(pane_);
        if (!LoadPane(other.bundle.path, pane_, error)) {
            std::string ignored;
            LoadPane(bundle_.path, pane_, &ignored);
            return false;
        }
    }
    std::swap(printer_, other.printer);
    std::swap(queuePrinter_, other.queuePrinter);
    std::swap(queue_, other.queue);
    std::swap(bundle_, other.bundle);
    return true;
}

// The pane set up again on another printer (see the header).
bool DialogRun::ChangePrinter(const SessionRequest& next, IncomingPrinter& incoming, std::string* error)
{
    BundlePick pick = incoming.bundle;
    if (!SetUpAgain(next, &incoming, error))
        return false;
    jobs_.SetPrintQueue(&queue_);
    if (report_ != nullptr) {
        NoteBundle(pick, *report_);
        report_->ppdPath = queuePrinter_.ppdURL;
        report_->model = request_.modelName;
        report_->printer = QueuePrinterToJson(queue_, queuePrinter_, printer_);
        report_->paperName = session_.paperName;
        report_->paperWidth = session_.paperWidth;
        report_->paperLength = session_.paperLength;
        report_->warning = dialog_.RowWarning();
    }
    return true;
}
