// The print dialog page of pde-host serve. It draws the dialog window from
// the control tree the host reads back from the platform, and sends every
// action to the host as one command; it never decides a conflict itself.
'use strict';

const ROW_ID_LIMIT = 1000; // rows are the controls (0, j) with j below this
let state = null;
let openMenu = null; // {key, row, popup, items, active}

// How often the page reads again what waits for the server: first soon
// after the answer that said so, then every COMMAND_READ_MS (a command's
// answer) or STATE_READ_MS (the state).
const FIRST_READ_MS = 100;
const COMMAND_READ_MS = 300;
const STATE_READ_MS = 500;

// What the page waits for the server for ('command', 'state', 'job'); the
// "Waiting for the server" line shows while there is any.
const waitingFor = new Set();
function setWaiting(what, waiting) {
  if (waiting)
    waitingFor.add(what);
  else
    waitingFor.delete(what);
  document.getElementById('server-wait').hidden = waitingFor.size === 0;
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Reads url (which asks the server nothing more) until its answer is no
// longer pending, first after FIRST_READ_MS, then every everyMs; from the
// first read still pending on, the page says it waits for the server (for
// what). The answer; throws when the host refuses.
async function readWhilePending(url, isPending, everyMs, what) {
  try {
    for (let reads = 0; ; reads++) {
      await pause(reads === 0 ? FIRST_READ_MS : everyMs);
      const response = await fetch(url);
      if (!response.ok)
        throw new Error(pageText('status.hostRefused', { command: url, answer: (await response.text()).trim() }));
      const answer = await response.json();
      if (!isPending(answer))
        return answer;
      setWaiting(what, true);
    }
  } finally {
    setWaiting(what, false);
  }
}

// Sends one command to the host; answers {step, state}. A command that
// waits for the server is answered {pending: ID, state} at once: the page
// draws that state and reads command/ID until the step has come.
async function sendCommand(command, args = []) {
  const response = await fetch('command', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ command, args }),
  });
  if (!response.ok)
    throw new Error(pageText('status.hostRefused', { command, answer: (await response.text()).trim() }));
  const answer = await response.json();
  if (answer.pending === undefined)
    return answer;
  render(answer.state);
  return readWhilePending(`command/${answer.pending}`, (again) => again.pending !== undefined, COMMAND_READ_MS,
    'command');
}

// Commands in flight; the body carries data-busy while there are any.
let pending = 0;
function setBusy(delta) {
  pending += delta;
  if (pending > 0)
    document.body.dataset.busy = 'true';
  else
    delete document.body.dataset.busy;
}

// Plays a command, redraws from the state it answers, reports refusals.
async function play(command, args = []) {
  setBusy(1);
  try {
    const answer = await sendCommand(command, args);
    render(answer.state);
    statusAfterStep(command, args, answer.step); // messages.js
    return answer.step;
  } catch (error) {
    showStatus(requestFailureText(), messageSubject(command, args));
    return null;
  } finally {
    setBusy(-1);
  }
}

// The row of control (0, j), or null for any other control.
function rowOf(node) {
  if (node.signature !== '0' || node.id < 0 || node.id >= ROW_ID_LIMIT)
    return null;
  return state.rows.find((row) => row.index === node.id) || null;
}

// The words that tell a person which other rows are drawn in conflict.
function conflictDescription(row) {
  const others = state.rows.filter((other) => other.conflict && other.index !== row.index).map((other) => other.title);
  if (others.length === 0)
    return pageText('conflict.hidden', { setting: row.title });
  return pageText('conflict.with', { setting: row.title, others: pageList(others) });
}

// Positions el at node's bounds, relative to the parent's origin.
function place(el, node, origin) {
  const [top, left, bottom, right] = node.bounds;
  el.style.top = `${top - origin[0]}px`;
  el.style.left = `${left - origin[1]}px`;
  el.style.width = `${right - left}px`;
  el.style.height = `${bottom - top}px`;
}

