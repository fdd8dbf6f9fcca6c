// The status line of the print dialog page: what a person's last action did
// or why it was refused, in the page's language and in words for people.
// The host's own words (its messages, keywords and paths) stay in its JSON
// and on its stderr. Each message is about something (a setting, a row, the
// Print button), and goes away once that changes and the message no longer
// holds.
'use strict';

// What the status line speaks of now ('pages', 'set:MediaType', 'print'), or null.
let statusAbout = null;

// The commands after which a word about the last Print no longer holds:
// they change what Print would send.
const kChangingCommands = new Set(['set', 'resolve', 'install', 'printer', 'copies', 'collate', 'pages']);

// What a command's message is about: a row's own key for set and open, else the command.
function messageSubject(command, args) {
  return (command === 'set' || command === 'open') && args.length > 0 ? `set:${args[0]}` : command;
}

// Shows text on the status line, about nothing in particular.
function setStatus(text) {
  document.getElementById('status').textContent = text;
  statusAbout = null;
}

// Shows text on the status line as a word about subject.
function showStatus(text, subject = null) {
  setStatus(text);
  statusAbout = text ? subject : null;
}

// The title a person reads for the row of key, else the key itself.
function rowTitleOf(key) {
  const row = state && state.rows ? state.rows.find((r) => r.key === key) : null;
  return row && row.title ? row.title : key;
}

// The words for a refused step of command: its setting's problem, the job
// that could not be sent, or what was not done.
function refusalText(command, args, step) {
  const refusal = step.refusal;
  if (refusal && refusal.setting && refusal.reason)
    return pageText(`refusal.${refusal.setting}.${refusal.reason}`, { item: refusal.item || '' },
      pageText('status.refused'));
  if (command === 'print' && step.jobFailure) {
    const queue = (state && state.printer && state.printer.queue) || '';
    return pageText(`print.failed.${step.jobFailure}`, { queue }, pageText('print.failed.failed', { queue }));
  }
  if (command === 'printer')
    return pageText('refusal.printer', { name: args[0] || '' });
  if (command === 'install')
    return pageText('refusal.install');
  if (command === 'cancel-job')
    return pageText('job.cancelFailed');
  return pageText('status.refused');
}

// After the host answered command: a refusal says why; a change that makes
// the message shown no longer hold clears it.
function statusAfterStep(command, args, step) {
  const subject = messageSubject(command, args);
  if (!step.ok) {
    showStatus(refusalText(command, args, step), subject);
    return;
  }
  if (statusAbout !== null && (statusAbout === subject || (statusAbout === 'print' && kChangingCommands.has(command))))
    showStatus('');
}

// After Print or Cancel was pressed: what came of it, unless the step was
// refused and the status says why already.
function statusAfterPress(command, step) {
  if (!step.ok && step.printed)
    return;
  let text;
  if (command !== 'print')
    text = pageText(step.cancelled ? 'status.cancelled' : 'status.cancelHeld');
  else if (!step.printed)
    text = pageText('status.printHeld');
  else if (step.job)
    text = pageText('status.sent', { queue: step.job.queue || '' });
  else
    text = pageText('status.printedNoQueue');
  showStatus(text, 'print');
}

// A failure of the page's own requests, for the status line.
function requestFailureText() {
  return pageText('status.hostRefused');
}

// Typing in a field whose refusal the status line shows: the person is
// putting it right, and the refusal no longer holds.
document.addEventListener('input', (event) => {
  if (statusAbout !== null && event.target && event.target.id === statusAbout)
    showStatus('');
});
