// Running pde-host as a child process for the host tests.
#include "HostRunner.h"

#include "ChildProcess.h"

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

// The argument vector for posix_spawn (see the header).
std::vector<char*> SpawnArguments(std::vector<std::string>& words)
{
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    return argv;
}

// Runs pde-host with args and waits for it (see the header).
HostRun RunHost(const std::vector<std::string>& args)
{
    return RunProgram(PANE_HOST_PATH, args);
}

// Runs program with args and waits for it (see the header).
HostRun RunProgram(const std::string& program, const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildResult child = RunChild(argv, 0);
    if (!child.started)
        throw std::runtime_error("cannot start " + program + ": " + child.error);
    HostRun run;
    run.out = std::move(child.out);
    run.err = std::move(child.err);
    run.exitCode = child.signal != 0 ? 128 + child.signal : child.exitCode;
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