function makeTabs(node) {
  const el = document.createElement('div');
  const frame = document.createElement('div');
  frame.className = 'tabs-frame';
  frame.setAttribute('role', 'tabpanel');
  frame.id = 'tabpanel';
  const list = document.createElement('div');
  list.className = 'tablist';
  list.setAttribute('role', 'tablist');
  (node.tabs || []).forEach((title, i) => {
    if (!tabIsShown(i + 1)) // tabs.js
      return;
    const tab = document.createElement('button');
    tab.type = 'button';
    tab.className = 'tab';
    tab.setAttribute('role', 'tab');
    tab.id = `tab-${i + 1}`;
    tab.textContent = title;
    const selected = node.value === i + 1;
    tab.setAttribute('aria-selected', String(selected));
    tab.setAttribute('aria-controls', 'tabpanel');
    tab.tabIndex = selected ? 0 : -1;
    tab.dataset.tab = String(i + 1);
    if (selected)
      frame.setAttribute('aria-labelledby', tab.id);
    tab.addEventListener('click', () => play('tab', [String(i + 1)]).then(() => focusSelector('.tab[aria-selected="true"]')));
    tab.addEventListener('keydown', (event) => {
      const next = tabAfterKey(event.key, i + 1, node.tabs.length);
      if (!next)
        return;
      event.preventDefault();
      play('tab', [String(next)]).then(() => focusSelector('.tab[aria-selected="true"]'));
    });
    markTab(tab, i + 1);
    list.appendChild(tab);
  });
  el.append(list, frame);
  return { el, container: frame };
}

function makePopup(node, row) {
  const el = document.createElement('button');
  el.type = 'button';
  el.className = 'popup';
  const items = node.items || [];
  const current = node.value >= 1 && node.value <= items.length ? items[node.value - 1].text : '';
  el.textContent = current;
  el.setAttribute('aria-haspopup', 'listbox');
  el.setAttribute('aria-expanded', 'false');
  if (row) {
    el.dataset.key = row.key;
    el.setAttribute('aria-label', pageText('setting.choice', { setting: row.title, choice: current }));
    el.addEventListener('click', () => showMenu(row.key));
    el.addEventListener('keydown', (event) => {
      if (['ArrowDown', 'ArrowUp', 'Enter', ' '].includes(event.key)) {
        event.preventDefault();
        showMenu(row.key);
      }
    });
  }
  return el;
}

function makeCheckBox(node, row) {
  const el = document.createElement('label');
  el.className = 'checkbox';
  const box = document.createElement('input');
  box.type = 'checkbox';
  box.checked = node.value !== 0;
  box.disabled = !node.enabled;
  const title = document.createElement('span');
  title.className = 'title';
  title.textContent = node.title || '';
  el.append(box, title);
  if (!node.enabled)
    el.classList.add('disabled');
  if (row) {
    el.dataset.key = row.key;
    box.dataset.key = row.key;
    box.addEventListener('change', () => {
      play('set', [row.key, box.checked ? 'True' : 'False']).then(() => focusSelector(`input[data-key="${row.key}"]`));
    });
  }
  return { el, focusable: box };
}

// The logo's alternative text: the bundle's name, else the printer's model.
function logoText() {
  return (state.logo && state.logo.name) || state.model || '';
}

