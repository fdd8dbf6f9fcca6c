// The tests' own cupsd in a temporary folder.
#include "TestCupsd.h"

#include "HostRunner.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

static const char* const kCupsd = "/usr/sbin/cupsd";
static const char* const kFilterDir = "/usr/lib/cups/filter";
static const char* const kBackendDir = "/usr/lib/cups/backend";
static const char* const kDaemonDir = "/usr/lib/cups/daemon"; // cups-exec, which starts filters and backends

// The backend: writes each job's data to job-ID.prn (through a temporary
// name, so a file that exists is whole) and its options to job-ID.options in
// the folder its device URI names. While that folder holds a file "hold" it
// waits first (30 s at most), so the job stays processing, having first said
// the text of a file "message" there as an INFO line. Without arguments it
// lists its device.
static const char* const kBackend = R"(#!/bin/sh
if [ $# -eq 0 ]; then
  echo 'direct testjobs "Unknown" "Test job folder"'
  exit 0
fi
dir=${DEVICE_URI#testjobs:}
waited=0
if [ -e "$dir/hold" ] && [ -e "$dir/message" ]; then message=$(cat "$dir/message"); printf 'INFO: %s\n' "$message" >&2; fi
while [ -e "$dir/hold" ] && [ $waited -lt 300 ]; do sleep 0.1; waited=$((waited + 1)); done
printf '%s\n' "$5" > "$dir/job-$1.options" || exit 1
if [ $# -ge 6 ]; then cat "$6" > "$dir/job-$1.tmp" || exit 1
else cat > "$dir/job-$1.tmp" || exit 1
fi
mv "$dir/job-$1.tmp" "$dir/job-$1.prn"
)";

// Reads a whole file; "" when unreadable.
static std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A TCP port on 127.0.0.1 that nothing listens on right now (see the header).
int FreeLoopbackPort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// Starts args[0] with its output into log (see the header).
int SpawnLogged(const std::vector<std::string>& args, const std::string& log, pid_t* pid)
{
    std::vector<std::string> words = args;
    std::vector<char*> argv = SpawnArguments(words);
    pid_t parent = getpid();
    *pid = fork();
    if (*pid < 0)
        return errno;
    if (*pid == 0) {
        int input = open("/dev/null", O_RDONLY);
        int output = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (input < 0 || output < 0 || dup2(input, STDIN_FILENO) < 0 || dup2(output, STDOUT_FILENO) < 0 ||
            dup2(output, STDERR_FILENO) < 0 || prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent)
            _exit(127);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return 0;
}

TestCupsd::TestCupsd()
{
    std::string pattern = (fs::temp_directory_path() / "pde-cupsd-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    // cupsd runs filters as its unprivileged user when started as root: they
    // must be able to pass through the folder to the spool.
    chmod(root_.c_str(), 0755);
}

TestCupsd::~TestCupsd()
{
    Stop();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

// Writes cupsd.conf, cups-files.conf and the programs folder.
bool TestCupsd::WriteConfiguration(std::string* error)
{
    std::error_code failed;
    for (const char* dir : {"conf", "conf/ppd", "spool", "spool/tmp", "cache", "state", "log", "bin/backend", "jobs"})
        fs::create_directories(root_ + "/" + dir, failed);
    fs::remove(root_ + "/bin/filter", failed);
    fs::remove(root_ + "/bin/daemon", failed);
    fs::create_directory_symlink(kFilterDir, root_ + "/bin/filter", failed);
    if (!failed)
        fs::create_directory_symlink(kDaemonDir, root_ + "/bin/daemon", failed);
    if (failed) {
        *error = "cannot lay out " + root_ + ": " + failed.message();
        return false;
    }
    // CUPS's own IPP backend, for the driverless queues of an IPP Everywhere printer.
    fs::remove(root_ + "/bin/backend/ipp", failed);
    fs::create_symlink(kBackendDir + std::string("/ipp"), root_ + "/bin/backend/ipp", failed);
    if (failed) {
        *error = "cannot link the ipp backend into " + root_ + ": " + failed.message();
        return false;
    }
    std::string backend = root_ + "/bin/backend/testjobs";
    std::ofstream(backend, std::ios::trunc) << kBackend;
    // Mode 0700: started as root, cupsd runs such a backend as root, so it
    // can write into the jobs folder; otherwise it runs as the user anyway.
    chmod(backend.c_str(), 0700);

    // The group whose members may administer: the user's own.
    struct group entry;
    struct group* own = nullptr;
    char entryText[4096];
    bool found = getgrgid_r(getgid(), &entry, entryText, sizeof(entryText), &own) == 0 && own != nullptr;
    std::string systemGroup = found && own->gr_name != nullptr ? own->gr_name : "root";
    std::ofstream files(root_ + "/conf/cups-files.conf", std::ios::trunc);
    files << "ServerRoot " << root_ << "/conf\n"
          << "RequestRoot " << root_ << "/spool\n"
          << "TempDir " << root_ << "/spool/tmp\n"
          << "StateDir " << root_ << "/state\n"
          << "CacheDir " << root_ << "/cache\n"
          << "ServerBin " << root_ << "/bin\n"
          << "ErrorLog " << root_ << "/log/error_log\n"
          << "AccessLog " << root_ << "/log/access_log\n"
          << "PageLog " << root_ << "/log/page_log\n"
          << "Printcap " << root_ << "/state/printcap\n"
          << "SystemGroup " << systemGroup << "\n";
    // Loopback only, no sharing or browsing, and no authentication: the tests
    // add queues with lpadmin as whoever they run as.
    std::ofstream conf(root_ + "/conf/cupsd.conf", std::ios::trunc);
    conf << "Listen 127.0.0.1:" << port_ << "\n"
         << "LogLevel info\n"
         << "Browsing No\n"
         << "WebInterface No\n"
         << "DefaultAuthType None\n"
         << "MaxRequestSize " << maxRequestBytes_ << "\n"
         << "<Location />\n  Order allow,deny\n  Allow from 127.0.0.1\n</Location>\n"
         << "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
    files.close();
    conf.close();
    if (!files || !conf) {
        *error = "cannot write the configuration in " + root_;
        return false;
    }
    return true;
}

// True when something answers IPP at 127.0.0.1:port.
static bool Answers(int port)
{
    http_t* http = httpConnect2("127.0.0.1", port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 500, nullptr);
    if (http == nullptr)
        return false;
    ipp_t* response = cupsDoRequest(http, ippNewRequest(IPP_OP_CUPS_GET_DEFAULT), "/");
    bool answered = response != nullptr;
    ippDelete(response);
    httpClose(http);
    return answered;
}

// Starts cupsd (see the header).
bool TestCupsd::Start(std::string* error)
{
    Stop();
    // Another program may take the free port before cupsd binds it: then
    // cupsd exits at once and the next port is tried.
    for (int attempt = 0; attempt < 5; attempt++) {
        port_ = FreeLoopbackPort();
        if (port_ == 0 || !WriteConfiguration(error))
            continue;
        std::string conf = root_ + "/conf/cupsd.conf", files = root_ + "/conf/cups-files.conf";
        pid_t pid = 0;
        int spawned = SpawnLogged({kCupsd, "-f", "-c", conf, "-s", files}, root_ + "/log/cupsd.out", &pid);
        if (spawned != 0) {
            *error = std::string("cannot start ") + kCupsd + ": " + std::strerror(spawned);
            return false;
        }
        pid_ = pid;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            if (Answers(port_))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        Stop();
    }
    *error = "cupsd did not start: " + ReadFile(root_ + "/log/cupsd.out") + ErrorLogTail();
    return false;
}

// Stops cupsd (see the header).
void TestCupsd::Stop()
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) != pid_) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
}

std::string TestCupsd::Server() const
{
    return "127.0.0.1:" + std::to_string(port_);
}

// Holds or releases the jobs of queues that print (see the header).
void TestCupsd::SetJobsHeld(bool held)
{
    std::string hold = root_ + "/jobs/hold";
    if (held)
        std::ofstream(hold, std::ios::trunc) << "the backend waits while this file exists\n";
    else
        unlink(hold.c_str());
}

// The backend's word while it holds a job (see the header).
void TestCupsd::SetBackendMessage(const std::string& message)
{
    std::ofstream(root_ + "/jobs/message", std::ios::trunc) << message;
}

// Runs a CUPS tool with its output in *output; its exit status.
int TestCupsd::RunTool(const std::vector<std::string>& args, std::string* output) const
{
    std::string log = root_ + "/log/tool.out";
    pid_t pid = 0;
    int spawned = SpawnLogged(args, log, &pid);
    if (spawned != 0) {
        *output = "cannot run " + args[0] + ": " + std::strerror(spawned);
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    *output = ReadFile(log);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Adds a queue with lpadmin (see the header).
bool TestCupsd::AddQueue(const std::string& name, const std::string& ppdPath,
                         const std::vector<std::pair<std::string, std::string>>& installed, std::string* error,
                         bool backendFails)
{
    std::string device = "testjobs:" + root_ + (backendFails ? "/no-such-folder" : "/jobs");
    std::vector<std::string> args = {"lpadmin", "-h", Server(), "-p", name, "-E", "-v", device, "-P", ppdPath};
    for (const auto& option : installed) {
        args.push_back("-o");
        args.push_back(option.first + "=" + option.second);
    }
    std::string output;
    if (RunTool(args, &output) != 0) {
        *error = "lpadmin failed: " + output + ErrorLogTail();
        return false;
    }
    return true;
}

// Adds a driverless queue with lpadmin (see the header).
bool TestCupsd::AddEverywhereQueue(const std::string& name, const std::string& deviceURI, std::string* error)
{
    std::string output;
    if (RunTool({"lpadmin", "-h", Server(), "-p", name, "-E", "-v", deviceURI, "-m", "everywhere"}, &output) != 0) {
        *error = "lpadmin -m everywhere failed: " + output + ErrorLogTail();
        return false;
    }
    return true;
}

// Where cupsd keeps the queue's PPD (see the header).
std::string TestCupsd::QueuePPD(const std::string& name) const
{
    // cupsd may write a driverless queue's PPD a moment after lpadmin returns.
    std::string path = root_ + "/conf/ppd/" + name + ".ppd";
    for (int i = 0; i < 200 && !fs::exists(path); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return path;
}

// Stops the queue (see the header).
bool TestCupsd::DisableQueue(const std::string& name, std::string* error)
{
    std::string output;
    if (RunTool({"cupsdisable", "-h", Server(), name}, &output) != 0) {
        *error = "cupsdisable failed: " + output;
        return false;
    }
    return true;
}

// Makes the queue refuse jobs (see the header).
bool TestCupsd::RejectJobs(const std::string& name, std::string* error)
{
    std::string output;
    if (RunTool({"cupsreject", "-h", Server(), name}, &output) != 0) {
        *error = "cupsreject failed: " + output;
        return false;
    }
    return true;
}

// Runs one CUPS tool on the queue; false with its words in *error.
static bool RunQueueTool(int status, const std::string& tool, const std::string& output, std::string* error)
{
    if (status == 0)
        return true;
    *error = tool + " failed: " + output;
    return false;
}

bool TestCupsd::StopQueue(const std::string& name, std::string* error)
{
    std::string output;
    return RunQueueTool(RunTool({"cupsdisable", "-h", Server(), name}, &output), "cupsdisable", output, error);
}

bool TestCupsd::SetDefaultQueue(const std::string& name, std::string* error)
{
    std::string output;
    return RunQueueTool(RunTool({"lpadmin", "-h", Server(), "-d", name}, &output), "lpadmin -d", output, error);
}

bool TestCupsd::RemoveQueue(const std::string& name, std::string* error)
{
    std::string output;
    return RunQueueTool(RunTool({"lpadmin", "-h", Server(), "-x", name}, &output), "lpadmin -x", output, error);
}

std::string TestCupsd::JobData(int id) const
{
    return ReadFile(root_ + "/jobs/job-" + std::to_string(id) + ".prn");
}

std::string TestCupsd::JobOptions(int id) const
{
    return ReadFile(root_ + "/jobs/job-" + std::to_string(id) + ".options");
}

int TestCupsd::JobFileCount() const
{
    int count = 0;
    std::error_code failed;
    for (const auto& entry : fs::directory_iterator(root_ + "/jobs", failed))
        count += entry.path().extension() == ".prn" ? 1 : 0;
    return count;
}

// One IPP request to the scheduler; the response (caller frees) or null.
static ipp_t* Ask(int port, ipp_t* request)
{
    http_t* http = httpConnect2("127.0.0.1", port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 2000, nullptr);
    if (http == nullptr) {
        ippDelete(request);
        return nullptr;
    }
    ipp_t* response = cupsDoRequest(http, request, "/");
    httpClose(http);
    if (response != nullptr && ippGetStatusCode(response) > IPP_STATUS_OK_CONFLICTING) {
        ippDelete(response);
        return nullptr;
    }
    return response;
}

// The job's attributes over IPP (see the header).
std::map<std::string, std::string> TestCupsd::JobAttributes(int id) const
{
    std::map<std::string, std::string> attributes;
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    std::string uri = "ipp://localhost/jobs/" + std::to_string(id);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "all");
    ipp_t* response = Ask(port_, request);
    for (ipp_attribute_t* attribute = response != nullptr ? ippFirstAttribute(response) : nullptr; attribute != nullptr;
         attribute = ippNextAttribute(response)) {
        if (ippGetName(attribute) == nullptr || ippGetGroupTag(attribute) != IPP_TAG_JOB)
            continue;
        char value[1024];
        ippAttributeString(attribute, value, sizeof value);
        attributes[ippGetName(attribute)] = value;
    }
    ippDelete(response);
    return attributes;
}

// Every job the server knows (see the header).
std::vector<int> TestCupsd::AllJobs() const
{
    std::vector<int> ids;
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, "ipp://localhost/");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "job-id");
    ipp_t* response = Ask(port_, request);
    for (ipp_attribute_t* attribute = response != nullptr ? ippFirstAttribute(response) : nullptr; attribute != nullptr;
         attribute = ippNextAttribute(response))
        if (ippGetName(attribute) != nullptr && std::strcmp(ippGetName(attribute), "job-id") == 0)
            ids.push_back(ippGetInteger(attribute, 0));
    ippDelete(response);
    return ids;
}

// The last lines of the error log (see the header).
std::string TestCupsd::ErrorLogTail() const
{
    std::string log = ReadFile(root_ + "/log/error_log");
    size_t start = log.size() > 3000 ? log.size() - 3000 : 0;
    return log.empty() ? std::string() : "\n--- cupsd error_log (end) ---\n" + log.substr(start);
}
