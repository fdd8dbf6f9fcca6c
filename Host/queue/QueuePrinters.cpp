// A CUPS queue as the dialog's printer: its attributes and its PPD.
#include "PrintQueue.h"

#include "QueuePrivate.h"

#include <PlatformDriving/PlatformFiles.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// A local copy of a queue's PPD: a temporary file made for it and held
// open. Its name is removed at once when the open file can be read by path
// through /proc/self/fd, so that nothing is left in the temporary folder
// however the host ends (a signal, a crash); else the named file is removed
// when the copy goes away, unless Take has handed it on.
class PPDCopy
{
  public:
    PPDCopy()
    {
        char name[1024];
        descriptor_ = cupsTempFd(name, sizeof name);
        if (descriptor_ < 0)
            return;
        fcntl(descriptor_, F_SETFD, FD_CLOEXEC);
        std::string byDescriptor = "/proc/self/fd/" + std::to_string(descriptor_);
        struct stat viaProc, held;
        if (stat(byDescriptor.c_str(), &viaProc) == 0 && fstat(descriptor_, &held) == 0 &&
            viaProc.st_dev == held.st_dev && viaProc.st_ino == held.st_ino && unlink(name) == 0) {
            path_ = byDescriptor;
        } else {
            path_ = name;
            named_ = true;
        }
    }
    ~PPDCopy()
    {
        if (descriptor_ >= 0)
            close(descriptor_);
        if (named_)
            unlink(path_.c_str());
    }
    PPDCopy(const PPDCopy&) = delete;
    PPDCopy& operator=(const PPDCopy&) = delete;

    // The open file to write the copy into, or -1 when none could be made.
    int Descriptor() const
    {
        return descriptor_;
    }
    // Hands the copy over to the caller: the path to open it by. *descriptor
    // then holds the file open and the caller closes it; for a named copy
    // it is -1 and the caller removes the file.
    std::string Take(int* descriptor)
    {
        if (named_ && descriptor_ >= 0)
            close(descriptor_);
        *descriptor = named_ ? -1 : descriptor_;
        descriptor_ = -1;
        named_ = false;
        return path_;
    }

  private:
    int descriptor_ = -1;
    std::string path_;
    bool named_ = false;
};