// Builds the element of one control and, inside it, its subcontrols.
function makeControl(node, origin) {
  let el;
  let container = null;
  let focusable = null;
  const row = rowOf(node);
  switch (node.kind) {
  case 'tabs':
    ({ el, container } = makeTabs(node));
    break;
  case 'upan':
    el = document.createElement('div');
    el.className = 'userpane';
    container = el;
    break;
  case 'stxt':
    el = document.createElement('span');
    el.className = 'label';
    el.textContent = node.text || '';
    break;
  case 'popb':
    el = focusable = makePopup(node, row);
    break;
  case 'cbox':
    ({ el, focusable } = makeCheckBox(node, row));
    break;
  case 'push':
    el = focusable = document.createElement('button');
    el.type = 'button';
    el.className = 'push';
    el.textContent = node.title || '';
    break;
  case 'imag':
    el = document.createElement('img');
    el.className = 'logo';
    el.src = 'logo.png';
    el.alt = logoText();
    break;
  default:
    el = document.createElement('div');
    container = el;
  }
  el.classList.add('control');
  el.dataset.kind = node.kind;
  el.dataset.id = `${node.signature}:${node.id}`;
  place(el, node, origin);
  if (focusable && focusable.tagName === 'BUTTON')
    focusable.disabled = !node.enabled;
  if (node.conflict)
    el.classList.add('conflict');
  if (node.help)
    el.title = node.help;
  if (row && row.conflict && focusable) {
    const description = document.createElement('span');
    description.className = 'visually-hidden';
    description.id = `conflict-${row.index}`;
    description.textContent = conflictDescription(row);
    document.getElementById('descriptions').appendChild(description);
    focusable.setAttribute('aria-describedby', description.id);
  }
  if (container) {
    const inner = [node.bounds[0], node.bounds[1]];
    for (const child of node.controls)
      if (child.shown)
        container.appendChild(makeControl(child, child.kind === 'upan' && node.kind === 'tabs' ? [inner[0] + 10, inner[1]] : inner));
  }
  return el;
}

// The window's size: its content, grown to hold every control shown.
function windowExtent(win) {
  let [bottom, right] = [win.bounds[2], win.bounds[3]];
  const visit = (node) => {
    if (!node.shown)
      return;
    bottom = Math.max(bottom, node.bounds[2]);
    right = Math.max(right, node.bounds[3]);
    node.controls.forEach(visit);
  };
  win.controls.forEach(visit);
  return [bottom, right];
}

// Scales the window down to fit a narrow page.
function fitWindow() {
  if (!state)
    return;
  const win = document.getElementById('window');
  const scaler = document.getElementById('scaler');
  const [height, width] = windowExtent(state.window);
  // The dialog widens to its pane (padding and border beside it), down to the page's width.
  const dialog = scaler.closest('.dialog');
  const look = getComputedStyle(dialog);
  const frame = dialog.offsetWidth - dialog.clientWidth + parseFloat(look.paddingLeft) + parseFloat(look.paddingRight);
  dialog.style.maxWidth = `${Math.max(480, width + frame)}px`;
  const scale = Math.min(1, scaler.clientWidth / width);
  win.style.width = `${width}px`;
  win.style.height = `${height}px`;
  win.style.transform = scale < 1 ? `scale(${scale})` : '';
  scaler.style.height = `${Math.ceil(height * scale)}px`;
}

function renderSummary() {
  const list = document.getElementById('summary');
  list.replaceChildren();
  for (const pair of state.summary || []) {
    const term = document.createElement('dt');
    term.textContent = pair.title;
    const value = document.createElement('dd');
    value.textContent = pair.summary;
    list.append(term, value);
  }
}

// While the state says that an answer of the server is on its way, reads it
// again (state/again), taking only what comes from the server (the
// printers and what is pending), so that a menu or a field the person is in
// stays as it is; a command's answer redraws the whole page itself.
let followingServer = false;
async function followServer() {
  if (followingServer || !state || !state.serverPending)
    return;
  followingServer = true;
  try {
    const next = await readWhilePending('state/again', (again) => again.serverPending && !waitingFor.has('command'),
      STATE_READ_MS, 'state');
    if (!waitingFor.has('command')) {
      state.printers = next.printers;
      state.serverPending = next.serverPending;
      state.pendingCommand = next.pendingCommand;
      document.dispatchEvent(new Event('dialog-state'));
    }
  } catch (error) {
    // The host no longer answers: nothing more will come.
  } finally {
    followingServer = false;
  }
}

