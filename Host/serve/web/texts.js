// The print dialog page's own texts in the host's language. texts.json holds
// one table per language (en, fr, de, ja); the page takes the table of the
// state's language ("fr_CA"), else of its base language ("fr"), else
// English, and English for any key its table lacks. The texts that come
// from the host or the pane (titles, choices, messages) are never looked up.
'use strict';

// The texts by key: the chosen language's table over English.
let pageTexts = {};

// Reads the tables by language; an empty object when they cannot be read,
// so that the page keeps the English of its own file.
async function readTextTables() {
  try {
    const response = await fetch('texts.json');
    return response.ok ? await response.json() : {};
  } catch (error) {
    return {};
  }
}

// Takes the texts of language ("ll" or "ll_CC") from tables: its own table,
// else its base language's, else none, each over English.
function chooseTexts(tables, language) {
  const code = String(language || '');
  const base = code.split('_')[0];
  const own = tables[code] || tables[base] || {};
  pageTexts = { ...(tables.en || {}), ...own };
}

// The text of key with each {name} replaced by values[name]; missing when
// no table has the key.
function pageText(key, values = {}, missing = key) {
  const template = Object.hasOwn(pageTexts, key) ? pageTexts[key] : null;
  if (template === null)
    return missing;
  return template.replace(/\{(\w+)\}/g, (whole, name) => (Object.hasOwn(values, name) ? String(values[name]) : whole));
}

// A list of words as the language joins them.
function pageList(words) {
  return words.join(pageText('list.separator'));
}

// Gives el the text of key. A label holding its control (the check box
// before "Collated") keeps the control and the spaces around its words.
function setOwnText(el, key) {
  const words = [...el.childNodes].filter((node) => node.nodeType === Node.TEXT_NODE && node.textContent.trim() !== '');
  if (el.children.length === 0 || words.length !== 1) {
    el.textContent = pageText(key, {}, el.textContent);
    return;
  }
  const [, before, text, after] = /^(\s*)([\s\S]*?)(\s*)$/.exec(words[0].textContent);
  words[0].textContent = before + pageText(key, {}, text) + after;
}

// Puts the texts into the page's own elements: data-text gives the key of an
// element's text, data-text-label of its aria-label, data-text-placeholder of
// its placeholder. An element whose key no table has keeps its text.
function translatePage() {
  for (const el of document.querySelectorAll('[data-text]'))
    setOwnText(el, el.dataset.text);
  for (const el of document.querySelectorAll('[data-text-label]'))
    el.setAttribute('aria-label', pageText(el.dataset.textLabel, {}, el.getAttribute('aria-label')));
  for (const el of document.querySelectorAll('[data-text-placeholder]'))
    el.placeholder = pageText(el.dataset.textPlaceholder, {}, el.placeholder);
}
