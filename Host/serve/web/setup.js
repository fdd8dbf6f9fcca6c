// The printer's setup sheet of the print dialog page: the installable options
// the host reads from the PPD (state.installable), each with its choices and
// the one installed. A change is the host's "install" command, which sets the
// pane up again; the sheet then shows which settings changed with it.
'use strict';

// The element that had the focus when the sheet opened.
let setupOpener = null;

// The note at the top of the sheet: what a change applies to.
function setupNote() {
  if (state.printer)
    return pageText('setup.queueNote', { queue: state.printer.queue });
  return pageText('setup.note');
}

// The title of a row's key and the text of one of its choices, for the note
// on what changed with an installed option.
function settingText(key, choice) {
  const row = state.rows.find((r) => r.key === key);
  if (!row)
    return pageText('setting.choice', { setting: key, choice });
  const item = row.choices.find((c) => c.key === choice);
  return pageText('setting.choice', { setting: row.title, choice: item ? item.text : choice });
}

// Draws one labelled menu per installable option, on its installed choice.
function renderSetup() {
  const list = document.getElementById('setup-options');
  list.replaceChildren();
  document.getElementById('setup-note').textContent = setupNote();
  const options = state.installable || [];
  if (options.length === 0) {
    const none = document.createElement('p');
    none.textContent = pageText('setup.none');
    list.appendChild(none);
    return;
  }
  options.forEach((option, i) => {
    const label = document.createElement('label');
    label.className = 'setup-label';
    label.htmlFor = `setup-${i}`;
    label.textContent = pageText('setup.optionLabel', { option: option.text });
    const menu = document.createElement('select');
    menu.id = `setup-${i}`;
    menu.className = 'setup-menu';
    menu.dataset.key = option.key;
    for (const choice of option.choices) {
      const item = document.createElement('option');
      item.value = choice.key;
      item.textContent = choice.text;
      item.selected = choice.key === option.installed;
      menu.appendChild(item);
    }
    menu.addEventListener('change', () => installChoice(option.key, menu.value));
    list.append(label, menu);
  });
}

// Installs a choice through the host and redraws the sheet from the state it
// answers; says which settings changed with it, or why it was refused.
async function installChoice(key, choice) {
  const step = await play('install', [key, choice]);
  renderSetup();
  focusSelector(`.setup-menu[data-key="${key}"]`);
  const status = document.getElementById('setup-status');
  if (!step) {
    status.textContent = document.getElementById('status').textContent;
    return;
  }
  if (!step.ok) {
    status.textContent = refusalText('install', [key, choice], step); // messages.js
    return;
  }
  const changed = step.changed.map((c) => settingText(c.key, c.after));
  status.textContent = changed.length === 0 ? pageText('setup.unchanged')
    : pageText('setup.changed', { changes: changed.join(pageText('setup.changeSeparator')) });
}

// Opens the sheet over the dialog, which goes inert, with the focus on its
// first menu.
function openSetup() {
  if (!state)
    return;
  setupOpener = document.activeElement;
  renderSetup();
  document.getElementById('setup-status').textContent = '';
  document.getElementById('setup').hidden = false;
  document.querySelector('main').inert = true;
  const first = document.querySelector('#setup .setup-menu') || document.getElementById('setup-done');
  first.focus();
}

// Closes the sheet and gives the focus back to what opened it.
function closeSetup() {
  document.getElementById('setup').hidden = true;
  document.querySelector('main').inert = false;
  if (setupOpener && document.contains(setupOpener))
    setupOpener.focus();
  else
    focusSelector('#setup-open');
}

// Escape and Done close the sheet; Tab stays among its controls.
function setupKey(event) {
  if (event.key === 'Escape') {
    event.preventDefault();
    closeSetup();
    return;
  }
  if (event.key !== 'Tab')
    return;
  const controls = [...document.querySelectorAll('#setup select, #setup button')];
  const at = controls.indexOf(document.activeElement);
  const next = (at + (event.shiftKey ? controls.length - 1 : 1)) % controls.length;
  event.preventDefault();
  controls[next].focus();
}

document.getElementById('setup-open').addEventListener('click', openSetup);
document.getElementById('setup-done').addEventListener('click', closeSetup);
document.getElementById('setup').addEventListener('keydown', setupKey);
// A printer without installable options shows no button for them.
document.addEventListener('dialog-state', () => {
  document.getElementById('setup-open').hidden = (state.installable || []).length === 0;
});
