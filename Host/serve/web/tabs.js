// The tab list of the print dialog page: which tabs it shows (none that
// holds no row), the mark of a tab that holds a setting in conflict, the
// keys that move along it, and rows drawn without the gaps that the
// controls of settings the printer lacks would leave. app.js draws the tabs
// and asks here.
'use strict';

// True when tab (from 1) holds a row, or is the one selected.
function tabIsShown(tab) {
  const tabs = state.tabs || {};
  return tab === tabs.selected || !(tabs.empty || []).includes(tab);
}

// The titles of the rows in conflict on tab (from 1).
function conflictTitlesOnTab(tab) {
  return (state.rows || []).filter((row) => row.conflict && row.tab === tab).map((row) => row.title);
}

// Marks the tab button of tab (from 1) when it holds a row in conflict: a
// caution icon before its title, bold italic as the rows are, and both its
// accessible name and its tooltip saying so.
function markTab(button, tab) {
  const titles = conflictTitlesOnTab(tab);
  if (titles.length === 0)
    return;
  const title = button.textContent;
  const icon = document.createElement('img');
  icon.src = 'caution.svg';
  icon.alt = '';
  icon.className = 'caution';
  button.prepend(icon);
  button.classList.add('tab-conflict');
  button.setAttribute('aria-label', pageText('tab.inConflict', { tab: title }));
  button.title = pageText('tab.conflictTip', { settings: pageList(titles) });
}

// The tab a key moves to from tab (from 1) among the tabs shown: the arrows
// to the next or previous one, round; Home and End to the first and the
// last. 0 for any other key.
function tabAfterKey(key, tab, count) {
  const shown = [];
  for (let t = 1; t <= count; t++)
    if (tabIsShown(t))
      shown.push(t);
  const at = Math.max(0, shown.indexOf(tab));
  switch (key) {
  case 'ArrowRight': return shown[(at + 1) % shown.length];
  case 'ArrowLeft': return shown[(at + shown.length - 1) % shown.length];
  case 'Home': return shown[0];
  case 'End': return shown[shown.length - 1];
  default: return 0;
  }
}

// The controls of a tab's user pane in lines: controls whose heights
// overlap share a line; in order from the top.
function controlLines(controls) {
  const lines = [];
  for (const control of [...controls].sort((a, b) => a.bounds[0] - b.bounds[0])) {
    const line = lines[lines.length - 1];
    if (line && control.bounds[0] < line.bottom) {
      line.controls.push(control);
      line.bottom = Math.max(line.bottom, control.bounds[2]);
    } else {
      lines.push({ top: control.bounds[0], bottom: control.bounds[2], controls: [control] });
    }
  }
  return lines;
}

// Moves the lines of each tab's user pane up over the lines whose every
// control is hidden (the rows of settings the printer lacks), so that the
// rows shown follow each other at the nib's pitch. Changes the tree.
function closeRowGaps(node) {
  for (const child of node.controls || []) {
    if (node.kind === 'tabs' && child.kind === 'upan') {
      const lines = controlLines(child.controls || []);
      let shift = 0;
      lines.forEach((line, n) => {
        if (line.controls.every((control) => !control.visible)) {
          shift += n + 1 < lines.length ? lines[n + 1].top - line.top : 0;
          return;
        }
        for (const control of line.controls)
          control.bounds = [control.bounds[0] - shift, control.bounds[1], control.bounds[2] - shift, control.bounds[3]];
      });
    }
    closeRowGaps(child);
  }
}
