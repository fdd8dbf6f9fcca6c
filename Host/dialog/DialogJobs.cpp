// The dialog's own settings for a job (copies, collation, pages, layout) and
// the job Print sent, seen through: its state read again and cancelling it.
#include "DialogJobs.h"

#include "CFConversions.h"
#include "Dialog.h"
#include "ScopedCF.h"
#include "TerminalText.h"

DialogJobs::DialogJobs(Dialog& dialog) : dialog_(dialog) {}

// The job as the host's JSON gives it (see the header).
nlohmann::json JobToJson(const SubmittedJob& job)
{
    nlohmann::json options = nlohmann::json::object();
    for (const auto& option : job.shownOptions)
        options[option.first] = option.second;
    return {{"id", job.id},
            {"queue", job.queue},
            {"document", job.document},
            {"options", options},
            {"settings", JobSettingsToJson(job.settings)},
            {"state", job.state},
            {"stateReasons", job.stateReasons},
            {"stateMessage", job.stateMessage},
            {"jobStateMessage", job.jobStateMessage},
            {"waited", job.waited},
            {"ended", job.ended}};
}

// The job's state for a person (see the header).
std::string JobStateText(const SubmittedJob& job)
{
    if (job.state == "completed")
        return job.state; // what the server says beside it is of no use then
    std::string why = job.jobStateMessage;
    if (!job.stateMessage.empty() && job.stateMessage != why)
        why += (why.empty() ? "" : "; ") + job.stateMessage;
    return job.state + (why.empty() ? "" : " (" + PrintableText(why) + ")");
}

// Sets one of the dialog's own settings for the next job (see the header).
StepResult DialogJobs::RunJobSetting(const HostCommand& command)
{
    if (command.args.size() != 1)
        return Refused(command, command.name + " takes one value");
    JobSettings settings = settings_;
    std::string error;
    SettingRefusal refusal;
    if (!ParseJobSetting(command.name, command.args[0], &settings, &error, &refusal)) {
        StepResult step = Refused(command, command.name + ": " + error);
        if (!refusal.reason.empty())
            step.detail["refusal"] = {{"setting", command.name}, {"reason", refusal.reason}, {"item", refusal.item}};
        return step;
    }
    if (command.name == "collate" && collateRow_ &&
        !dialog_.SetRowValue("Collate", settings.collate ? collateOn_ : collateOff_, &error))
        return Refused(command, "collate: " + error);
    settings_ = settings;
    bool layout = command.name != "copies" && command.name != "collate" && command.name != "pages";
    StepResult step = Done(command, layout ? LayoutText(settings) + "\n"
                                           : "Copies: " + std::to_string(settings.copies) +
                                                 ", collated: " + (settings.collate ? "yes" : "no") +
                                                 ", pages: " + PageRangesText(settings.pages) + "\n");
    step.detail["settings"] = JobSettingsToJson(settings);
    return step;
}

// The keyword among option's choices that is one of names, or "".
static std::string ChoiceNamed(const ppd_option_t* option, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (PPDChoiceIndex(option, name) >= 0)
            return name;
    return "";
}

// The Collate row hidden behind the box, the two made one (see the header).
void DialogJobs::TakeCollateRow(bool boxLeads)
{
    const ppd_option_t* option = PPDOption(dialog_.Printer(), "Collate");
    collateOn_ = ChoiceNamed(option, {"True", "On"});
    collateOff_ = ChoiceNamed(option, {"False", "Off"});
    if (collateOn_.empty() || collateOff_.empty()) {
        collateOn_.clear();
        collateOff_.clear();
    }
    collateRow_ = !collateOn_.empty() && dialog_.RowOption("Collate") != nullptr;
    if (!collateRow_)
        return;
    dialog_.HideRow("Collate");
    std::string ignored;
    if (boxLeads)
        dialog_.SetRowValue("Collate", settings_.collate ? collateOn_ : collateOff_, &ignored);
    else
        FollowCollateRow();
}

// The box's choice into the ticket for a Collate without a row (see the header).
void DialogJobs::PutCollateIntoTicket()
{
    CFMutableDictionaryRef ticket = SessionPPDDictionary(dialog_.Session());
    if (collateRow_ || collateOn_.empty() || ticket == nullptr)
        return;
    ScopedCF<CFStringRef> choice(CreateCFString(settings_.collate ? collateOn_ : collateOff_));
    if (choice.Get() != nullptr)
        CFDictionarySetValue(ticket, CFSTR("Collate"), choice.Get());
}

// The box takes the Collate row's choice (see the header).
void DialogJobs::FollowCollateRow()
{
    RowView row;
    if (collateRow_ && dialog_.ReadRow("Collate", &row) && (row.choice == collateOn_ || row.choice == collateOff_))
        settings_.collate = row.choice == collateOn_;
}

