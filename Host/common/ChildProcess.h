// Running one of the host's programs as a child process: its output and
// error text captured, a time limit, and how it ended.
#ifndef HOST_CHILDPROCESS_H
#define HOST_CHILDPROCESS_H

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

#endif
