// Runs the built pde-host as a child process and captures what it printed,
// and a temporary folder per test for files the host reads or writes.
#ifndef TESTS_HOSTRUNNER_H
#define TESTS_HOSTRUNNER_H

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

struct HostRun {
    int exitCode = -1;     // the exit status, or 128 + signal when killed by one
    bool timedOut = false; // killed after its time limit
    std::string out;       // everything on stdout
    std::string err;       // everything on stderr
    nlohmann::json json;   // stdout parsed, when it is JSON; null otherwise
};

// The argument vector of words for posix_spawn, NULL-terminated; it points
// into words, which must outlive it.
std::vector<char*> SpawnArguments(std::vector<std::string>& words);

// Runs pde-host with args (its standard input is /dev/null) and waits for it,
// at most timeoutSeconds when that is not 0.
HostRun RunHost(const std::vector<std::string>& args, double timeoutSeconds = 0);

// Runs another of the host's programs (pde-bundle, pde-corpus) the same way.
HostRun RunProgram(const std::string& program, const std::vector<std::string>& args, double timeoutSeconds = 0);

// Runs a program the same way with its file size limit (RLIMIT_FSIZE) set
// to bytes, as a disk that fills up after that many bytes of a file; SIGXFSZ
// keeps the disposition the test program has.
HostRun RunProgramWithFileSizeLimit(const std::string& program, const std::vector<std::string>& args,
                                    unsigned long bytes);

// What RunHostServing saw.
struct ServeRun {
    HostRun run;                // how pde-host ended and what it printed
    bool served = false;        // it printed the address it serves at
    std::vector<int> responses; // the HTTP status of each path asked for, -1 when none came
};

// Runs pde-host with args (which end with serve; --json puts the address on
// stderr), asks it for each of paths under its address once it serves, then
// stops it with SIGTERM and waits for it; at most timeoutSeconds in all.
ServeRun RunHostServing(const std::vector<std::string>& args, const std::vector<std::string>& paths,
                        double timeoutSeconds = 60);

// Runs pde-host with a terminal on its input and output (as a person would),
// types input into it, and waits for it; out holds everything the terminal
// showed (the typed lines echoed included), err stays empty.
HostRun RunHostOnTerminal(const std::vector<std::string>& args, const std::string& input);

// Runs pde-host on a terminal as RunHostOnTerminal does, typing each of
// lines (keys as the terminal sends them: "\x1b[A" is Up, "\t" Tab, "\r"
// Return) once the host has shown its prompt after the line before and
// gone quiet, as a person types after reading (with waitForPrompts; else
// all at once). A host still running after a minute is killed (timedOut).
HostRun RunHostTyping(const std::vector<std::string>& args, const std::vector<std::string>& lines,
                      bool waitForPrompts = true);

// A fresh temporary folder, removed with everything in it at the end.
class TempDir
{
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const
    {
        return path_;
    }

  private:
    std::string path_;
};

// Copies the directory tree at from to to (which must not exist yet).
void CopyTree(const std::string& from, const std::string& to);

// The text of a file ("" when unreadable), and writing one.
std::string ReadTextFile(const std::string& path);
void WriteTextFile(const std::string& path, const std::string& text);

#endif
