// The printer menu of the print dialog page: the queues of the CUPS server
// the host reads (state.printers), each with its make and model and state.
// Choosing one is the host's "printer NAME" command, which starts the pane
// again on that printer; the menu is read again whenever it takes the focus.
'use strict';

// The words a menu item gives a queue: its name, make and model, and what a
// person should know before printing to it (a state the page has no word
// for as the server gave it).
function queueText(queue) {
  const notes = [];
  if (queue.state && queue.state !== 'idle')
    notes.push(pageText(`printer.state.${queue.state}`, {}, queue.state));
  if (!queue.acceptingJobs)
    notes.push(pageText('printer.notAccepting'));
  if (queue.isDefault)
    notes.push(pageText('printer.default'));
  const model = queue.makeAndModel ? pageText('printer.model', { model: queue.makeAndModel }) : '';
  return `${queue.name}${model}${notes.length ? pageText('printer.notes', { notes: pageList(notes) }) : ''}`;
}

// Draws the menu from the state: hidden when the dialog is on no server,
// else one item per queue with the one shown selected, and a note when the
// host made the bundle of the printer shown or cannot read the server.
function renderPrinters() {
  const bar = document.getElementById('printer-bar');
  const printers = state && state.printers;
  bar.hidden = !printers;
  if (!printers)
    return;
  const menu = document.getElementById('printer-menu');
  const note = document.getElementById('printer-note');
  const focused = document.activeElement === menu;
  menu.replaceChildren();
  for (const queue of printers.queues || []) {
    const item = document.createElement('option');
    item.value = queue.name;
    item.textContent = queueText(queue);
    item.selected = queue.name === printers.current;
    item.dataset.state = queue.state;
    menu.appendChild(item);
  }
  // The queue shown may be gone from the server: it stays in the menu,
  // marked; until the server first lists its queues, it is the only item.
  if (state.printer && !(printers.queues || []).some((queue) => queue.name === printers.current)) {
    const gone = document.createElement('option');
    gone.value = printers.current;
    gone.textContent = printers.queues || printers.error ? pageText('printer.gone', { name: printers.current })
      : printers.current;
    gone.selected = true;
    menu.appendChild(gone);
  }
  if (printers.pending && !printers.queues && !printers.error)
    note.textContent = pageText('printer.waiting');
  else if (printers.error)
    note.textContent = pageText('printer.cannotList');
  else if (state.madeBundle && state.madeBundle.made)
    note.textContent = pageText('printer.bundleMade');
  else
    note.textContent = '';
  if (focused)
    menu.focus();
}

// Reads the state again, so that the menu shows the queues as they are now.
async function refreshPrinters() {
  const response = await fetch('state');
  if (response.ok)
    render(await response.json());
}

// Reads the printers again once a job has ended, so that a queue's state in
// the menu ("processing") is the server's now; only the menu is redrawn.
async function readPrintersAgain() {
  try {
    const response = await fetch('state');
    if (!response.ok || !state || waitingFor.has('command'))
      return;
    const next = await response.json();
    state.printers = next.printers;
    state.serverPending = next.serverPending;
    state.pendingCommand = next.pendingCommand;
    document.dispatchEvent(new Event('dialog-state'));
    followServer();
  } catch (error) {
    // The host no longer answers: the menu stays as it was.
  }
}

// Changes the dialog's printer through the host; on refusal the menu goes
// back to the printer shown and the status says why.
async function choosePrinter(name) {
  const step = await play('printer', [name]);
  if (step && step.ok)
    showStatus(pageText(step.bundle && step.bundle.made ? 'printer.chosenBundleMade' : 'printer.chosen', { name }), 'printer');
  renderPrinters();
  document.getElementById('printer-menu').focus();
}

document.addEventListener('dialog-state', renderPrinters);
document.getElementById('printer-menu').addEventListener('focus', refreshPrinters);
document.getElementById('printer-menu').addEventListener('change', (event) => choosePrinter(event.target.value));
