// The part of pde-host serve that talks to the CUPS server, on a thread of
// its own: the server's printer list, the job Print sent read again, and the
// commands that ask the server (printers, printer NAME, cancel-job, and
// print on a queue). The HTTP server's thread never waits for a server: it
// answers from what was last read, says what is still to come, and the page
// reads again (docs/serve.md, "Waiting for the server").
#ifndef HOST_SERVEWORKER_H
#define HOST_SERVEWORKER_H

#include <nlohmann/json.hpp>

#include "DialogSteps.h"
#include "PrintQueue.h"
#include "QueueList.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ServePane;
class ServePreview;

class ServeWorker
{
  public:
    // Works for pane, which outlives it; the thread starts with Start.
    explicit ServeWorker(ServePane& pane);
    ~ServeWorker(); // Stop
    ServeWorker(const ServeWorker&) = delete;
    ServeWorker& operator=(const ServeWorker&) = delete;

    // Starts the thread, which first reads the server's printers; false
    // when it cannot.
    bool Start();

    // Stops the thread: the request under way is cancelled
    // (CancelServerRequests), the command it belonged to ends refused, the
    // thread is joined, and the printers last read become the end state's
    // (DialogPlayer::KeepPrinters). Safe to call more than once.
    void Stop();

    // GET state: the page's state at once, the pane as it stands (or, while
    // a command is played that waits for the server, as the command found
    // it) and the printers as last read, with "serverPending". With ask,
    // the server is asked for its printers again, after the read on its way
    // if there is one; printers.pending holds until that list has come.
    // GET state/again asks nothing: the page reads it while serverPending
    // holds.
    nlohmann::json State(bool ask);

    // GET job: the job Print sent as last read (DialogJobs::FollowAnswer),
    // with "pending" while a read of it is on its way. With ask, a read is
    // asked unless one is on its way or the job has ended (GET job; GET
    // job/again asks nothing).
    nlohmann::json Job(bool ask);

    // POST command, its guards passed: a command that needs no server is
    // played at once and *answer is {"step", "state"}; one that waits for
    // the server goes to the thread and *answer is {"pending": ID, "state"}.
    // False with the reason in *busy, nothing played, while another command
    // waits for the server.
    bool Command(const HostCommand& command, nlohmann::json* answer, std::string* busy);

    // POST document: bytes (null: the document is removed) taken as the
    // document Print sends, named name (ServeDocument::Take); *answer is
    // {"document", "state"}. The HTTP status: 200, a refusal with the
    // reason in *reason (400, 415, 500), or 409 while a command waits for
    // the server.
    int Document(const std::string& name, const std::string* bytes, nlohmann::json* answer, std::string* reason);

    // The preview of the first sheet, or null when serve draws none.
    ServePreview* Preview();

    // GET command/ID: {"step", "state"} once the command ID has been
    // played, {"pending": ID, "state"} until then; null for an ID that is
    // not the last command handed to the thread.
    nlohmann::json CommandAnswer(long id);

  private:
    void Run();
    void PlayCommand();
    void ReadPrinters();
    void ReadJob();
    nlohmann::json PaneState();
    nlohmann::json Printers();
    nlohmann::json Answered(nlohmann::json state);
    bool AsksServer(const HostCommand& command) const;
    void SettleDocument(const StepResult& step);

    ServePane& pane_;
    std::thread thread_;

    // What the thread and the routes share, under lock_, which is never held
    // while the pane or a server is called.
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    nlohmann::json lastState_; // the state last built, the printers left out
    bool onQueue_ = false;     // the dialog prints to a queue: listQueue_
    PrintQueue listQueue_;

    // The server's printers: the last list read (or its failure), and its read.
    bool listRead_ = false; // a list (or a failure) has come
    bool listed_ = false;   // the last read answered
    std::vector<QueueSummary> queues_;
    std::string listError_;
    bool listAsked_ = false;   // a read is wanted
    bool listReading_ = false; // the thread is reading
    bool listAgain_ = false;   // asked while reading: one more read after it

    // The job Print sent: its answer as last read, and its read.
    nlohmann::json job_;       // null: no job
    bool jobFollowed_ = false; // the job has not ended: it is worth reading again
    bool jobAsked_ = false;
    bool jobReading_ = false;

    // The command handed to the thread, and its answer once played.
    HostCommand command_;
    long commandId_ = 0;         // 0 before the first
    bool commandQueued_ = false; // handed over, not yet taken by the thread
    bool commandWaits_ = false;  // handed over, not yet played
    nlohmann::json commandAnswer_;
};

#endif
