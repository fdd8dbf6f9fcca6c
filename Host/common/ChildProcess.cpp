// Child processes for the host's programs, and the run server through which a
// program's runs are forked from one started copy of it.
#include "ChildProcess.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace
{

// The run server's first line: a program that does not write it serves no runs.
const char kRunServerHello[] = "pde-run-server 1\n";

// util-linux's program that runs another under resource limits.
const char kLimitRunner[] = "/usr/bin/prlimit";

// How long a program may take to answer as a run server before it is run a
// process per run, at most.
const double kHelloSeconds = 10;

// Closes each descriptor that is open.
void CloseAll(std::initializer_list<int> fds)
{
    for (int fd : fds)
        if (fd >= 0)
            close(fd);
}

// The seconds left of a limit counted from start (negative once it has passed).
double SecondsLeft(double limitSeconds, std::chrono::steady_clock::time_point start)
{
    return limitSeconds - std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A poll's wait for that many seconds left, rounded up to whole milliseconds.
int PollMilliseconds(double left)
{
    return static_cast<int>(left * 1000) + 1;
}

// Reads the child's two pipes until it closes them or its time is up (then it
// is killed), waits for it and fills in how it ended.
void CollectChild(pid_t pid, int outFd, int errFd, double timeoutSeconds, std::chrono::steady_clock::time_point start,
                  const ChildWatcher& watch, ChildResult* result)
{
    struct pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&result->out, &result->err};
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        int waitMs = -1;
        if (timeoutSeconds > 0) {
            double left = SecondsLeft(timeoutSeconds, start);
            if (left <= 0) {
                result->timedOut = true;
                kill(pid, SIGKILL);
                break;
            }
            waitMs = PollMilliseconds(left);
        }
        int ready = poll(fds, 2, waitMs);
        if (ready < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2 && ready > 0; i++) {
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                continue;
            ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(got));
                if (watch)
                    watch(pid, *result);
            } else if (got == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                open--;
            }
        }
    }
    CloseAll({fds[0].fd, fds[1].fd});
    // A child that closed its output may still run: the time limit holds
    // until it has ended (its process descriptor turns readable then).
    if (!result->timedOut && timeoutSeconds > 0) {
        // glibc 2.36's <sys/pidfd.h> declares pidfd_open without C linkage.
        int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        struct pollfd ended = {process, POLLIN, 0};
        int ready = 0;
        while (process >= 0) {
            double left = SecondsLeft(timeoutSeconds, start);
            ready = left > 0 ? poll(&ended, 1, PollMilliseconds(left)) : 0;
            if (ready >= 0 || errno != EINTR)
                break;
        }
        if (process >= 0 && ready == 0) {
            result->timedOut = true;
            kill(pid, SIGKILL);
        }
        CloseAll({process});
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (WIFEXITED(status))
        result->exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result->signal = WTERMSIG(status);
}

// Opens the two pipes of a child's output (close-on-exec); false with
// result->error set when it cannot.
bool OpenOutputPipes(int outPipe[2], int errPipe[2], ChildResult* result)
{
    if (pipe2(outPipe, O_CLOEXEC) == 0 && pipe2(errPipe, O_CLOEXEC) == 0)
        return true;
    result->error = std::string("pipe: ") + std::strerror(errno);
    CloseAll({outPipe[0], outPipe[1], errPipe[0], errPipe[1]});
    return false;
}

// Writes all of text to fd; false when the other end is gone.
bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t wrote = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (wrote < 0 && errno == ENOTSOCK)
            wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

// Reads from fd into *buffer until it holds at least want bytes, or a
// newline when want is 0; false at the end of input, on an error or when
// deadlineSeconds (0: none) after start have passed.
bool ReadUntil(int fd, size_t want, double deadlineSeconds, std::chrono::steady_clock::time_point start,
               std::string* buffer)
{
    char chunk[65536];
    while (want == 0 ? buffer->find('\n') == std::string::npos : buffer->size() < want) {
        int waitMs = -1;
        if (deadlineSeconds > 0) {
            double left = SecondsLeft(deadlineSeconds, start);
            if (left <= 0)
                return false;
            waitMs = PollMilliseconds(left);
        }
        struct pollfd ready = {fd, POLLIN, 0};
        int got = poll(&ready, 1, waitMs);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        ssize_t count = read(fd, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        buffer->append(chunk, static_cast<size_t>(count));
    }
    return true;
}

// Takes the first line (without its newline) off the front of *buffer.
std::string TakeLine(std::string* buffer)
{
    size_t end = buffer->find('\n');
    std::string line = buffer->substr(0, end);
    buffer->erase(0, end == std::string::npos ? buffer->size() : end + 1);
    return line;
}

} // namespace

