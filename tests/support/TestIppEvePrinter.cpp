// An IPP Everywhere printer of the tests' own (see the header).
#include "TestIppEvePrinter.h"

#include "TestCupsd.h"

#include <cups/cups.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

static const char* const kIppEvePrinter = "/usr/sbin/ippeveprinter";
static const char* const kDbusDaemon = "dbus-daemon";

TestIppEvePrinter::TestIppEvePrinter()
{
    std::string pattern = (fs::temp_directory_path() / "pde-ippeve-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
}

TestIppEvePrinter::~TestIppEvePrinter()
{
    Stop();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

// Ends the process pid (SIGTERM, SIGKILL after two seconds) and waits for it; pid is -1 afterwards.
static void EndProcess(pid_t* pid)
{
    if (*pid <= 0)
        return;
    kill(*pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200; i++) {
        if (waitpid(*pid, &status, WNOHANG) == *pid) {
            *pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(*pid, SIGKILL);
    waitpid(*pid, &status, 0);
    *pid = -1;
}

// True when the printer at uri answers Get-Printer-Attributes.
static bool PrinterAnswers(int port, const std::string& uri)
{
    http_t* http = httpConnect2("127.0.0.1", port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 500, nullptr);
    if (http == nullptr)
        return false;
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ipp_t* response = cupsDoRequest(http, request, "/ipp/print");
    bool answered = response != nullptr && ippGetStatusCode(response) <= IPP_STATUS_OK_CONFLICTING;
    ippDelete(response);
    httpClose(http);
    return answered;
}

// Starts the bus and the printer (see the header).
bool TestIppEvePrinter::Start(std::string* error)
{
    Stop();
    std::error_code failed;
    fs::create_directories(root_ + "/spool", failed);
    if (failed) {
        *error = "cannot lay out " + root_ + ": " + failed.message();
        return false;
    }
    std::string bus = "unix:path=" + root_ + "/bus";
    int spawned = SpawnLogged({kDbusDaemon, "--session", "--nofork", "--address=" + bus}, root_ + "/bus.log", &bus_);
    if (spawned != 0) {
        *error = std::string("cannot start dbus-daemon: ") + std::strerror(spawned);
        return false;
    }
    for (int i = 0; i < 200 && !fs::exists(root_ + "/bus"); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Another program may take the free port first: then the printer exits and the next is tried.
    // The print command /bin/true ends each job as soon as it is kept in the spool; without a
    // command the printer takes some 10 to 20 s over every job, which the ipp backend waits out.
    for (int attempt = 0; attempt < 5; attempt++) {
        port_ = FreeLoopbackPort();
        spawned = SpawnLogged({"env", "DBUS_SYSTEM_BUS_ADDRESS=" + bus, kIppEvePrinter, "-p", std::to_string(port_),
                               "-n", "localhost", "-r", "off", "-2", "-f", "application/pdf", "-d", root_ + "/spool",
                               "-k", "-c", "/bin/true", "-v", "Driverless Test"},
                              root_ + "/printer.log", &printer_);
        if (spawned != 0) {
            *error = std::string("cannot start ippeveprinter: ") + std::strerror(spawned);
            return false;
        }
        for (int i = 0; i < 500; i++) {
            if (PrinterAnswers(port_, URI()))
                return true;
            int status = 0;
            if (waitpid(printer_, &status, WNOHANG) == printer_) {
                printer_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EndProcess(&printer_);
    }
    *error = "ippeveprinter did not answer: " + Log();
    return false;
}

// Stops the printer and the bus (see the header).
void TestIppEvePrinter::Stop()
{
    EndProcess(&printer_);
    EndProcess(&bus_);
}

// The device URI of a queue for the printer (see the header).
std::string TestIppEvePrinter::URI() const
{
    return "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print";
}

// The printer's jobs and their attributes (see the header).
std::vector<std::map<std::string, std::string>> TestIppEvePrinter::Jobs(const std::vector<const char*>& names) const
{
    std::vector<std::map<std::string, std::string>> jobs;
    http_t* http = httpConnect2("127.0.0.1", port_, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
    if (http == nullptr)
        return jobs;
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, URI().c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", static_cast<int>(names.size()),
                  nullptr, names.data());
    ipp_t* response = cupsDoRequest(http, request, "/ipp/print");
    std::map<std::string, std::string> job;
    for (ipp_attribute_t* attribute = ippFirstAttribute(response); attribute != nullptr;
         attribute = ippNextAttribute(response)) {
        if (ippGetGroupTag(attribute) != IPP_TAG_JOB || ippGetName(attribute) == nullptr) {
            if (!job.empty())
                jobs.push_back(job);
            job.clear();
            continue;
        }
        char value[4096];
        ippAttributeString(attribute, value, sizeof value);
        job[ippGetName(attribute)] = value;
    }
    if (!job.empty())
        jobs.push_back(job);
    ippDelete(response);
    httpClose(http);
    return jobs;
}

// The printer's log (see the header).
std::string TestIppEvePrinter::Log() const
{
    std::ifstream file(root_ + "/printer.log");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}
