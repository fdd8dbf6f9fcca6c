// The thread of pde-host serve that talks to the CUPS server, and the
// answers the routes give from what it last read (ServeWorker.h).
#include "ServeWorker.h"

#include "DialogJobs.h"
#include "PrinterChooser.h"
#include "ServePrivate.h"
#include "WebState.h"

#include <system_error>
#include <utility>

namespace
{

// The commands that ask the server whatever the dialog prints to: the
// printer menu's list, the change of printer, the cancel of a job and the
// user's defaults saved.
bool AlwaysAsksServer(const std::string& name)
{
    return name == "printers" || name == "printer" || name == "cancel-job" || name == "save-defaults";
}

} // namespace

ServeWorker::ServeWorker(ServePane& pane) : pane_(pane) {}

ServeWorker::~ServeWorker()
{
    Stop();
}

// Starts the thread, with the job the commands before serve may have sent
// (see the header).
bool ServeWorker::Start()
{
    if (thread_.joinable())
        return true;
    nlohmann::json state = PaneState();
    {
        std::lock_guard<std::mutex> hold(pane_.lock);
        PrintQueue queue;
        SubmittedJob job;
        job_ = pane_.player.Jobs().FollowAnswer(QueueError());
        jobFollowed_ = pane_.player.Jobs().JobToFollow(&queue, &job);
    }
    std::lock_guard<std::mutex> hold(lock_);
    lastState_ = state;
    // The list is read at once, so that the page's first state has it from
    // a server that answers.
    listAsked_ = onQueue_;
    try {
        thread_ = std::thread(&ServeWorker::Run, this);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

// Stops the thread (see the header).
void ServeWorker::Stop()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (stopping_ && !thread_.joinable())
            return;
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        // A request under way ends at once; the step it belongs to is
        // recorded as refused, so the dialog is left as after any refusal.
        CancelServerRequests();
        thread_.join();
        ResumeServerRequests();
    }
    nlohmann::json printers;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (onQueue_ && listRead_)
            printers = PrintersListToJson(listQueue_, listed_ ? &queues_ : nullptr, listError_);
        else if (onQueue_)
            printers = {{"error", "serve stopped before the CUPS server at " + QueueServerText(listQueue_) +
                                      " listed its printers"}};
    }
    std::lock_guard<std::mutex> hold(pane_.lock);
    pane_.player.KeepPrinters(printers);
}

// The page's state from the pane as it stands, the printers left out; also
// notes whether the dialog prints to a queue, and which. Takes the pane.
nlohmann::json ServeWorker::PaneState()
{
    PrintQueue queue;
    bool onQueue = false;
    nlohmann::json state;
    {
        std::lock_guard<std::mutex> hold(pane_.lock);
        state = PageStateToJson(pane_.player, pane_.report);
        onQueue = pane_.player.Chooser().PrintersToList(&queue);
        state["document"] = pane_.document.ToJson();
        state["documentLimit"] = kServeDocumentLimit;
        // The preview follows the sheet: a change of paper, sides, layout or document draws it again.
        if (pane_.preview != nullptr)
            pane_.preview->Want(SheetFromState(pane_.player, state, pane_.document));
    }
    std::lock_guard<std::mutex> hold(lock_);
    onQueue_ = onQueue;
    if (onQueue)
        listQueue_ = queue;
    return state;
}

// The state's printers as last read, "pending" while a list is on its
// way; null off a queue. Under lock_.
nlohmann::json ServeWorker::Printers()
{
    if (!onQueue_)
        return nullptr;
    nlohmann::json printers =
        listRead_ ? PrintersListToJson(listQueue_, listed_ ? &queues_ : nullptr, listError_)
                  : nlohmann::json{{"server", QueueServerText(listQueue_)}, {"current", listQueue_.name}};
    printers["pending"] = listAsked_ || listReading_ || listAgain_;
    return printers;
}