// Spawns words[0] with words (standard input /dev/null; with ownOnly, none
// of this process's other descriptors) and collects what it writes, telling
// started its process ID once it runs.
static ChildResult SpawnChild(std::vector<std::string> words, double timeoutSeconds, const ChildWatcher& watch,
                              bool ownOnly, const std::function<void(pid_t)>& started)
{
    ChildResult result;
    if (words.empty()) {
        result.error = "no program given";
        return result;
    }
    std::vector<char*> pointers;
    for (std::string& word : words)
        pointers.push_back(&word[0]);
    pointers.push_back(nullptr);

    int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
    if (!OpenOutputPipes(outPipe, errPipe, &result))
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    if (ownOnly)
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // posix_spawn, not fork: the child shares the address space until it
    // runs the program, so that a large process (a sanitizer's) does not
    // copy its page tables, its other threads waiting meanwhile.
    int spawned = posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    CloseAll({outPipe[1], errPipe[1]});
    if (spawned != 0) {
        CloseAll({outPipe[0], errPipe[0]});
        result.error = words[0] + ": " + std::strerror(spawned);
        return result;
    }
    result.started = true;
    if (started)
        started(pid);
    CollectChild(pid, outPipe[0], errPipe[0], timeoutSeconds, start, watch, &result);
    return result;
}

// Runs the child and collects what it wrote (see the header).
ChildResult RunChild(const std::vector<std::string>& argv, double timeoutSeconds, const ChildWatcher& watch)
{
    return SpawnChild(argv, timeoutSeconds, watch, false, nullptr);
}

// Runs the child under its limits and collects what it wrote (see the
// header). util-linux's prlimit sets the limits on itself (setrlimit's
// prlimit call) and then becomes the program, so the limits hold from the
// program's first instruction.
ChildResult RunLimitedChild(const std::vector<std::string>& argv, double timeoutSeconds, const ChildLimits& limits)
{
    if (argv.empty())
        return SpawnChild({}, timeoutSeconds, nullptr, true, nullptr);
    auto both = [](rlim_t soft, rlim_t hard) { return std::to_string(soft) + ":" + std::to_string(hard); };
    // A limited child that is ended leaves no core file behind.
    std::vector<std::string> words = {kLimitRunner, "--core=0:0"};
    if (limits.memoryBytes != 0)
        words.push_back("--as=" + both(limits.memoryBytes, limits.memoryBytes));
    // SIGXCPU at the soft limit, before SIGKILL at the hard one.
    if (limits.cpuSeconds != 0)
        words.push_back("--cpu=" + both(limits.cpuSeconds, limits.cpuSeconds + 1));
    if (limits.fileBytes != 0)
        words.push_back("--fsize=" + both(limits.fileBytes, limits.fileBytes));
    words.push_back("--");
    words.insert(words.end(), argv.begin(), argv.end());
    return SpawnChild(words, timeoutSeconds, nullptr, true, limits.started);
}

// Forks, runs body in the child and collects what it wrote (see the header).
ChildResult RunForkedChild(const std::function<int()>& body, double timeoutSeconds)
{
    ChildResult result;
    int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
    if (!OpenOutputPipes(outPipe, errPipe, &result))
        return result;
    std::fflush(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int input = open("/dev/null", O_RDONLY);
        if (input < 0 || dup2(input, STDIN_FILENO) < 0 || dup2(outPipe[1], STDOUT_FILENO) < 0 ||
            dup2(errPipe[1], STDERR_FILENO) < 0)
            _exit(127);
        CloseAll({input > STDERR_FILENO ? input : -1, outPipe[0], outPipe[1], errPipe[0], errPipe[1]});
        int status = 70;
        try {
            status = body();
        } catch (...) {
            std::fputs("the run ended by an exception\n", stderr);
        }
        // exit, not _exit: the run's output is flushed and its exit handlers
        // (a sanitizer's leak check among them) run as in a program of its own.
        std::exit(status);
    }
    CloseAll({outPipe[1], errPipe[1]});
    if (pid < 0) {
        CloseAll({outPipe[0], errPipe[0]});
        result.error = std::string("fork: ") + std::strerror(errno);
        return result;
    }
    result.started = true;
    CollectChild(pid, outPipe[0], errPipe[0], timeoutSeconds, start, nullptr, &result);
    return result;
}

