// A CUPS scheduler of the tests' own: Debian's cupsd listening on 127.0.0.1
// at a free port, with its configuration, spool, logs, state and programs in
// a temporary folder (never the machine's own CUPS). Its queues print through
// the real filters into a backend of the tests' own that writes every job's
// data and options into a folder.
#ifndef TESTS_TESTCUPSD_H
#define TESTS_TESTCUPSD_H

#include <sys/types.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

// A TCP port on 127.0.0.1 that nothing listens on right now; 0 when none.
int FreeLoopbackPort();

// Starts args[0] (looked up in PATH) with its input from /dev/null and its
// output and errors into the file at log; 0, or the errno of the failure.
// The child gets SIGTERM when the test process dies, so a test killed by
// its timeout leaves no server behind.
int SpawnLogged(const std::vector<std::string>& args, const std::string& log, pid_t* pid);

class TestCupsd
{
  public:
    // The largest request the scheduler takes: a document beyond it is
    // refused while it is being sent.
    static const long kMaxRequestBytes = 256 * 1024;

    TestCupsd();
    ~TestCupsd(); // stops the scheduler and removes the folder
    TestCupsd(const TestCupsd&) = delete;
    TestCupsd& operator=(const TestCupsd&) = delete;

    // Before Start: the largest request taken, in place of
    // kMaxRequestBytes (0: no limit, for queues of PPDs larger than it).
    void SetMaxRequestBytes(long bytes)
    {
        maxRequestBytes_ = bytes;
    }

    // Writes the configuration and starts cupsd; returns once it answers.
    // False with the reason (and the end of its error log) in *error.
    bool Start(std::string* error);

    // Stops cupsd (SIGTERM, then SIGKILL if it lingers) and waits for it.
    void Stop();

    // "127.0.0.1:PORT", for pde-host's --server, and the port alone.
    std::string Server() const;
    int Port() const
    {
        return port_;
    }

    // While held, the backend of a queue that prints waits before it takes a
    // job (30 s at most), so the job stays processing.
    void SetJobsHeld(bool held);
    // What the backend says (an INFO line, which cupsd makes the job's
    // job-printer-state-message) as it starts holding a job.
    void SetBackendMessage(const std::string& message);

    // Adds an enabled queue that accepts jobs, with ppdPath as its PPD and
    // installed options set as the PPD's defaults (lpadmin -o). A queue whose
    // jobs cannot be written has its backend fail. False with lpadmin's words.
    bool AddQueue(const std::string& name, const std::string& ppdPath,
                  const std::vector<std::pair<std::string, std::string>>& installed, std::string* error,
                  bool backendFails = false);

    // Adds an enabled driverless queue for the IPP Everywhere printer at
    // deviceURI (lpadmin -m everywhere: cupsd asks the printer and writes
    // the queue's PPD itself). False with lpadmin's words.
    bool AddEverywhereQueue(const std::string& name, const std::string& deviceURI, std::string* error);
    // The PPD cupsd keeps for the queue (for a driverless queue, the one it
    // wrote), once it is there (10 s at most).
    std::string QueuePPD(const std::string& name) const;
    // Stops the queue (cupsdisable): its jobs stay pending. False with the reason.
    bool DisableQueue(const std::string& name, std::string* error);
    // Makes the queue refuse new jobs (cupsreject); false with the reason.
    bool RejectJobs(const std::string& name, std::string* error);

    // Stops the queue (cupsdisable), makes it the server's default
    // (lpadmin -d) or removes it (lpadmin -x); false with the tool's words.
    bool StopQueue(const std::string& name, std::string* error);
    bool SetDefaultQueue(const std::string& name, std::string* error);
    bool RemoveQueue(const std::string& name, std::string* error);

    // The data the backend received for job id ("" when none), and the job
    // options cupsd passed to the filters and the backend.
    std::string JobData(int id) const;
    std::string JobOptions(int id) const;

    // How many job files the backend wrote.
    int JobFileCount() const;

    // The job's attributes over IPP (Get-Job-Attributes, all): name to value
    // as ippAttributeString writes it; empty when the server has no such job.
    std::map<std::string, std::string> JobAttributes(int id) const;

    // The IDs of every job the server knows (Get-Jobs, which-jobs all).
    std::vector<int> AllJobs() const;

    // The last lines of the scheduler's error log, for failure messages.
    std::string ErrorLogTail() const;

  private:
    bool WriteConfiguration(std::string* error);
    int RunTool(const std::vector<std::string>& argv, std::string* output) const;

    std::string root_;
    int port_ = 0;
    int pid_ = -1;
    long maxRequestBytes_ = kMaxRequestBytes;
};

#endif
