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

// The state of a job for a person: its state in the page's language (an
// IPP keyword it has no word for as the server gave it), then the server's words.
function jobText(job) {
  const reasons = (job.stateReasons || []).filter((r) => r !== 'none');
  const words = [job.jobStateMessage, job.stateMessage].filter((w, i, all) => w && all.indexOf(w) === i);
  const stateWord = job.state ? pageText(`job.state.${job.state}`, {}, job.state) : pageText('job.stateUnknown');
  let text = pageText('job.line', { id: job.id, queue: printable(job.queue), state: printable(stateWord) });
  if (words.length > 0)
    text += pageText('job.words', { words: printable(words.join('; ')) });
  else if (reasons.length > 0)
    text += pageText('job.reasons', { reasons: printable(pageList(reasons)) });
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
  showJob(followedJob, answer.followMessage);
  if (!followedJob.ended && !answer.followMessage)
    followTimer = setTimeout(readJobAgain, kFollowMs);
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
}

// Cancel Job: the host's cancel-job; the job is drawn as the server then gives it.
async function cancelJob() {
  const step = await play('cancel-job');
  if (step && step.job && followedJob && step.job.id === followedJob.id) {
    followedJob = step.job;
    showJob(followedJob, step.ok ? '' : step.message);
  }
}

document.getElementById('copies').addEventListener('change', (event) => changeSetting('copies', event.target.value));
document.getElementById('collate').addEventListener('change',
  (event) => changeSetting('collate', event.target.checked ? 'yes' : 'no'));
document.getElementById('pages').addEventListener('change',
  (event) => changeSetting('pages', event.target.value.trim() === '' ? 'all' : event.target.value.trim()));
document.getElementById('cancel-job').addEventListener('click', cancelJob);