// The state with the printers as last read and what is still to come from
// the server. Under lock_.
nlohmann::json ServeWorker::Answered(nlohmann::json state)
{
    nlohmann::json printers = Printers();
    if (printers.is_null())
        state.erase("printers");
    else
        state["printers"] = printers;
    state["serverPending"] = listAsked_ || listReading_ || listAgain_ || jobAsked_ || jobReading_ || commandWaits_;
    state["preview"] = pane_.preview != nullptr ? pane_.preview->ToJson() : nlohmann::json();
    if (commandWaits_)
        state["pendingCommand"] = {{"id", commandId_}, {"command", command_.name}, {"args", command_.args}};
    return state;
}

// GET state (see the header).
nlohmann::json ServeWorker::State(bool ask)
{
    bool waits = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        waits = commandWaits_;
    }
    // While a command waits for the server the thread holds the pane: the
    // state is the one it found.
    nlohmann::json state = waits ? nlohmann::json() : PaneState();
    std::lock_guard<std::mutex> hold(lock_);
    if (waits)
        state = lastState_;
    else
        lastState_ = state;
    // A read on its way began before this request: one more follows it.
    if (ask && onQueue_) {
        if (listReading_)
            listAgain_ = true;
        else
            listAsked_ = true;
        wake_.notify_all();
    }
    return Answered(state);
}

// GET job (see the header).
nlohmann::json ServeWorker::Job(bool ask)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (ask && jobFollowed_ && !jobAsked_ && !jobReading_) {
        jobAsked_ = true;
        wake_.notify_all();
    }
    nlohmann::json answer = job_;
    if (answer.is_object())
        answer["pending"] = jobAsked_ || jobReading_;
    return answer;
}

// True when the command talks to the server: the printer menu's commands,
// and Print on a queue. Under lock_.
bool ServeWorker::AsksServer(const HostCommand& command) const
{
    return AlwaysAsksServer(command.name) || (command.name == "print" && onQueue_);
}

// POST command (see the header).
bool ServeWorker::Command(const HostCommand& command, nlohmann::json* answer, std::string* busy)
{
    bool asks = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (commandWaits_) {
            *busy = "the dialog is waiting for the CUPS server to answer \"" + command_.name +
                    "\"; try again once it has answered";
            return false;
        }
        asks = AsksServer(command);
    }
    if (asks) {
        nlohmann::json state = PaneState();
        std::lock_guard<std::mutex> hold(lock_);
        lastState_ = state;
        command_ = command;
        commandId_++;
        commandWaits_ = true;
        commandQueued_ = true;
        commandAnswer_ = nullptr;
        wake_.notify_all();
        *answer = {{"pending", commandId_}, {"state", Answered(state)}};
        return true;
    }
    StepResult step;
    {
        std::lock_guard<std::mutex> hold(pane_.lock);
        step = pane_.player.Play(command);
        RecordStep(step, true, pane_.report);
        SettleDocument(step);
    }
    nlohmann::json state = PaneState();
    std::lock_guard<std::mutex> hold(lock_);
    lastState_ = state;
    *answer = {{"step", StepToJson(step)}, {"state", Answered(state)}};
    return true;
}

// A job that took the page's document ends its part: the file goes, and
// the next Print sends the queue's own document again. Under the pane.
void ServeWorker::SettleDocument(const StepResult& step)
{
    if (!step.ok || !step.detail.contains("job") || !pane_.document.Chosen())
        return;
    pane_.document.Drop();
    pane_.player.Jobs().SetDocument("", "");
}

// The preview (see the header).
ServePreview* ServeWorker::Preview()
{
    return pane_.preview;
}

// POST document (see the header).
int ServeWorker::Document(const std::string& name, const std::string* bytes, nlohmann::json* answer,
                          std::string* reason)
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        // The thread holds the pane while a command waits for the server.
        if (commandWaits_) {
            *reason = "the dialog is waiting for the CUPS server to answer \"" + command_.name +
                      "\"; choose the document again once it has answered";
            return 409;
        }
    }
    int status = 200;
    {
        std::lock_guard<std::mutex> hold(pane_.lock);
        if (bytes == nullptr)
            pane_.document.Drop();
        else if (!pane_.document.Take(name, *bytes, &status, reason))
            return status;
        pane_.player.Jobs().SetDocument(pane_.document.Path(), pane_.document.Name());
    }
    nlohmann::json state = PaneState();
    std::lock_guard<std::mutex> hold(lock_);
    lastState_ = state;
    *answer = {{"document", state["document"]}, {"state", Answered(state)}};
    return 200;
}

