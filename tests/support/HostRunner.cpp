// Running pde-host as a child process for the host tests.
#include "HostRunner.h"

#include "ChildProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <stdlib.h>

extern char** environ;

// The argument vector for posix_spawn (see the header).
std::vector<char*> SpawnArguments(std::vector<std::string>& words)
{
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    return argv;
}

namespace
{

// Runs program with args, watch seeing its output as it comes, and waits for it.
HostRun RunWatched(const std::string& program, const std::vector<std::string>& args, double timeoutSeconds,
                   const ChildWatcher& watch)
{
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildResult child = RunChild(argv, timeoutSeconds, watch);
    if (!child.started)
        throw std::runtime_error("cannot start " + program + ": " + child.error);
    HostRun run;
    run.out = std::move(child.out);
    run.err = std::move(child.err);
    run.exitCode = child.signal != 0 ? 128 + child.signal : child.exitCode;
    run.timedOut = child.timedOut;
    run.json = nlohmann::json::parse(run.out, nullptr, false);
    if (run.json.is_discarded())
        run.json = nullptr;
    return run;
}

// Lowers this process's file size limit while it lives, for the children it
// starts meanwhile (they inherit it); the test program writes no file then.
class FileSizeLimit
{
  public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        if (getrlimit(RLIMIT_FSIZE, &before_) != 0)
            throw std::runtime_error("getrlimit failed");
        struct rlimit lowered = before_;
        lowered.rlim_cur = bytes;
        if (setrlimit(RLIMIT_FSIZE, &lowered) != 0)
            throw std::runtime_error("setrlimit failed");
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &before_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    struct rlimit before_ = {};
};

// The HTTP status of GET path under url ("http://127.0.0.1:PORT/PREFIX/"),
// or -1 when no answer came.
int HttpStatus(const std::string& url, const std::string& path)
{
    const std::string start = "http://127.0.0.1:";
    size_t slash = url.find('/', start.size());
    if (url.compare(0, start.size(), start) != 0 || slash == std::string::npos)
        return -1;
    std::string port = url.substr(start.size(), slash - start.size());
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    struct timeval wait = {10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(std::atoi(port.c_str())));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string request =
        "GET " + url.substr(slash) + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nConnection: close\r\n\r\n";
    std::string answer;
    if (connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) == 0 &&
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        ssize_t got;
        while ((got = recv(fd, buffer, sizeof buffer, 0)) > 0)
            answer.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    const std::string version = "HTTP/1.1 ";
    if (answer.compare(0, version.size(), version) != 0 || answer.size() < version.size() + 3)
        return -1;
    return std::atoi(answer.c_str() + version.size());
}

} // namespace

// Runs pde-host with args and waits for it (see the header).
HostRun RunHost(const std::vector<std::string>& args, double timeoutSeconds)
{
    return RunProgram(PANE_HOST_PATH, args, timeoutSeconds);
}

// Runs program with args and waits for it (see the header).
HostRun RunProgram(const std::string& program, const std::vector<std::string>& args, double timeoutSeconds)
{
    return RunWatched(program, args, timeoutSeconds, nullptr);
}

// Runs a program under a file size limit (see the header).
HostRun RunProgramWithFileSizeLimit(const std::string& program, const std::vector<std::string>& args,
                                    unsigned long bytes)
{
    FileSizeLimit limit(static_cast<rlim_t>(bytes));
    return RunProgram(program, args);
}

// Runs pde-host serve, asks it for paths and stops it (see the header).
ServeRun RunHostServing(const std::vector<std::string>& args, const std::vector<std::string>& paths,
                        double timeoutSeconds)
{
    ServeRun serve;
    const std::string mark = "Serving the print dialog at ";
    auto askAndStop = [&](pid_t child, const ChildResult& soFar) {
        size_t at = serve.served ? std::string::npos : soFar.err.find(mark);
        size_t end = at == std::string::npos ? at : soFar.err.find('\n', at);
        if (end == std::string::npos)
            return;
        serve.served = true;
        std::string url = soFar.err.substr(at + mark.size(), end - at - mark.size());
        for (const std::string& path : paths)
            serve.responses.push_back(HttpStatus(url, path));
        kill(child, SIGTERM);
    };
    serve.run = RunWatched(PANE_HOST_PATH, args, timeoutSeconds, askAndStop);
    return serve;
}

// Runs pde-host on a pseudo-terminal (see the header).
HostRun RunHostOnTerminal(const std::vector<std::string>& args, const std::string& input)
{
    return RunHostTyping(args, {input}, false);
}

// Types each of lines once the host shows a prompt after the one before
// (when waitForPrompts) and is quiet; a host that has not ended after a
// minute is killed.
HostRun RunHostTyping(const std::vector<std::string>& args, const std::vector<std::string>& lines, bool waitForPrompts)
{
    HostRun run;
    std::vector<std::string> words = {PANE_HOST_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv = SpawnArguments(words);

    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname(master) == nullptr)
        throw std::runtime_error("no pseudo-terminal");
    std::string terminal = ptsname(master);
    // Held open here as well, so that the terminal exists before the host
    // opens it and reading never ends early; the end is the host's exit.
    int slave = open(terminal.c_str(), O_RDWR | O_NOCTTY);
    if (slave < 0) {
        close(master);
        throw std::runtime_error("cannot open " + terminal);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, master);
    posix_spawn_file_actions_adddup2(&actions, slave, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, slave, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, slave, STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, slave);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        close(slave);
        close(master);
        throw std::runtime_error(std::string("cannot start ") + PANE_HOST_PATH);
    }
    const std::string kPrompt = "pde-host> ";
    size_t typed = 0;   // lines typed so far
    size_t sentAt = 0;  // the length of the output when the last line was typed
    int quietPolls = 0; // polls without output since the last
    char buffer[65536];
    int status = 0;
    bool exited = false;
    for (int polls = 0; polls < 600; polls++) {
        // Typed ahead, the terminal queues the lines until the host reads them.
        bool prompted = !waitForPrompts || run.out.find(kPrompt, sentAt) != std::string::npos;
        if (typed < lines.size() && prompted && (!waitForPrompts || quietPolls >= 2)) {
            const std::string& input = lines[typed++];
            sentAt = run.out.size();
            for (size_t written = 0; written < input.size();) {
                ssize_t put = write(master, input.data() + written, input.size() - written);
                if (put <= 0)
                    break;
                written += static_cast<size_t>(put);
            }
        }
        struct pollfd fd = {master, POLLIN, 0};
        int ready = poll(&fd, 1, exited ? 0 : 100);
        if (ready > 0) {
            ssize_t got = read(master, buffer, sizeof buffer);
            if (got > 0) {
                run.out.append(buffer, static_cast<size_t>(got));
                quietPolls = 0;
                polls--;
                continue;
            }
        }
        quietPolls++;
        if (exited)
            break; // exited and nothing more to read
        exited = waitpid(pid, &status, WNOHANG) == pid;
    }
    if (!exited) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        run.timedOut = true;
    }
    close(slave);
    close(master);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.json = nullptr;
    return run;
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "pde-host-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// Copies the directory tree at from to to.
void CopyTree(const std::string& from, const std::string& to)
{
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
}

// The text of a file, "" when unreadable.
std::string ReadTextFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Writes text to a file, replacing it.
void WriteTextFile(const std::string& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}
