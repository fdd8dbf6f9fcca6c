// A CUPS queue as the dialog's printer: its attributes and its PPD.
#include "PrintQueue.h"

#include "QueuePrivate.h"

#include <unistd.h>

// cupsGetPPD3 is marked deprecated by libcups; this file is where the host
// fetches a queue's PPD.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

// A local copy of a queue's PPD, removed when it goes away unless Take has
// handed it on.
class PPDCopy
{
  public:
    PPDCopy() = default;
    ~PPDCopy()
    {
        if (path_[0] != '\0')
            unlink(path_);
    }
    PPDCopy(const PPDCopy&) = delete;
    PPDCopy& operator=(const PPDCopy&) = delete;

    // The buffer for cupsGetPPD3 to write the copy's path into; it starts
    // empty, which has cupsGetPPD3 make a temporary file.
    char* PathBuffer()
    {
        return path_;
    }
    size_t PathBufferSize() const
    {
        return sizeof path_;
    }
    // Hands the copy over to the caller, who removes it from then on; its path.
    std::string Take()
    {
        std::string path = path_;
        path_[0] = '\0';
        return path;
    }

  private:
    char path_[1024] = "";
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

// Copies the queue's PPD into a local file: its path and the URL the server
// hands it out at go into printer. False with the failure in *error, and no
// file left behind.
static bool CopyQueuePPD(http_t* http, const PrintQueue& queue, QueuePrinter& printer, QueueError* error)
{
    PPDCopy copy;
    time_t modified = 0;
    http_status_t status = cupsGetPPD3(http, queue.name.c_str(), &modified, copy.PathBuffer(), copy.PathBufferSize());
    if (status == HTTP_STATUS_NOT_FOUND)
        return Fail(error, QueueFailure::NoQueue,
                    "the queue \"" + queue.name + "\" on " + QueueServerText(queue) +
                        " has no PPD (a raw or driverless queue); the pane needs a PostScript printer's PPD");
    // The queue answered a moment ago: any other failure is the server's.
    if (status != HTTP_STATUS_OK)
        return Fail(error, QueueFailure::NoServer,
                    "the CUPS server at " + QueueServerText(queue) + " did not hand over the PPD of \"" + queue.name +
                        "\" (HTTP " + std::to_string(static_cast<int>(status)) + "): " + LastErrorText());
    printer.ppdPath = copy.Take();
    printer.ppdURL = "http://" + QueueServerText(queue) + "/printers/" + queue.name + ".ppd";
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

// Removes the local copy of the queue's PPD, if any.
void ReleaseQueuePrinter(QueuePrinter& printer)
{
    if (!printer.ppdPath.empty())
        unlink(printer.ppdPath.c_str());
    printer.ppdPath.clear();
}