// GET command/ID (see the header).
nlohmann::json ServeWorker::CommandAnswer(long id)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (id <= 0 || id != commandId_)
        return nullptr;
    if (commandWaits_)
        return {{"pending", id}, {"state", Answered(lastState_)}};
    return commandAnswer_;
}

// Waits for work and does it, a command first, until Stop.
void ServeWorker::Run()
{
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        wake_.wait(hold, [this] { return stopping_ || commandQueued_ || listAsked_ || jobAsked_; });
        if (stopping_)
            return;
        if (commandQueued_) {
            commandQueued_ = false;
            hold.unlock();
            PlayCommand();
        } else if (listAsked_) {
            listAsked_ = false;
            listReading_ = true;
            hold.unlock();
            ReadPrinters();
        } else {
            jobAsked_ = false;
            jobReading_ = true;
            hold.unlock();
            ReadJob();
        }
        hold.lock();
    }
}

// Plays the command handed over, the pane held throughout, and keeps its
// answer with the state and the job after it.
void ServeWorker::PlayCommand()
{
    HostCommand command;
    {
        std::lock_guard<std::mutex> hold(lock_);
        command = command_;
    }
    StepResult step;
    nlohmann::json job;
    bool followed = false;
    {
        std::lock_guard<std::mutex> hold(pane_.lock);
        step = pane_.player.Play(command);
        RecordStep(step, true, pane_.report);
        SettleDocument(step);
        PrintQueue queue;
        SubmittedJob last;
        job = pane_.player.Jobs().FollowAnswer(QueueError());
        followed = pane_.player.Jobs().JobToFollow(&queue, &last);
    }
    nlohmann::json state = PaneState();
    std::lock_guard<std::mutex> hold(lock_);
    lastState_ = state;
    job_ = job;
    jobFollowed_ = followed;
    commandWaits_ = false;
    commandAnswer_ = {{"step", StepToJson(step)}, {"state", Answered(state)}};
}

// Reads the server's printers, the pane not held while the server is asked.
void ServeWorker::ReadPrinters()
{
    PrintQueue queue;
    bool onQueue = false;
    {
        std::lock_guard<std::mutex> hold(pane_.lock);
        onQueue = pane_.player.Chooser().PrintersToList(&queue);
    }
    std::vector<QueueSummary> queues;
    QueueError error;
    bool listed = onQueue && ListServerQueues(queue, &queues, &error);
    std::lock_guard<std::mutex> hold(lock_);
    listReading_ = false;
    listAsked_ = listAsked_ || listAgain_;
    listAgain_ = false;
    // A read the stop cut short says nothing about the server.
    if (!onQueue || (stopping_ && !listed))
        return;
    listRead_ = true;
    listed_ = listed;
    queues_ = std::move(queues);
    listError_ = error.message;
}

// Reads the job Print sent again, the pane not held while the server is asked.
void ServeWorker::ReadJob()
{
    PrintQueue queue;
    SubmittedJob job;
    bool follow = false;
    {
        std::lock_guard<std::mutex> hold(pane_.lock);
        follow = pane_.player.Jobs().JobToFollow(&queue, &job);
    }
    QueueError error;
    bool read = follow && RefreshQueueJob(queue, &job, &error);
    nlohmann::json answer;
    bool followed = false;
    {
        std::lock_guard<std::mutex> hold(pane_.lock);
        if (read)
            pane_.player.Jobs().TakeFollowedJob(job);
        answer = pane_.player.Jobs().FollowAnswer(error);
        followed = pane_.player.Jobs().JobToFollow(&queue, &job);
    }
    std::lock_guard<std::mutex> hold(lock_);
    jobReading_ = false;
    if (stopping_ && !read)
        return;
    job_ = answer;
    jobFollowed_ = followed;
}