// Redraws the whole dialog from a state document.
function render(next) {
  state = next;
  closeMenu(false);
  const win = document.getElementById('window');
  win.replaceChildren();
  document.getElementById('descriptions').replaceChildren();
  document.getElementById('dialog-title').textContent = state.window.title || pageText('page.title');
  closeRowGaps(state.window);
  for (const node of state.window.controls)
    if (node.shown)
      win.appendChild(makeControl(node, [0, 0]));
  fitWindow();
  showSelectedTab();
  renderSummary();
  if (typeof renderJobSettings === 'function') // job.js, which comes after this file
    renderJobSettings();
  document.dispatchEvent(new Event('dialog-state'));
  followServer();
}

// Scrolls a tab bar wider than its tab control to the selected tab.
function showSelectedTab() {
  const tab = document.querySelector('.tab[aria-selected="true"]');
  const list = tab ? tab.parentElement : null;
  if (!list || list.scrollWidth <= list.clientWidth)
    return;
  list.scrollLeft = Math.max(0, tab.offsetLeft + tab.offsetWidth / 2 - list.clientWidth / 2);
}

function focusSelector(selector) {
  const el = document.querySelector(selector);
  if (el)
    el.focus();
}

// Opens the row's menu through the host and shows the items as they were
// while the menu was open: their texts, enabled state and icons.
async function showMenu(key) {
  const step = await play('open', [key]);
  if (!step || !step.ok)
    return;
  const popup = document.querySelector(`.popup[data-key="${key}"]`);
  if (!popup)
    return;
  const row = state.rows.find((r) => r.key === key);
  const menu = document.createElement('ul');
  menu.className = 'menu';
  menu.id = 'menu';
  menu.setAttribute('role', 'listbox');
  menu.setAttribute('aria-label', row ? row.title : key);
  menu.tabIndex = 0; // a long menu scrolls: the keyboard reaches it
  step.items.forEach((item, i) => {
    const li = document.createElement('li');
    li.className = 'menu-item';
    li.id = `menu-item-${i + 1}`;
    li.setAttribute('role', 'option');
    li.dataset.choice = item.key || '';
    li.setAttribute('aria-selected', String(row && row.value === i + 1));
    const icon = document.createElement('span');
    icon.className = 'icon';
    if (item.icon === 'caution') {
      const img = document.createElement('img');
      img.src = 'caution.svg';
      img.alt = '';
      img.className = 'icon caution';
      img.title = cautionTip(item); // conflicts.js
      icon.replaceWith(img);
      li.appendChild(img);
    } else {
      li.appendChild(icon);
    }
    const text = document.createElement('span');
    text.textContent = item.text;
    li.appendChild(text);
    if (item.icon === 'caution') {
      const note = document.createElement('span');
      note.className = 'visually-hidden';
      note.textContent = ` (${cautionTip(item)})`;
      li.appendChild(note);
    }
    if (!item.enabled) {
      li.classList.add('disabled');
      li.setAttribute('aria-disabled', 'true');
    }
    li.addEventListener('mousedown', (event) => event.preventDefault());
    li.addEventListener('click', () => chooseItem(i));
    menu.appendChild(li);
  });
  // The menu opens over the popup, as a popup menu does.
  const win = document.getElementById('window');
  const popupBox = popup.getBoundingClientRect();
  const winBox = win.getBoundingClientRect();
  const scale = winBox.width / (win.offsetWidth || 1);
  menu.style.left = `${(popupBox.left - winBox.left) / scale}px`;
  menu.style.top = `${(popupBox.top - winBox.top) / scale}px`;
  menu.style.minWidth = `${popupBox.width / scale}px`;
  win.appendChild(menu);
  const start = row && row.value >= 1 ? row.value - 1 : 0;
  openMenu = { key, popup, items: step.items, menu, active: -1 };
  popup.setAttribute('aria-expanded', 'true');
  popup.setAttribute('aria-controls', 'menu');
  menu.addEventListener('keydown', menuKey);
  menu.addEventListener('focusout', (event) => {
    if (openMenu && !menu.contains(event.relatedTarget))
      closeMenu(false);
  });
  setActive(start);
  menu.focus();
}