// Cancels the job Print sent (see the header).
StepResult DialogJobs::RunCancelJob(const HostCommand& command)
{
    if (printQueue_ == nullptr || lastJob_.id <= 0)
        return Refused(command, "no job has been sent to a queue, so there is none to cancel");
    QueueError error;
    if (!lastJob_.ended)
        RefreshQueueJob(*printQueue_, &lastJob_, nullptr);
    if (lastJob_.ended) {
        StepResult step = Refused(command, "job " + std::to_string(lastJob_.id) + " has ended (" + lastJob_.state +
                                               "); there is nothing to cancel");
        step.detail["job"] = JobToJson(lastJob_);
        return step;
    }
    bool cancelled = CancelQueueJob(*printQueue_, &lastJob_, &error);
    StepResult step = cancelled ? Done(command, "Job " + std::to_string(lastJob_.id) + " cancelled on " +
                                                    lastJob_.queue + ", " + JobStateText(lastJob_) + ".\n")
                                : Refused(command, error.message);
    step.detail["job"] = JobToJson(lastJob_);
    if (!cancelled)
        step.detail["jobFailure"] = QueueFailureWord(error.failure);
    return step;
}

// The last job, read from the server again until it has ended (see the header).
nlohmann::json DialogJobs::FollowJob()
{
    PrintQueue queue;
    SubmittedJob job;
    QueueError error;
    if (JobToFollow(&queue, &job) && RefreshQueueJob(queue, &job, &error))
        TakeFollowedJob(job);
    return FollowAnswer(error);
}

// What reading the job again asks the server (see the header).
bool DialogJobs::JobToFollow(PrintQueue* queue, SubmittedJob* job) const
{
    if (printQueue_ == nullptr || lastJob_.id <= 0 || lastJob_.ended)
        return false;
    *queue = *printQueue_;
    *job = lastJob_;
    return true;
}

// Takes the job read again when it still is the last one (see the header).
void DialogJobs::TakeFollowedJob(const SubmittedJob& job)
{
    if (job.id > 0 && job.id == lastJob_.id && job.queue == lastJob_.queue)
        lastJob_ = job;
}

// The answer of FollowJob from the last job as it stands (see the header).
nlohmann::json DialogJobs::FollowAnswer(const QueueError& failure) const
{
    if (printQueue_ == nullptr || lastJob_.id <= 0)
        return nullptr;
    nlohmann::json answer = nlohmann::json::object();
    if (failure.failure != QueueFailure::None) {
        answer["followFailure"] = QueueFailureWord(failure.failure);
        answer["followMessage"] = failure.message;
    }
    answer["job"] = JobToJson(lastJob_);
    return answer;
}

// The word for a queue failure in the JSON report (see the header).
const char* QueueFailureWord(QueueFailure failure)
{
    switch (failure) {
    case QueueFailure::None:
        return "none";
    case QueueFailure::BadInput:
        return "bad-input";
    case QueueFailure::NoServer:
        return "no-server";
    case QueueFailure::NoQueue:
        return "no-queue";
    case QueueFailure::JobRefused:
        return "refused";
    case QueueFailure::JobFailed:
        return "failed";
    case QueueFailure::WaitTimedOut:
        return "timed-out";
    }
    return "unknown";
}

// Print went ahead: the rows into the ticket, the ticket to the queue (see
// the header).
void DialogJobs::Send(StepResult& step)
{
    if (printQueue_ == nullptr)
        return;
    lastJobError_ = QueueError();
    SubmittedJob job;
    OSStatus status = dialog_.Sync(0);
    bool sent = false;
    if (status != noErr) {
        lastJobError_.failure = QueueFailure::BadInput;
        lastJobError_.message =
            "the Sync to the ticket before printing failed with status " + std::to_string(status) + "; no job was sent";
    } else {
        PutCollateIntoTicket();
        PrintQueue queue = *printQueue_;
        queue.settings = settings_;
        if (!documentPath_.empty()) {
            queue.documentPath = documentPath_;
            queue.documentName = documentName_;
        }
        sent = PrintToQueue(queue, SessionPPDDictionary(dialog_.Session()), dialog_.Printer(), &job, &lastJobError_);
    }

    if (job.id > 0) {
        lastJob_ = job;
        step.detail["job"] = JobToJson(job);
        bool cancelled = !sent && job.state == "canceled"; // refused part-way
        // A server that stopped answering mid-way may hold a job not wholly sent.
        bool maybeLeft = !sent && !cancelled && lastJobError_.failure == QueueFailure::NoServer;
        step.text += "Job " + std::to_string(job.id) +
                     (cancelled   ? " cancelled on " + job.queue
                      : maybeLeft ? " may be left on " + job.queue
                                  : " sent to " + job.queue + (job.state.empty() ? "" : ", " + JobStateText(job))) +
                     ".\n";
    }
    if (!sent) {
        step.ok = false;
        step.message = lastJobError_.message;
        step.detail["jobFailure"] = QueueFailureWord(lastJobError_.failure);
    }
}
