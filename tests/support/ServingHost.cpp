// pde-host serve as a test starts it (see the header).
#include "ServingHost.h"

#include "HostRunner.h"

#include <arpa/inet.h>
#include <cups/cups.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/socket.h>
#include <sys/time.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <regex>

// Runs pde-host as a child process and talks to its HTTP server over loopback. The constructor
// spawns it with its standard output going into a pipe and reads until the address line yields a
// port and a path prefix. Command and Get put that prefix before the name they request, each over
// a new connection, and share ReadAnswer; a failed connection or a body that is not JSON gives
// null. Stop ends the child and closes the pipe, and the destructor calls it too.
extern char** environ;

// Starts pde-host serve (see the header).
ServingHost::ServingHost(const std::vector<std::string>& args, const std::string& temporaryFolder)
{
    std::vector<std::string> words = {PANE_HOST_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv = SpawnArguments(words);
    int out[2];
    if (pipe(out) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // The child's environment: this one's, TMPDIR changed when asked.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; entry++)
        if (temporaryFolder.empty() || std::string(*entry).rfind("TMPDIR=", 0) != 0)
            environment.push_back(*entry);
    if (!temporaryFolder.empty())
        environment.push_back("TMPDIR=" + temporaryFolder);
    std::vector<char*> envp = SpawnArguments(environment);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    output_ = out[0];
    // The address line comes once the dialog is built.
    std::smatch match;
    static const std::regex served("Serving the print dialog at http://127\\.0\\.0\\.1:([0-9]+)(/[0-9a-f]+/)");
    while (pid_ > 0 && !std::regex_search(printed_, match, served)) {
        struct pollfd fd = {output_, POLLIN, 0};
        char buffer[4096];
        ssize_t got = poll(&fd, 1, 20000) > 0 ? read(output_, buffer, sizeof buffer) : 0;
        if (got <= 0)
            return;
        printed_.append(buffer, static_cast<size_t>(got));
    }
    if (pid_ > 0) {
        port_ = std::stoi(match[1]);
        base_ = match[2];
    }
}

ServingHost::~ServingHost()
{
    Stop();
}

// Reads the answer of a request sent on http: its body when the status is 200.
static std::string ReadAnswer(http_t* http)
{
    http_status_t status;
    while ((status = httpUpdate(http)) == HTTP_STATUS_CONTINUE) {
    }
    std::string answer;
    char buffer[8192];
    ssize_t got;
    while (status == HTTP_STATUS_OK && (got = httpRead2(http, buffer, sizeof buffer)) > 0)
        answer.append(buffer, static_cast<size_t>(got));
    return answer;
}

// POSTs one command as the page does (see the header).
nlohmann::json ServingHost::Command(const std::string& name, const std::vector<std::string>& args)
{
    http_t* http = httpConnect2("127.0.0.1", port_, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
    if (http == nullptr)
        return nullptr;
    std::string body = nlohmann::json({{"command", name}, {"args", args}}).dump();
    std::string host = "127.0.0.1:" + std::to_string(port_);
    httpClearFields(http);
    httpSetField(http, HTTP_FIELD_HOST, host.c_str());
    httpSetField(http, HTTP_FIELD_CONTENT_TYPE, "application/json");
    httpSetLength(http, body.size());
    std::string answer;
    if (httpPost(http, (base_ + "command").c_str()) == 0 && httpWrite2(http, body.data(), body.size()) >= 0)
        answer = ReadAnswer(http);
    httpClose(http);
    nlohmann::json parsed = nlohmann::json::parse(answer, nullptr, false);
    if (parsed.is_discarded())
        return nullptr;
    // A command that waits for the server is read again until played.
    if (parsed.is_object() && parsed.contains("pending"))
        return Get("command/" + std::to_string(parsed["pending"].get<long>()));
    return parsed;
}

// True when a GET's answer says that more is to come from the server.
static bool WaitsForServer(const nlohmann::json& answer)
{
    if (!answer.is_object())
        return false;
    auto pending = answer.find("pending"); // a command's ID, or the job's read
    return answer.value("serverPending", false) ||
           (pending != answer.end() && (pending->is_number() || (pending->is_boolean() && pending->get<bool>())));
}

// GETs one of the page's names, again while it waits (see the header).
nlohmann::json ServingHost::Get(const std::string& name)
{
    // The state and the job are read again at NAME/again, which asks the
    // server nothing more; within the longest a test's server takes
    // (--wait-timeout's 120 s).
    std::string again = name == "state" || name == "job" ? name + "/again" : name;
    nlohmann::json answer = GetOnce(name);
    for (int i = 0; i < 1800 && WaitsForServer(answer); i++) {
        usleep(100 * 1000);
        answer = GetOnce(again);
    }
    return answer;
}

// GETs one of the page's names once (see the header).
nlohmann::json ServingHost::GetOnce(const std::string& name)
{
    http_t* http = httpConnect2("127.0.0.1", port_, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
    if (http == nullptr)
        return nullptr;
    std::string host = "127.0.0.1:" + std::to_string(port_);
    httpClearFields(http);
    httpSetField(http, HTTP_FIELD_HOST, host.c_str());
    std::string answer;
    if (httpGet(http, (base_ + name).c_str()) == 0)
        answer = ReadAnswer(http);
    httpClose(http);
    nlohmann::json parsed = nlohmann::json::parse(answer, nullptr, false);
    return parsed.is_discarded() ? nlohmann::json() : parsed;
}

// Sends the signal and waits for the end within a bound (see the header).
bool ServingHost::StopWithin(int signal, double limitSeconds)
{
    if (pid_ <= 0)
        return false;
    kill(pid_, signal);
    int status = 0;
    bool ended = false;
    for (int waited = 0; !ended && waited < limitSeconds * 100; waited++) {
        ended = waitpid(pid_, &status, WNOHANG) == pid_;
        if (!ended)
            usleep(10 * 1000);
    }
    if (!ended) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pid_ = -1;
    ReadRest();
    return ended;
}

// Reads what the host printed until its output ends (10 s at most), then closes it.
void ServingHost::ReadRest()
{
    for (int rounds = 0; output_ >= 0 && rounds < 100; rounds++) {
        struct pollfd fd = {output_, POLLIN, 0};
        char buffer[4096];
        ssize_t got = poll(&fd, 1, 100) > 0 ? read(output_, buffer, sizeof buffer) : -1;
        if (got == 0)
            break;
        if (got > 0)
            printed_.append(buffer, static_cast<size_t>(got));
    }
    if (output_ >= 0)
        close(output_);
    output_ = -1;
}

// Ends serving and waits (see the header).
int ServingHost::Stop()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        // A child killed by SIGTERM (15) gives 143, as in a shell.
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Makes a second Stop harmless: it returns the stored exit code again.
    pid_ = -1;
    if (output_ >= 0)
        close(output_);
    output_ = -1;
    return exitCode_;
}

// One raw request and its answer (see the header).
int ServingHost::Exchange(int port, const std::string& request, std::string* body, double limitSeconds)
{
    if (body != nullptr)
        body->clear();
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval limit = {static_cast<time_t>(limitSeconds), 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return 0;
    }
    for (size_t sent = 0; sent < request.size();) {
        ssize_t put = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (put <= 0)
            break;
        sent += static_cast<size_t>(put);
    }
    std::string text;
    char buffer[65536];
    ssize_t got;
    while ((got = recv(fd, buffer, sizeof buffer, 0)) > 0)
        text.append(buffer, static_cast<size_t>(got));
    close(fd);
    size_t end = text.find("\r\n\r\n");
    if (body != nullptr && end != std::string::npos)
        *body = text.substr(end + 4);
    return text.rfind("HTTP/1.1 ", 0) == 0 && text.size() >= 12 ? std::atoi(text.substr(9, 3).c_str()) : 0;
}

// POSTs a document as the page sends it (see the header).
int ServingHost::SendDocument(const std::string& name, const std::string& bytes, std::string* answer)
{
    std::string encoded;
    for (unsigned char c : name) {
        static const char kDigits[] = "0123456789ABCDEF";
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_')
            encoded += static_cast<char>(c);
        else
            encoded += std::string("%") + kDigits[c >> 4] + kDigits[c & 15];
    }
    std::string request =
        "POST " + base_ + "document HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
        "\r\nConnection: close\r\nContent-Type: application/octet-stream\r\nX-Document-Name: " + encoded +
        "\r\nContent-Length: " + std::to_string(bytes.size()) + "\r\n\r\n" + bytes;
    return Exchange(port_, request, answer);
}

// The private folders of served hosts in a folder (see the header).
std::vector<std::string> ServingHost::PrivateFolders(const std::string& temporaryFolder)
{
    std::vector<std::string> found;
    std::error_code failure;
    for (std::filesystem::directory_iterator entry(temporaryFolder, failure), end; !failure && entry != end;
         entry.increment(failure))
        if (entry->path().filename().string().rfind(".pde-host-serve.", 0) == 0)
            found.push_back(entry->path().string());
    return found;
}
