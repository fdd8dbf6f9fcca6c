// The presets bar of the print dialog page: the printer's presets and the
// person's own (state.presets) in one menu, which applies the one chosen
// (the host's "preset NAME"); Save As… names the current settings as a new
// preset of the person's ("save-preset NAME"), Delete removes the person's
// preset chosen ("delete-preset NAME"). Reset goes back to the printer's
// defaults ("reset"), and on a queue Save as Defaults makes the current
// settings the person's defaults for it ("save-defaults").
'use strict';

// The preset last applied, shown in the menu until the presets change.
let chosenPreset = null;
// The element that had the focus when the name sheet opened.
let presetSheetOpener = null;

// The menu's value for a preset: its source and name.
function presetValue(preset) {
  return `${preset.source}:${preset.name}`;
}

// Draws the menu: the current settings first, then the printer's presets and
// the person's own in groups; Delete only for a preset of the person's, Save
// as Defaults only on a queue.
function renderPresets() {
  const menu = document.getElementById('presets-menu');
  const presets = (state && state.presets) || [];
  const current = document.createElement('option');
  current.value = '';
  current.textContent = pageText('presets.current');
  const groups = [['printer', pageText('presets.printerGroup')], ['user', pageText('presets.ownGroup')]]
    .map(([source, label]) => {
      const group = document.createElement('optgroup');
      group.label = label;
      for (const preset of presets.filter((p) => p.source === source)) {
        const item = document.createElement('option');
        item.value = presetValue(preset);
        item.textContent = preset.text;
        group.appendChild(item);
      }
      return group;
    }).filter((group) => group.children.length > 0);
  menu.replaceChildren(current, ...groups);
  const chosen = chosenPreset && presets.find((p) => presetValue(p) === chosenPreset);
  menu.value = chosen ? chosenPreset : '';
  document.getElementById('preset-delete').disabled = !chosen || chosen.source !== 'user';
  document.getElementById('defaults-save').hidden = !(state && state.printer);
}

// The names of the settings a preset could not set, for a person.
function skippedText(skipped) {
  return pageList(skipped.map((skip) => settingText(skip.key, skip.choice)));
}

// Applies the preset the menu names; a refusal puts the menu back.
async function applyPreset(value) {
  const preset = ((state && state.presets) || []).find((p) => presetValue(p) === value);
  if (!preset)
    return;
  chosenPreset = value;
  const step = await play('preset', [preset.name]);
  if (!step || !step.ok) {
    chosenPreset = null;
    renderPresets();
    return;
  }
  const skipped = step.skipped || [];
  setStatus(skipped.length > 0 ? pageText('presets.notSet', { preset: preset.text, settings: skippedText(skipped) })
    : pageText('presets.applied', { preset: preset.text }));
}

// Opens the sheet that names a new preset.
function openPresetSheet() {
  presetSheetOpener = document.activeElement;
  document.getElementById('preset-name').value = '';
  document.getElementById('preset-sheet-status').textContent = '';
  document.getElementById('preset-sheet').hidden = false;
  document.getElementById('preset-name').focus();
}

function closePresetSheet() {
  document.getElementById('preset-sheet').hidden = true;
  if (presetSheetOpener && presetSheetOpener.isConnected)
    presetSheetOpener.focus();
  presetSheetOpener = null;
}

// Saves the current settings under the name typed; a refusal stays in the
// sheet with the host's reason.
async function savePreset() {
  const name = document.getElementById('preset-name').value.trim();
  const status = document.getElementById('preset-sheet-status');
  if (name === '') {
    status.textContent = pageText('presets.nameNeeded');
    return;
  }
  const step = await play('save-preset', [name]);
  if (!step)
    return;
  if (!step.ok) {
    status.textContent = step.message;
    return;
  }
  chosenPreset = `user:${name}`;
  renderPresets();
  closePresetSheet();
  setStatus(pageText('presets.saved', { preset: name }));
}

// Deletes the person's preset the menu shows.
async function deletePreset() {
  const preset = ((state && state.presets) || []).find((p) => presetValue(p) === chosenPreset);
  if (!preset || preset.source !== 'user')
    return;
  const step = await play('delete-preset', [preset.name]);
  if (step && step.ok) {
    chosenPreset = null;
    renderPresets();
    setStatus(pageText('presets.deleted', { preset: preset.text }));
  }
}

// Reset and Save as Defaults.
async function resetDefaults() {
  const step = await play('reset');
  if (step && step.ok) {
    chosenPreset = null;
    renderPresets();
    setStatus(pageText('defaults.reset'));
  }
}

async function saveDefaults() {
  const step = await play('save-defaults');
  if (step && step.ok)
    setStatus(pageText('defaults.saved', { queue: state.printer.queue }));
}

document.addEventListener('dialog-state', renderPresets);
document.getElementById('presets-menu').addEventListener('change', (event) => applyPreset(event.target.value));
document.getElementById('preset-save').addEventListener('click', openPresetSheet);
document.getElementById('preset-delete').addEventListener('click', deletePreset);
document.getElementById('defaults-reset').addEventListener('click', resetDefaults);
document.getElementById('defaults-save').addEventListener('click', saveDefaults);
document.getElementById('preset-sheet-save').addEventListener('click', savePreset);
document.getElementById('preset-sheet-cancel').addEventListener('click', closePresetSheet);