function setActive(index) {
  if (!openMenu)
    return;
  const items = openMenu.menu.children;
  if (openMenu.active >= 0 && items[openMenu.active])
    items[openMenu.active].classList.remove('active');
  openMenu.active = index;
  items[index].classList.add('active');
  openMenu.menu.setAttribute('aria-activedescendant', items[index].id);
  items[index].scrollIntoView({ block: 'nearest' });
}

function menuKey(event) {
  if (!openMenu)
    return;
  const count = openMenu.items.length;
  const moves = { ArrowDown: 1, ArrowUp: count - 1 };
  if (event.key in moves) {
    event.preventDefault();
    setActive((openMenu.active + moves[event.key]) % count);
  } else if (event.key === 'Home' || event.key === 'End') {
    event.preventDefault();
    setActive(event.key === 'Home' ? 0 : count - 1);
  } else if (event.key === 'Enter' || event.key === ' ') {
    event.preventDefault();
    chooseItem(openMenu.active);
  } else if (event.key === 'Escape' || event.key === 'Tab') {
    event.preventDefault();
    closeMenu(true);
  }
}

// Chooses item i of the open menu through the host; a disabled item is
// not chosen, and the menu stays open on it.
function chooseItem(i) {
  if (!openMenu)
    return;
  const item = openMenu.items[i];
  if (!item.enabled) {
    showStatus(pageText('status.notAvailable', { choice: item.text }), messageSubject('set', [openMenu.key]));
    return;
  }
  const key = openMenu.key;
  closeMenu(false);
  const row = state.rows.find((r) => r.key === key);
  if (opensCustomSheet(row, item)) { // custom.js: the values typed first
    openCustomSheet(row);
    return;
  }
  play('set', [key, item.key]).then(() => focusSelector(`.popup[data-key="${key}"]`));
}

function closeMenu(refocus) {
  if (!openMenu)
    return;
  const { menu, popup, key } = openMenu;
  openMenu = null;
  menu.remove();
  popup.setAttribute('aria-expanded', 'false');
  if (refocus)
    focusSelector(`.popup[data-key="${key}"]`);
}

// The standard alert as a modal: title, message, OK.
function showAlert(alert) {
  const backdrop = document.getElementById('alert');
  document.getElementById('alert-title').textContent = alert.title;
  document.getElementById('alert-message').textContent = alert.message;
  backdrop.hidden = false;
  document.querySelector('main').inert = true;
  document.getElementById('alert-ok').focus();
}

function closeAlert() {
  document.getElementById('alert').hidden = true;
  document.querySelector('main').inert = false;
  focusSelector('#print');
}

// The words of a suggestion's button: "Change Output Bin to Automatically
// Select", two changes joined by " and " (in the page's language).
function suggestionText(suggestion) {
  return suggestion.map((change, n) => pageText(n === 0 ? 'suggestion.first' : 'suggestion.next', {
    setting: change.texts.key || change.key,
    choice: change.texts.choice || change.choice,
    place: change.installable ? pageText('suggestion.installable') : '',
  })).join(pageText('suggestion.joiner'));
}

// Makes one change of a suggestion as the person's own command would: a row
// through set; an installed option through install, once the host has it.
function applyChange(change) {
  return play(change.installable ? 'install' : 'set', [change.key, change.choice]);
}

// Closes the alert and makes the suggestion's changes one by one, stopping
// at one the host refuses.
async function applySuggestion(suggestion) {
  closeAlert();
  for (const change of suggestion) {
    const step = await applyChange(change);
    if (!step || !step.ok)
      return;
  }
  setStatus(pageText('suggestion.done', { suggestion: suggestionText(suggestion) }));
}

