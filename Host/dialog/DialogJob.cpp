// The dialog's own settings for a job (copies, collation, pages) and the job
// Print sent, seen through: its state read again and cancelling it.
#include "Dialog.h"

#include "DialogRun.h"
#include "DialogSteps.h"

// The job as the host's JSON gives it (see the header).
nlohmann::json JobToJson(const SubmittedJob& job)
{
    nlohmann::json options = nlohmann::json::object();
    for (const auto& option : job.options)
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

// "copies N", "collate yes|no" and "pages RANGES": sets one of the dialog's
// own settings for the next job; a bad value is refused and changes nothing.
StepResult Dialog::RunJobSetting(const HostCommand& command)
{
    if (command.args.size() != 1)
        return Refused(command, command.name + " takes one value");
    const std::string& value = command.args[0];
    JobSettings settings = jobSettings_;
    std::string error;
    bool read = command.name == "copies"    ? ParseCopies(value, &settings.copies, &error)
                : command.name == "collate" ? ParseCollate(value, &settings.collate, &error)
                                            : ParsePageRanges(value, &settings.pages, &error);
    if (!read)
        return Refused(command, command.name + ": " + error);
    jobSettings_ = settings;
    StepResult step = Done(command, "Copies: " + std::to_string(settings.copies) +
                                        ", collated: " + (settings.collate ? "yes" : "no") +
                                        ", pages: " + PageRangesText(settings.pages) + "\n");
    step.detail["settings"] = JobSettingsToJson(settings);
    return step;
}

// "cancel-job": cancels the job Print sent while it is pending or
// processing; refused when there is none, or it has ended.
StepResult Dialog::RunCancelJob(const HostCommand& command)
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
nlohmann::json Dialog::FollowJob()
{
    if (printQueue_ == nullptr || lastJob_.id <= 0)
        return nullptr;
    nlohmann::json answer = nlohmann::json::object();
    QueueError error;
    if (!lastJob_.ended && !RefreshQueueJob(*printQueue_, &lastJob_, &error)) {
        answer["followFailure"] = QueueFailureWord(error.failure);
        answer["followMessage"] = error.message;
    }
    answer["job"] = JobToJson(lastJob_);
    return answer;
}
