// A conflict seen before Print: the line above the dialog's buttons that
// says which settings conflict with which (wherever their tabs are), with
// the changes that clear it under it, as a print dialog shows a bar; the
// summary's entries in conflict; the tooltips of a menu's caution icons.
// What conflicts with what comes from the host (each row's conflictsWith,
// the state's suggestions); nothing is decided here.
'use strict';

// A setting at a choice as the line names it, with its tab when that is not
// the tab shown.
function conflictSideText(title, choice, tab) {
  const side = pageText('conflict.side', { setting: title, choice });
  const tabs = state.tabs || {};
  if (!tab || tab === tabs.selected || !(tabs.titles || [])[tab - 1])
    return side;
  return pageText('conflict.onTab', { side, tab: tabs.titles[tab - 1] });
}

// The text of a row's choice, as its menu or check box shows it.
function rowChoiceText(row) {
  const choice = (row.choices || []).find((c) => c.key === row.choice);
  return choice ? choice.text : row.choice;
}

// One sentence per pair of settings in conflict, each pair once.
function conflictSentences() {
  const seen = new Set();
  const sentences = [];
  for (const row of (state.rows || []).filter((r) => r.conflict)) {
    const first = conflictSideText(row.title, rowChoiceText(row), row.tab);
    const sides = row.conflictsWith || [];
    if (sides.length === 0)
      sentences.push(pageText('conflict.lineHidden', { first }));
    for (const side of sides) {
      const pair = [row.key, side.key].sort().join('\n');
      if (seen.has(pair))
        continue;
      seen.add(pair);
      sentences.push(pageText('conflict.line', { first, second: conflictSideText(side.title, side.text, side.tab) }));
    }
  }
  return sentences;
}

// Draws the conflict line and, under it, up to three changes that clear it.
function renderConflictBar() {
  const bar = document.getElementById('conflict-bar');
  const sentences = state ? conflictSentences() : [];
  bar.hidden = sentences.length === 0;
  const line = document.getElementById('conflict-line');
  const icon = document.createElement('img');
  icon.src = 'caution.svg';
  icon.alt = '';
  icon.className = 'caution';
  line.replaceChildren(icon, sentences.join(' '));
  document.getElementById('conflict-suggestions')
    .replaceChildren(...suggestionButtons(sentences.length === 0 ? [] : state.suggestions)); // app.js
}

// Marks the summary's entries of rows in conflict and says how many there
// are beside the section's title, which shows while the section is closed.
function markSummary() {
  const titles = new Set((state.rows || []).filter((row) => row.conflict).map((row) => row.title));
  let count = 0;
  for (const term of document.querySelectorAll('#summary dt')) {
    if (!titles.has(term.textContent.trim()))
      continue;
    count++;
    if (term.classList.contains('summary-conflict'))
      continue; // marked at the last draw
    const icon = document.createElement('img');
    icon.src = 'caution.svg';
    icon.alt = pageText('summary.conflictMark');
    icon.className = 'caution';
    term.prepend(icon);
    term.classList.add('summary-conflict');
    if (term.nextElementSibling)
      term.nextElementSibling.classList.add('summary-conflict');
  }
  document.getElementById('summary-count').textContent = count > 0 ? pageText('summary.inConflict', { count }) : '';
}

// The tooltip of a menu item's caution icon: what choosing it conflicts with.
function cautionTip(item) {
  const sides = (item.conflictsWith || []).map((side) => conflictSideText(side.title, side.text, side.tab));
  return sides.length > 0 ? pageText('menu.conflictsWith', { others: pageList(sides) }) : pageText('menu.conflicts').trim();
}

document.addEventListener('dialog-state', () => {
  renderConflictBar();
  markSummary();
});
