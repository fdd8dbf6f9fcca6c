// The pane in the user's language as a person sees it in chromium: the
// shipped bundle and one pde-bundle makes without --language (a nib per
// language) on the example printers, in French and Japanese. Every label,
// popup, check box and tab reads whole on every tab (no text overflows its
// box), and the nib's own texts are the language's. Each tab's picture goes
// to PANE_SCREENSHOT_DIR as languages-<bundle>-<language>-<printer>-tab<N>.png.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { idle, launchChromium, openDialog, startServe, stopServer } from './serve-support.mjs';

const HOST = process.env.PANE_HOST;
const CHROMIUM = process.env.PANE_CHROMIUM || '/usr/bin/chromium';
const EXAMPLES = process.env.PANE_EXAMPLES;
const SCREENSHOT_DIR = process.env.PANE_SCREENSHOT_DIR || os.tmpdir();
assert.ok(HOST && fs.existsSync(HOST), 'PANE_HOST must name the built pde-host');
const BUNDLE_MAKER = path.join(path.dirname(HOST), 'pde-bundle');
const PRINTERS = ['VelqoLP7200', 'VelqoLP9600', 'VelqoLP3100J'];

// The texts of the shown controls and tabs that overflow their boxes.
function cutTexts() {
  const cut = [];
  for (const el of document.querySelectorAll('#window .control, #window .tab')) {
    if (!el.checkVisibility())
      continue;
    const text = el.classList.contains('tab') || ['stxt', 'popb', 'cbox'].includes(el.dataset.kind);
    if (text && (el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1))
      cut.push(el.textContent);
  }
  return cut;
}

// Every static text of the pane's window in the state document.
function staticTexts(controls, texts = []) {
  for (const control of controls || []) {
    if (control.kind === 'stxt' && control.text)
      texts.push(control.text);
    staticTexts(control.controls, texts);
  }
  return texts;
}

// Looks at every tab of printer's dialog in language with the bundle
// (null: the shipped one): the texts cut short on any tab, the static texts
// and the tabs' titles.
async function lookAt(context, bundle, name, language, printer) {
  const hostArgs = ['--ppd', path.join(EXAMPLES, `${printer}.ppd`), '--language', language];
  const server = await startServe(HOST, [], { hostArgs: bundle ? ['--bundle', bundle, ...hostArgs] : hostArgs });
  const { page, problems } = await openDialog(context, server.url);
  try {
    const state = await page.evaluate(async () => (await fetch('state')).json());
    const cut = [];
    for (let tab = 1; tab <= state.tabs.titles.length; tab++) {
      if ((state.tabs.empty || []).includes(tab))
        continue; // a tab that holds no row is not shown
      if (tab > 1) {
        await page.click(`.tab[data-tab="${tab}"]`, { force: true });
        await idle(page);
      }
      cut.push(...(await page.evaluate(cutTexts)));
      await page.screenshot({ path: path.join(SCREENSHOT_DIR, `languages-${name}-${language}-${printer}-tab${tab}.png`) });
    }
    assert.deepEqual(problems, []);
    return { cut, labels: staticTexts(state.window.controls), tabs: state.tabs.titles };
  } finally {
    await page.close();
    await stopServer(server, 'SIGTERM');
  }
}

test('every text reads whole in French and Japanese, the nib\'s own words translated', async () => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'pde-languages-'));
  const made = path.join(work, 'Examples.plugin');
  const making = spawnSync(BUNDLE_MAKER, ['--output', made, ...PRINTERS.map((p) => path.join(EXAMPLES, `${p}.ppd`))],
    { encoding: 'utf8' });
  assert.equal(making.status, 0, making.stderr);
  const browser = await launchChromium(CHROMIUM, { width: 900, height: 700 });
  try {
    for (const [name, bundle] of [['shipped', null], ['made', made]])
      for (const language of ['fr', 'ja'])
        for (const printer of PRINTERS) {
          const seen = await lookAt(browser.context, bundle, name, language, printer);
          const what = `${name} bundle, ${language}, ${printer}`;
          assert.deepEqual(seen.cut, [], `${what}: texts cut short`);
          assert.ok(!seen.tabs.includes('General') && !seen.tabs.includes('Extras'),
            `${what}: tabs in English: ${seen.tabs}`);
          if (name === 'shipped')
            for (const english of ['Collate:', 'Toner Save:'])
              assert.ok(!seen.labels.includes(english), `${what}: the label "${english}" is left in English`);
        }
  } finally {
    await browser.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
});