// Up to three suggestions as buttons that make them.
function suggestionButtons(suggestions) {
  return (suggestions || []).slice(0, 3).map((suggestion) => {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'push suggestion';
    button.textContent = suggestionText(suggestion);
    button.addEventListener('click', () => applySuggestion(suggestion));
    return button;
  });
}

// The step's suggestions as buttons under the alert's message.
function showSuggestions(step) {
  const box = document.getElementById('alert-suggestions');
  box.replaceChildren(...suggestionButtons(step.suggestions));
  box.hidden = box.children.length === 0;
}

// Moves the focus to the next (or previous) button of the alert, round.
function cycleAlertFocus(backwards) {
  const buttons = [...document.querySelectorAll('#alert button')].filter((button) => button.offsetParent !== null);
  const at = buttons.indexOf(document.activeElement);
  const next = (at + (backwards ? buttons.length - 1 : 1)) % buttons.length;
  buttons[next].focus();
}

async function pressButton(command) {
  const step = await play(command);
  if (!step)
    return;
  showSuggestions(step);
  if (step.alerts && step.alerts.length > 0)
    showAlert(step.alerts[step.alerts.length - 1]);
  statusAfterPress(command, step); // messages.js
  if (command === 'print' && step.printed && step.job)
    followJob(step.job);
}

// Escape and Return as a print dialog takes them. In the topmost alert or
// sheet (a shown .backdrop), Escape presses its .cancel button, else its only
// button, and Return its default button; with none shown, Escape presses the
// dialog's Cancel and Return its Print. A key a control took already (an open
// menu, a popup) is left to it, and Return to a focused suggestion button.
function dialogKey(event) {
  if (event.defaultPrevented || event.isComposing || !['Escape', 'Enter'].includes(event.key))
    return;
  if (event.key === 'Enter' && event.target.classList && event.target.classList.contains('suggestion'))
    return;
  if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey)
    return;
  const layers = document.querySelectorAll('.backdrop:not([hidden])');
  const layer = layers.length > 0 ? layers[layers.length - 1] : null;
  let button;
  if (layer) {
    const buttons = layer.querySelectorAll('button.push');
    button = event.key === 'Enter' ? layer.querySelector('button.push.default')
      : layer.querySelector('button.push.cancel') || (buttons.length === 1 ? buttons[0] : null);
  } else {
    button = document.getElementById(event.key === 'Enter' ? 'print' : 'cancel');
  }
  if (!button || button.disabled)
    return;
  event.preventDefault();
  button.click();
}

async function start() {
  document.addEventListener('keydown', dialogKey);
  document.getElementById('print').addEventListener('click', () => pressButton('print'));
  document.getElementById('cancel').addEventListener('click', () => pressButton('cancel'));
  document.getElementById('alert-ok').addEventListener('click', closeAlert);
  document.getElementById('alert').addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && event.target.classList.contains('suggestion'))
      return; // the suggestion's button takes it
    if (event.key === 'Escape' || event.key === 'Enter') {
      event.preventDefault();
      closeAlert();
    } else if (event.key === 'Tab') {
      event.preventDefault(); // the focus stays among the alert's buttons
      cycleAlertFocus(event.shiftKey);
    }
  });
  window.addEventListener('resize', fitWindow);
  const tables = readTextTables();
  const response = await fetch('state');
  if (!response.ok) {
    chooseTexts(await tables, 'en');
    setStatus(pageText('status.cannotRead', { status: response.status }));
    return;
  }
  const first = await response.json();
  chooseTexts(await tables, first.language);
  translatePage();
  render(first);
  document.body.dataset.ready = 'true';
}

// The page's other scripts come after this one (each deferred): the dialog
// starts once all of them have run, whatever comes first from the host.
document.addEventListener('DOMContentLoaded', start);
