// The dialog's jobs: its own settings for the next job (copies, collation,
// pages, the page layout), the job Print sends to the queue, and that job
// followed to its end or cancelled.
#ifndef HOST_DIALOGJOBS_H
#define HOST_DIALOGJOBS_H

#include <nlohmann/json.hpp>

#include "DialogSteps.h"
#include "PrintQueue.h"

#include <string>

class Dialog;

class DialogJobs
{
  public:
    // The jobs of dialog, whose rows go into the ticket before a job is sent.
    explicit DialogJobs(Dialog& dialog);

    // Print going ahead sends a job to queue (null: no job is sent; the
    // dialog only counts that Print went ahead). The queue outlives this.
    void SetPrintQueue(const PrintQueue* queue)
    {
        printQueue_ = queue;
    }
    const PrintQueue* Queue() const
    {
        return printQueue_;
    }

    // The dialog's own settings for the next job.
    void SetSettings(const JobSettings& settings)
    {
        settings_ = settings;
    }
    const JobSettings& Settings() const
    {
        return settings_;
    }

    // The document Print sends in place of the queue's own (--file or the
    // test page): a file and the job's name for it; an empty path goes
    // back to the queue's own.
    void SetDocument(const std::string& path, const std::string& name)
    {
        documentPath_ = path;
        documentName_ = name;
    }

    // Print went ahead: the pane's rows go into the ticket as at the end of
    // a dialog, and the ticket's PPD choices go to the queue as a job; the
    // step gets the job, or fails with the reason. Nothing is sent without
    // a queue.
    void Send(StepResult& step);

    // "copies N", "collate yes|no", "pages RANGES" and the layout's
    // "number-up N", "orientation O", "page-set S", "reverse yes|no" and
    // "fit yes|no": sets one of the dialog's own settings for the next job;
    // a bad value is refused and changes nothing.
    StepResult RunJobSetting(const HostCommand& command);

    // Where the PPD has a Collate option (its choices True and False, or On
    // and Off), the dialog's Collated box stands for it. With a row in the
    // pane, the row is hidden and the two keep one choice: boxLeads, the row
    // takes the box's choice (a set-up of the pane after the first, or
    // --collate given), else the box takes the row's (the PPD's default,
    // the ticket's). Called after each set-up of the pane.
    void TakeCollateRow(bool boxLeads);

    // Without a Collate row, the box's choice goes into the ticket's PPD
    // dictionary for the PPD's Collate, as a row's Sync would put it.
    void PutCollateIntoTicket();

    // The box takes the choice of the Collate row it stands for, after a
    // command that may have changed the row ("set Collate", "sync-in").
    void FollowCollateRow();

    // "cancel-job": cancels the job Print sent while it is pending or
    // processing; refused when there is none, or it has ended.
    StepResult RunCancelJob(const HostCommand& command);

    // The last job Print sent, read from the server again when it has not
    // ended: {"job": …} as the print step gives it, and "followFailure" and
    // "followMessage" when the server did not answer. Null when no job was
    // sent. JobToFollow, RefreshQueueJob, TakeFollowedJob and FollowAnswer
    // in turn, for a caller that reads the job away from the dialog.
    nlohmann::json FollowJob();

    // What reading the job again asks the server: the queue and a copy of
    // the last job Print sent; false when none was sent or it has ended.
    bool JobToFollow(PrintQueue* queue, SubmittedJob* job) const;

    // Takes job, read from the server again, as the last job Print sent
    // when it still is that job (the same id); otherwise changes nothing.
    void TakeFollowedJob(const SubmittedJob& job);

    // The answer of FollowJob from the last job as it stands, with the
    // failure of reading it again when failure is not None. Null when no
    // job was sent.
    nlohmann::json FollowAnswer(const QueueError& failure) const;

    // Why the last job Print tried to send did not go through (failure None
    // when it went through or none was tried).
    const QueueError& LastJobError() const
    {
        return lastJobError_;
    }

  private:
    Dialog& dialog_;
    const PrintQueue* printQueue_ = nullptr;
    JobSettings settings_;
    std::string collateOn_, collateOff_; // the PPD's Collate choices the box stands for, "" without them
    bool collateRow_ = false;            // the pane has a row for Collate, hidden behind the box
    QueueError lastJobError_;
    SubmittedJob lastJob_; // id 0 until Print sent one
    std::string documentPath_, documentName_;
};

// A job as the host's JSON gives it: id, queue, document, options (the
// pane's), settings (the dialog's), state, stateReasons, stateMessage,
// jobStateMessage, waited and ended.
nlohmann::json JobToJson(const SubmittedJob& job);

// The job's state for a person: the state, then (unless it completed) the
// server's message and reasons in parentheses, control characters escaped.
std::string JobStateText(const SubmittedJob& job);

// The word for a queue failure in the JSON report ("no-server", …).
const char* QueueFailureWord(QueueFailure failure);

#endif
