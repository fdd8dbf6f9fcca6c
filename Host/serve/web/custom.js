// The sheet of a custom choice: one field per value the PPD's custom option
// asks for (row.custom), typed as its parameter says, or the custom paper
// size's width and length with a unit menu (row.customSize). Set is the
// host's "set KEY Custom.VALUE" or "set KEY {NAME=VALUE ...}"; a value the
// host refuses is named beside its field, and the sheet stays open.
'use strict';

// Points per unit of the paper size's unit menu (libcups reads the same suffixes).
const CUSTOM_UNITS = { pt: 1, mm: 72 / 25.4, in: 72 };
let customSheet = null; // {key, row, fields: [{name, input, error}], opener}

// Whether choosing item of row opens the sheet rather than setting it.
function opensCustomSheet(row, item) {
  return item.key === 'Custom' && row && (row.custom || row.customSize);
}

// A value quoted for the host's {NAME=VALUE} form when it needs it.
function customQuoted(value) {
  if (value !== '' && !/[\s'"\\{}=]/.test(value))
    return value;
  return `"${value.replace(/["\\]/g, (c) => `\\${c}`)}"`;
}

// One labelled field of a parameter, with its range beside it.
function customField(param, index) {
  const id = `custom-field-${index}`;
  const label = document.createElement('label');
  label.htmlFor = id;
  label.textContent = param.text;
  const input = document.createElement('input');
  input.id = id;
  input.name = param.name;
  if (['int', 'real', 'curve', 'invcurve', 'points'].includes(param.type)) {
    input.type = 'number';
    input.min = param.minimum;
    input.max = param.maximum;
    input.step = param.type === 'int' ? '1' : 'any';
  } else {
    input.type = param.type === 'string' ? 'text' : 'password';
    input.autocomplete = 'off';
    input.minLength = param.minimum;
    input.maxLength = param.maximum;
    if (param.type === 'passcode')
      input.inputMode = 'numeric';
  }
  const hint = document.createElement('span');
  hint.className = 'custom-hint';
  hint.textContent = param.range;
  const error = document.createElement('span');
  error.className = 'custom-error';
  error.id = `${id}-error`;
  input.setAttribute('aria-describedby', error.id);
  return { name: param.name, label, input, hint, error };
}

// The fields of the paper size: width and length in the unit chosen.
function customSizeFields(size) {
  const texts = { width: pageText('custom.width'), length: pageText('custom.length') };
  const fields = ['width', 'length'].map((name, i) => customField({
    name, text: texts[name], type: 'real', minimum: size.minimum[i], maximum: size.maximum[i], range: '',
  }, i));
  const unit = document.createElement('select');
  unit.id = 'custom-unit';
  unit.setAttribute('aria-label', pageText('custom.unit'));
  const unitTexts = { pt: pageText('custom.unit.pt'), mm: pageText('custom.unit.mm'), in: pageText('custom.unit.in') };
  Object.keys(CUSTOM_UNITS).forEach((name) => unit.add(new Option(unitTexts[name], name)));
  const showRange = () => fields.forEach((field, i) => {
    const per = CUSTOM_UNITS[unit.value];
    const low = Math.round(size.minimum[i] / per * 100) / 100;
    const high = Math.round(size.maximum[i] / per * 100) / 100;
    field.input.min = low;
    field.input.max = high;
    field.hint.textContent = pageText('custom.range', { minimum: low, maximum: high });
  });
  unit.addEventListener('change', showRange);
  showRange();
  return { fields, unit };
}

// The set command's choice for what the fields hold.
function customChoice() {
  const { row, fields, unit } = customSheet;
  if (row.customSize)
    return `Custom.${fields[0].input.value}x${fields[1].input.value}${unit.value === 'pt' ? '' : unit.value}`;
  if (fields.length === 1)
    return `Custom.${fields[0].input.value}`;
  return `{${fields.map((f) => `${f.name}=${customQuoted(f.input.value)}`).join(' ')}}`;
}

// Opens the sheet for row's custom choice; its first field takes the focus.
function openCustomSheet(row) {
  const sheet = document.getElementById('custom');
  const list = document.getElementById('custom-fields');
  list.replaceChildren();
  document.getElementById('custom-title').textContent = row.title;
  document.getElementById('custom-status').textContent = '';
  const made = row.customSize ? customSizeFields(row.customSize)
    : { fields: row.custom.params.map((param, i) => customField(param, i)), unit: null };
  made.fields.forEach((field) => {
    const line = document.createElement('div');
    line.className = 'custom-line';
    line.append(field.label, field.input, field.hint, field.error);
    list.appendChild(line);
  });
  if (made.unit)
    list.appendChild(made.unit);
  customSheet = { key: row.key, row, fields: made.fields, unit: made.unit, opener: document.activeElement };
  sheet.hidden = false;
  document.querySelector('main').inert = true;
  made.fields[0].input.focus();
}

function closeCustomSheet() {
  if (!customSheet)
    return;
  const { key } = customSheet;
  customSheet = null;
  document.getElementById('custom').hidden = true;
  document.querySelector('main').inert = false;
  document.getElementById('custom-fields').replaceChildren(); // no typed value stays in the page
  focusSelector(`.popup[data-key="${key}"]`);
}

// Sends the values; a refusal is shown beside the field it names (the
// host's message begins with the value's name), else below the fields.
async function setCustomValues() {
  if (!customSheet)
    return;
  const sheet = customSheet;
  sheet.fields.forEach((field) => { field.error.textContent = ''; });
  const step = await play('set', [sheet.key, customChoice()]);
  if (customSheet !== sheet)
    return;
  if (step && step.ok) {
    closeCustomSheet();
    return;
  }
  const message = step ? step.message : document.getElementById('status').textContent;
  const field = sheet.fields.find((f) => message.startsWith(`${f.name} `));
  (field ? field.error : document.getElementById('custom-status')).textContent = message;
  (field || sheet.fields[0]).input.focus();
}

document.getElementById('custom-set').addEventListener('click', setCustomValues);
document.getElementById('custom-cancel').addEventListener('click', closeCustomSheet);
