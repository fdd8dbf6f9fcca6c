// The dialog's own settings and the job Print sent, on the print dialog page:
// copies, collation and pages are the host's commands "copies", "collate" and
// "pages" (the host checks them; a refusal puts the field back), and the job
// is followed through the host's GET job until it ends, with a Cancel Job
// button while it is pending or processing.
'use strict';

// The job being followed, its timer, and how often it is read again.
let followedJob = null;
let followTimer = null;
const kFollowMs = 400;

// The text as the page shows a server's words: control characters escaped.
function printable(text) {
  return String(text ?? '').replace(/[\u0000-\u001f\u007f-\u009f]/g,
    (c) => `\\x${c.charCodeAt(0).toString(16).padStart(2, '0')}`);
}

// The fields from the state's jobSettings. A text field the person is in
// keeps what they typed, unless keepFocused is false (a refusal puts it back).
function renderJobSettings(keepFocused = true) {
  const settings = state.jobSettings;
  if (!settings)
    return;
  const set = (id, value) => {
    const field = document.getElementById(id);
    if (!keepFocused || field !== document.activeElement)
      field.value = value;
  };
  set('copies', String(settings.copies));
  set('pages', settings.pages === 'all' ? '' : settings.pages);
  document.getElementById('collate').checked = settings.collate;
  document.getElementById('collate').disabled = settings.copies < 2;
}

// Plays one setting's command; a refusal leaves its message and the state
// redrawn, so the field shows the setting as it still is.
async function changeSetting(command, value) {
  const step = await play(command, [value]);
  if (step && !step.ok)
    renderJobSettings(false);
}

// The job for a person: what has come of it in the page's language, and
// what to do when it waits on the printer. The server's own words (its
// messages, the filters' hints, the reasons' keywords) stay in the JSON.
function jobText(job) {
  const known = ['pending', 'pending-held', 'processing', 'processing-stopped', 'canceled', 'aborted', 'completed'];
  const values = { id: job.id, queue: printable(job.queue) };
  let text = pageText(`job.says.${known.includes(job.state) ? job.state : 'unknown'}`, values);
  if (!job.ended && (job.stateReasons || []).includes('printer-stopped'))
    text += pageText('job.printerStopped');
  return text;
}

// Draws the job, and the Cancel Job button while it has not ended.
function showJob(job, problem) {
  const section = document.getElementById('job');
  section.hidden = false;
  section.dataset.state = job.state;
  section.dataset.ended = String(job.ended);
  let text = jobText(job);
  if (problem)
    text = pageText('job.problem', { job: text, problem: printable(problem) });
  document.getElementById('job-state').textContent = text;
  document.getElementById('cancel-job').hidden = job.ended || Boolean(problem);
}

// Reads the job again until it ends or the host can no longer reach the server.
async function readJobAgain() {
  followTimer = null;
  let answer = null;
  try {
    const response = await fetch('job');
    answer = response.ok ? await response.json() : null;
    // The read it asked for is read at job/again, which asks nothing more.
    if (answer && answer.pending)
      answer = await readWhilePending('job/again', (again) => again && again.pending, kFollowMs, 'job');
  } catch (error) {
    answer = null;
  }
  if (!answer || !answer.job || !followedJob || answer.job.id !== followedJob.id) {
    if (!answer)
      showJob(followedJob, pageText('job.noAnswer'));
    return;
  }
  followedJob = answer.job;
  showJob(followedJob, answer.followFailure ? pageText('job.serverSilent') : '');
  if (!followedJob.ended && !answer.followFailure)
    followTimer = setTimeout(readJobAgain, kFollowMs);
  else if (followedJob.ended)
    readPrintersAgain(); // printers.js: the queue's state in the menu has changed too
}

// Follows a job Print sent, from the state the print step gave.
function followJob(job) {
  if (followTimer !== null)
    clearTimeout(followTimer);
  followTimer = null;
  followedJob = job;
  showJob(job);
  if (!job.ended)
    followTimer = setTimeout(readJobAgain, kFollowMs);
  else
    readPrintersAgain();
}

// Cancel Job: the host's cancel-job; the job is drawn as the server then gives it.
async function cancelJob() {
  const step = await play('cancel-job');
  if (step && step.job && followedJob && step.job.id === followedJob.id) {
    followedJob = step.job;
    showJob(followedJob, step.ok ? '' : pageText('job.cancelFailed'));
    if (followedJob.ended)
      readPrintersAgain();
  }
}

document.getElementById('copies').addEventListener('change', (event) => changeSetting('copies', event.target.value));
document.getElementById('collate').addEventListener('change',
  (event) => changeSetting('collate', event.target.checked ? 'yes' : 'no'));
document.getElementById('pages').addEventListener('change',
  (event) => changeSetting('pages', event.target.value.trim() === '' ? 'all' : event.target.value.trim()));
document.getElementById('cancel-job').addEventListener('click', cancelJob);