// Answers run requests on standard input and output (see the header).
int ServeChildRuns(const std::function<int(const std::vector<std::string>&)>& run)
{
    if (!WriteAll(STDOUT_FILENO, kRunServerHello))
        return 1;
    std::string input;
    // Requests are waited for without a limit: the end of input ends the server.
    while (ReadUntil(STDIN_FILENO, 0, 0, std::chrono::steady_clock::now(), &input)) {
        nlohmann::json request = nlohmann::json::parse(TakeLine(&input), nullptr, false);
        std::vector<std::string> args;
        ChildResult result;
        if (request.is_object() && request["args"].is_array() && request["timeout"].is_number()) {
            for (const nlohmann::json& arg : request["args"])
                args.push_back(arg.is_string() ? arg.get<std::string>() : std::string());
            result = RunForkedChild([&run, &args] { return run(args); }, request["timeout"].get<double>());
        } else {
            result.error = "not a run request";
        }
        nlohmann::json answer = {{"started", result.started}, {"exitCode", result.exitCode},
                                 {"signal", result.signal},   {"timedOut", result.timedOut},
                                 {"error", result.error},     {"seconds", result.seconds},
                                 {"out", result.out.size()},  {"err", result.err.size()}};
        if (!WriteAll(STDOUT_FILENO, answer.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + "\n" +
                                         result.out + result.err))
            return 1;
    }
    return 0;
}

// A runner of program's runs, its server not yet started.
ChildRunner::ChildRunner(std::string program) : program_(std::move(program)) {}

// Ends the server, if one was started: the end of its input ends it.
ChildRunner::~ChildRunner()
{
    StopServer();
}

// Closes the server's socket and waits for it to end.
void ChildRunner::StopServer()
{
    if (socket_ >= 0)
        close(socket_);
    socket_ = -1;
    if (server_ > 0) {
        kill(server_, SIGKILL);
        while (waitpid(server_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    server_ = 0;
}

// Starts program --run-server with one socket as its input and output and
// waits for its first line; false (a process per run from now on) when it
// does not answer as a run server.
bool ChildRunner::StartServer(double timeoutSeconds)
{
    int ends[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    std::string program = program_, flag = "--run-server";
    char* argv[] = {&program[0], &flag[0], nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    int spawned = posix_spawn(&server_, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    socket_ = ends[0];
    if (spawned != 0) {
        server_ = 0;
        StopServer();
        return false;
    }
    double limit = timeoutSeconds > 0 && timeoutSeconds < kHelloSeconds ? timeoutSeconds : kHelloSeconds;
    std::string hello;
    if (ReadUntil(socket_, 0, limit, std::chrono::steady_clock::now(), &hello) && hello == kRunServerHello) {
        return true;
    }
    StopServer();
    return false;
}

// Runs the program with args through its server, or as a process of its own
// when it serves no runs (see the header).
ChildResult ChildRunner::Run(const std::vector<std::string>& args, double timeoutSeconds)
{
    std::vector<std::string> argv = {program_};
    argv.insert(argv.end(), args.begin(), args.end());
    if (state_ == State::kNotStarted)
        state_ = StartServer(timeoutSeconds) ? State::kServing : State::kProcessPerRun;
    if (state_ != State::kServing)
        return RunChild(argv, timeoutSeconds);

    nlohmann::json request = {{"args", args}, {"timeout", timeoutSeconds}};
    std::string line = request.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + "\n";
    // The server keeps the time limit; its answer is waited for a while longer.
    double wait = timeoutSeconds > 0 ? timeoutSeconds + 30 : 0;
    auto start = std::chrono::steady_clock::now();
    std::string buffer;
    nlohmann::json answer;
    if (WriteAll(socket_, line) && ReadUntil(socket_, 0, wait, start, &buffer))
        answer = nlohmann::json::parse(TakeLine(&buffer), nullptr, false);
    bool sized = answer.is_object() && answer["out"].is_number_unsigned() && answer["err"].is_number_unsigned();
    size_t outSize = sized ? answer["out"].get<size_t>() : 0;
    size_t errSize = sized ? answer["err"].get<size_t>() : 0;
    // A run that printed nothing has nothing after its answer to wait for.
    bool whole = sized && (outSize + errSize == 0 || ReadUntil(socket_, outSize + errSize, wait, start, &buffer));
    if (!whole) {
        std::fprintf(stderr, "%s: its run server stopped answering; each run is a process of its own now\n",
                     program_.c_str());
        StopServer();
        state_ = State::kProcessPerRun;
        return RunChild(argv, timeoutSeconds);
    }
    ChildResult result;
    result.started = answer.value("started", false);
    result.exitCode = answer.value("exitCode", -1);
    result.signal = answer.value("signal", 0);
    result.timedOut = answer.value("timedOut", false);
    result.error = answer.value("error", "");
    result.seconds = answer.value("seconds", 0.0);
    result.out = buffer.substr(0, outSize);
    result.err = buffer.substr(outSize, errSize);
    return result;
}
