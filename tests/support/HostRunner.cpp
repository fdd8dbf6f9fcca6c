// Running pde-host as a child process for the host tests.
#include "HostRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <stdlib.h>

extern char** environ;

// Reads both pipes until the child closes them, so neither can fill up.
static void DrainPipes(int outFd, int errFd, std::string& out, std::string& err)
{
    struct pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        if (poll(fds, 2, -1) < 0)
            break;
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                continue;
            ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(got));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                open--;
            }
        }
    }
}

// Runs pde-host with args and waits for it (see the header).
HostRun RunHost(const std::vector<std::string>& args)
{
    return RunProgram(PANE_HOST_PATH, args);
}

// Runs program with args and waits for it (see the header).
HostRun RunProgram(const std::string& program, const std::vector<std::string>& args)
{
    HostRun run;
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    close(errPipe[1]);
    if (spawned != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        throw std::runtime_error("cannot start " + program);
    }
    DrainPipes(outPipe[0], errPipe[0], run.out, run.err);
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.json = nlohmann::json::parse(run.out, nullptr, false);
    if (run.json.is_discarded())
        run.json = nullptr;
    return run;
}

// Runs pde-host on a pseudo-terminal (see the header).
HostRun RunHostOnTerminal(const std::vector<std::string>& args, const std::string& input)
{
    HostRun run;
    std::vector<std::string> words = {PANE_HOST_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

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
    // The terminal queues the typed lines until the host reads them.
    size_t written = 0;
    while (written < input.size()) {
        ssize_t put = write(master, input.data() + written, input.size() - written);
        if (put <= 0)
            break;
        written += static_cast<size_t>(put);
    }
    char buffer[65536];
    int status = 0;
    bool exited = false;
    for (;;) {
        struct pollfd fd = {master, POLLIN, 0};
        int ready = poll(&fd, 1, exited ? 0 : 100);
        if (ready > 0) {
            ssize_t got = read(master, buffer, sizeof buffer);
            if (got > 0) {
                run.out.append(buffer, static_cast<size_t>(got));
                continue;
            }
        }
        if (exited)
            break; // exited and nothing more to read
        exited = waitpid(pid, &status, WNOHANG) == pid;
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