// Reads the queue's make-and-model name, state and whether it takes jobs
// into printer; false with the failure in *error.
static bool ReadPrinterAttributes(http_t* http, const PrintQueue& queue, QueuePrinter& printer, QueueError* error)
{
    IppResponse response = GetPrinterAttributes(
        http, queue, {"printer-make-and-model", "printer-state", "printer-is-accepting-jobs"}, error);
    if (response.Get() == nullptr)
        return false;
    ipp_attribute_t* attribute = ippFindAttribute(response.Get(), "printer-make-and-model", IPP_TAG_TEXT);
    if (attribute != nullptr && ippGetString(attribute, 0, nullptr) != nullptr)
        printer.makeAndModel = ippGetString(attribute, 0, nullptr);
    attribute = ippFindAttribute(response.Get(), "printer-state", IPP_TAG_ENUM);
    printer.state = EnumText("printer-state", attribute != nullptr ? ippGetInteger(attribute, 0) : 0);
    attribute = ippFindAttribute(response.Get(), "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
    printer.acceptingJobs = attribute == nullptr || ippGetBoolean(attribute, 0) != 0;
    return true;
}

// Copies the queue's PPD, which the server hands out beside the queue,
// into a local file: its path and URL go into printer. False with the
// failure in *error, and no file left behind.
static bool CopyQueuePPD(http_t* http, const PrintQueue& queue, QueuePrinter& printer, QueueError* error)
{
    PPDCopy copy;
    if (copy.Descriptor() < 0)
        return Fail(error, QueueFailure::BadInput,
                    std::string("cannot make a temporary file for the PPD of \"") + queue.name +
                        "\": " + std::strerror(errno));
    std::string resource = "/printers/" + queue.name + ".ppd";
    // Read here rather than by cupsGetFd, which takes whatever comes: no
    // more than a PPD file may hold is written to the temporary folder.
    const unsigned long long cap = PDGetFileSizeCap(kPDFilePPD);
    http_status_t status = HTTP_STATUS_ERROR;
    std::string reason;
    FetchEnd end = FetchFromServer(http, resource, copy.Descriptor(), cap, &status, &reason);
    if (end == FetchEnd::Refused && status == HTTP_STATUS_NOT_FOUND)
        return Fail(error, QueueFailure::NoQueue,
                    "the queue \"" + queue.name + "\" on " + QueueServerText(queue) +
                        " has no PPD (a raw or driverless queue); the pane needs a PostScript printer's PPD");
    std::string capText = std::to_string(cap) + " bytes (" + std::to_string(cap >> 20) + " MiB)";
    if (end == FetchEnd::OverCap)
        return Fail(error, QueueFailure::NoQueue,
                    "the PPD of the queue \"" + queue.name + "\" on " + QueueServerText(queue) +
                        (reason.empty() ? " is larger than the cap for PPD files, " + capText +
                                              "; the host stopped reading it there"
                                        : " has " + reason + " bytes; the cap for PPD files is " + capText +
                                              ", so the host did not read it"));
    if (end == FetchEnd::WriteFailed)
        return Fail(error, QueueFailure::BadInput,
                    "cannot write the PPD of \"" + queue.name + "\" into a temporary file: " + reason);
    // The queue answered a moment ago: any other failure is the server's.
    std::string notHanded =
        "the CUPS server at " + QueueServerText(queue) + " did not hand over the PPD of \"" + queue.name + "\"";
    if (end == FetchEnd::Unanswered)
        return Fail(error, QueueFailure::NoServer, notHanded + ": " + reason);
    if (end == FetchEnd::Refused)
        return Fail(error, QueueFailure::NoServer,
                    notHanded + " (HTTP " + std::to_string(static_cast<int>(status)) + " " + httpStatus(status) + ")");
    printer.ppdPath = copy.Take(&printer.ppdDescriptor);
    printer.ppdURL = "http://" + QueueServerText(queue) + resource;
    return true;
}

// Asks the server for the queue's attributes and PPD (see the header).
bool FetchQueuePrinter(const PrintQueue& queue, QueuePrinter& printer, QueueError* error)
{
    ReleaseQueuePrinter(printer);
    printer = QueuePrinter();
    if (error != nullptr)
        *error = QueueError();
    if (!IsQueueName(queue.name))
        return Fail(error, QueueFailure::BadInput, "--printer \"" + queue.name + "\" is not a queue name");
    ServerConnection http = ConnectToServer(queue, error);
    if (http.Get() == nullptr)
        return false;
    return ReadPrinterAttributes(http.Get(), queue, printer, error) && CopyQueuePPD(http.Get(), queue, printer, error);
}

// Checks the document, fetches the queue's printer, opens its PPD (see the header).
bool TakePrinterFromQueue(const PrintQueue& queue, QueuePrinter& printer, PrinterPPD& ppd, QueueError* error)
{
    if (!queue.documentPath.empty() && !CheckQueueDocument(queue.documentPath, error))
        return false;
    if (!FetchQueuePrinter(queue, printer, error))
        return false;
    std::string openError;
    if (!OpenPrinterPPD(printer.ppdPath, ppd, &openError))
        return Fail(error, QueueFailure::NoQueue, "the PPD of the queue \"" + queue.name + "\": " + openError);
    return true;
}

// The queue's printer for the JSON report (see the header).
nlohmann::json QueuePrinterToJson(const PrintQueue& queue, const QueuePrinter& printer, const PrinterPPD& ppd)
{
    nlohmann::json installed = nlohmann::json::object();
    for (const auto& option : PPDInstalledDefaults(ppd))
        installed[option.first] = option.second;
    return {{"queue", queue.name},    {"server", QueueServerText(queue)},       {"makeAndModel", printer.makeAndModel},
            {"state", printer.state}, {"acceptingJobs", printer.acceptingJobs}, {"installed", installed}};
}

// Closes or removes the local copy of the queue's PPD, if any.
void ReleaseQueuePrinter(QueuePrinter& printer)
{
    if (printer.ppdDescriptor >= 0)
        close(printer.ppdDescriptor);
    else if (!printer.ppdPath.empty())
        unlink(printer.ppdPath.c_str());
    printer.ppdDescriptor = -1;
    printer.ppdPath.clear();
}
