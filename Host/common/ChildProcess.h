// Running one of the host's programs as a child process: its output and
// error text captured, a time limit, and how it ended; and the run server,
// through which each run is forked from one started copy of the program
// rather than started and loaded anew.
#ifndef HOST_CHILDPROCESS_H
#define HOST_CHILDPROCESS_H

#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

struct ChildResult {
    bool started = false;  // false: it could not be run (error says why)
    int exitCode = -1;     // when it exited
    int signal = 0;        // the signal that ended it, or 0
    bool timedOut = false; // killed after the time limit
    std::string out, err;
    std::string error;
    double seconds = 0; // wall time
};

// Called while the child runs, after each piece of output it writes, with its
// process ID and what it has written so far (out and err).
typedef std::function<void(pid_t child, const ChildResult& soFar)> ChildWatcher;

// Runs argv[0] with argv (standard input /dev/null) and waits for it, at most
// timeoutSeconds (0: no limit); a child over the limit is killed.  watch,
// when given, sees the output as it comes.
ChildResult RunChild(const std::vector<std::string>& argv, double timeoutSeconds, const ChildWatcher& watch = nullptr);

// What a child started by RunLimitedChild may use, each set before the
// program starts (0 leaves that limit as it is): its address space, its
// processor time and the size of any file it writes. started, when given,
// is told the child's process ID once it runs, so that another thread may
// end it early (it stays unreaped until the run returns).
struct ChildLimits {
    rlim_t memoryBytes = 0;
    rlim_t cpuSeconds = 0;
    rlim_t fileBytes = 0;
    std::function<void(pid_t child)> started;
};

// RunChild with the child's use of memory, processor time and file sizes
// limited (through util-linux's prlimit, which sets them and becomes the
// program) and none of this process's descriptors but its standard ones: a
// child over a limit is ended by the system (a signal, or a failed
// allocation it reports itself).
ChildResult RunLimitedChild(const std::vector<std::string>& argv, double timeoutSeconds, const ChildLimits& limits);

// Forks this process, runs body in the child (standard input /dev/null, its
// output captured; body's value is its exit status) and waits for it as
// RunChild does.
ChildResult RunForkedChild(const std::function<int()>& body, double timeoutSeconds);

// The run server of a program started with --run-server: writes a first
// line, then reads run requests from standard input, one JSON line each
// ({"args": [...], "timeout": seconds}), runs each in a forked child (run is
// given the arguments; the child is as a fresh start of the program, having
// done nothing before the fork) and answers each on standard output: a JSON
// line of how the child ended and the sizes of its output and error text,
// then those texts. Returns at the end of its input.
int ServeChildRuns(const std::function<int(const std::vector<std::string>&)>& run);

// Runs one program again and again: through its run server, started on the
// first run, or, for a program that does not answer as one, a process per
// run. Not shared between threads.
class ChildRunner
{
  public:
    explicit ChildRunner(std::string program);
    ~ChildRunner();
    ChildRunner(const ChildRunner&) = delete;
    ChildRunner& operator=(const ChildRunner&) = delete;

    // Runs the program with args as RunChild runs it.
    ChildResult Run(const std::vector<std::string>& args, double timeoutSeconds);

    // True while the runs go through the program's run server.
    bool Serving() const
    {
        return state_ == State::kServing;
    }

  private:
    enum class State { kNotStarted, kServing, kProcessPerRun };

    bool StartServer(double timeoutSeconds);
    void StopServer();

    std::string program_;
    State state_ = State::kNotStarted;
    pid_t server_ = 0;
    int socket_ = -1;
};

#endif
