// The tabs and a conflict as a person meets them in the browser: tabs that
// hold a setting in conflict are marked, the line before Print names both
// sides with the changes that clear it, the summary is a closed section
// with its conflicts marked; no empty tab, no gap for a row the printer
// lacks, Home and End along the tabs, no Installable Options button for a
// printer without them, and a driverless queue's settings on their tabs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { idle, launchChromium, makeBundle, openDialog, startServe, stopServer } from './serve-support.mjs';

const HOST = process.env.PANE_HOST;
const CHROMIUM = process.env.PANE_CHROMIUM || '/usr/bin/chromium';
const SCREENSHOT_DIR = process.env.PANE_SCREENSHOT_DIR || os.tmpdir();
assert.ok(HOST && fs.existsSync(HOST), 'PANE_HOST must name the built pde-host');
const HERE = path.dirname(new URL(import.meta.url).pathname);
const FIXTURES = path.resolve(HERE, '../fixtures/host');
const TWO_TABS_PPD = path.join(FIXTURES, 'conflict-two-tabs.ppd');
const DRIVERLESS_PPD = path.join(FIXTURES, 'driverless-everywhere.ppd');

const popup = (page, key) => page.locator(`.popup[data-key="${key}"]`);
const pageState = (page) => page.evaluate(async () => (await fetch('state')).json());

// Picks an item of a row's menu by clicking.
async function clickChoice(page, key, text) {
  await popup(page, key).click();
  await idle(page);
  await page.locator('#menu [role="option"]', { hasText: text }).click();
  await idle(page);
}

async function clickTab(page, title) {
  await page.locator('[role="tab"]', { hasText: title }).click();
  await idle(page);
}

// Each tab as the page draws it: its text, accessible name, tooltip, marked.
function drawnTabs(page) {
  return page.locator('[role="tab"]').evaluateAll((tabs) => tabs.map((tab) => ({
    text: tab.textContent,
    name: tab.getAttribute('aria-label') || tab.textContent,
    tip: tab.title,
    marked: tab.classList.contains('tab-conflict') && tab.querySelector('img.caution') !== null,
  })));
}

test('a conflict between rows on two tabs is seen from either tab before Print', async (t) => {
  const { bundle, remove } = makeBundle(HOST, TWO_TABS_PPD);
  const server = await startServe(HOST, [], { hostArgs: ['--bundle', bundle, '--ppd', TWO_TABS_PPD] });
  const browser = await launchChromium(CHROMIUM);
  const { page, problems } = await openDialog(browser.context, server.url);
  try {
    await t.test('with nothing in conflict no tab is marked, no line shows, and no Installable Options button', async () => {
      assert.deepEqual((await drawnTabs(page)).map((tab) => tab.marked), [false, false]);
      assert.equal(await page.locator('#conflict-bar').isVisible(), false);
      assert.equal(await page.locator('#setup-open').isVisible(), false, 'the printer has no installable options');
    });

    await t.test('the caution icon of a menu item names what it would conflict with', async () => {
      await clickChoice(page, 'PageSize', 'Executive');
      await clickTab(page, 'Output');
      await popup(page, 'Duplex').click();
      await idle(page);
      const item = page.locator('#menu [role="option"]', { hasText: 'Short Edge' });
      assert.equal(await item.locator('img.caution').getAttribute('title'),
        'Conflicts with Media Size: Executive (on General)');
      assert.match(await item.textContent(), /Conflicts with Media Size: Executive/, 'a screen reader hears it too');
      await item.click();
      await idle(page);
    });

    await t.test('both tabs are marked, in their titles and their accessible names', async () => {
      assert.deepEqual(await drawnTabs(page), [
        { text: 'General', name: 'General, holds a setting in conflict', tip: 'In conflict on this tab: Media Size', marked: true },
        { text: 'Output', name: 'Output, holds a setting in conflict', tip: 'In conflict on this tab: 2-Sided Printing', marked: true },
      ]);
      const state = await pageState(page);
      assert.deepEqual(state.tabs.inConflict, [1, 2]);
      const duplex = state.rows.find((row) => row.key === 'Duplex');
      assert.deepEqual(duplex.conflictsWith.map((side) => [side.key, side.choice, side.tab]), [['PageSize', 'Executive', 1]]);
      assert.equal(state.rows.find((row) => row.key === 'OutputBin').conflictsWith, undefined);
    });

    await t.test('the conflict line names both sides with their tabs and offers the changes', async () => {
      assert.equal(await page.locator('#conflict-line').textContent(),
        'Media Size: Executive (on General) conflicts with 2-Sided Printing: Short Edge.');
      const offered = await page.locator('#conflict-suggestions button').allTextContents();
      assert.ok(offered.includes('Change 2-Sided Printing to Off'), offered.join(' | '));
      await clickTab(page, 'General');
      assert.equal(await page.locator('#conflict-line').textContent(),
        'Media Size: Executive conflicts with 2-Sided Printing: Short Edge (on Output).');
    });

    await t.test('the summary is closed, says how many conflict, and marks them once opened', async () => {
      const section = page.locator('#summary-section');
      assert.equal(await section.evaluate((el) => el.open), false);
      assert.equal(await page.locator('#summary').isVisible(), false);
      assert.equal(await section.locator('summary').textContent(), 'Summary (2 in conflict)');
      await section.locator('summary').click();
      const marked = await page.locator('#summary dt.summary-conflict').allTextContents();
      assert.deepEqual(marked, ['Media Size', '2-Sided Printing']);
      assert.equal(await page.locator('#summary dt.summary-conflict img.caution').first().getAttribute('alt'), 'In conflict');
      await page.screenshot({ path: path.join(SCREENSHOT_DIR, 'tabs-conflict-en.png'), fullPage: true });
    });

    await t.test('a change under the line clears the conflict: marks, line and count go', async () => {
      await page.locator('#conflict-suggestions button', { hasText: 'Change 2-Sided Printing to Off' }).click();
      await idle(page);
      await page.locator('#conflict-bar').waitFor({ state: 'hidden' });
      assert.deepEqual((await drawnTabs(page)).map((tab) => tab.marked), [false, false]);
      assert.equal(await page.locator('#summary-section summary').textContent(), 'Summary');
      assert.deepEqual((await pageState(page)).tabs.inConflict, []);
    });
    assert.deepEqual(problems, [], 'no script errors in the page');
  } finally {
    await browser.close();
    const stopped = await stopServer(server, 'SIGTERM');
    assert.equal(stopped.code, 0, stopped.stderr);
    remove();
  }
});

test('the served state and pde-host --json name the same tabs and sides in conflict', async () => {
  const { bundle, remove } = makeBundle(HOST, TWO_TABS_PPD);
  const commands = ['set', 'PageSize', 'Executive', 'set', 'Duplex', 'DuplexTumble'];
  const hostArgs = ['--bundle', bundle, '--ppd', TWO_TABS_PPD];
  const server = await startServe(HOST, commands, { hostArgs });
  try {
    const served = await (await fetch(`${server.url}state`)).json();
    const run = spawnSync(HOST, [...hostArgs, '--json', ...commands], { encoding: 'utf8' });
    assert.equal(run.status, 0, run.stderr);
    const reported = JSON.parse(run.stdout);
    assert.deepEqual(served.tabs, reported.tabs);
    assert.deepEqual(served.rows, reported.rows);
    assert.deepEqual(reported.tabs, { titles: ['General', 'Output'], selected: 1, inConflict: [1, 2], empty: [] });
    assert.ok(served.suggestions.length > 0, 'the state carries the changes that clear it');
    const shown = spawnSync(HOST, [...hostArgs, ...commands, 'show'], { encoding: 'utf8' }).stdout;
    assert.match(shown, /Tabs: !\[General\] +! Output/);
    assert.match(shown, /! On Output: 2-Sided Printing: Short Edge conflicts with Media Size: Executive/);
  } finally {
    await stopServer(server, 'SIGTERM');
    remove();
  }
});

// The example printer's tabs in each language: the nib's fourth tab holds
// none of its rows.
const LANGUAGE_TABS = [
  { language: 'en', tabs: ['Paper', 'Finishing', 'Quality'] },
  { language: 'fr', tabs: ['Papier', 'Finition', 'Qualité'] },
  { language: 'ja', tabs: ['用紙', 'フィニッシング', '品質'] },
];

test('the example printer shows no empty tab, no gap, and moves along its tabs with Home and End', async (t) => {
  const browser = await launchChromium(CHROMIUM);
  try {
    for (const c of LANGUAGE_TABS) {
      await t.test(`--language ${c.language}: no empty tab`, async () => {
        const server = await startServe(HOST, [], { hostArgs: ['--language', c.language] });
        try {
          const { page } = await openDialog(browser.context, server.url);
          assert.deepEqual(await page.locator('[role="tab"]').allTextContents(), c.tabs);
          assert.deepEqual((await pageState(page)).tabs.empty, [4]);
          await page.close();
        } finally {
          await stopServer(server, 'SIGTERM');
        }
      });
    }

    await t.test('the row after one the printer lacks takes its place; Home and End', async () => {
      const server = await startServe(HOST, []);
      try {
        const { page, problems } = await openDialog(browser.context, server.url);
        assert.equal(await page.locator('#setup-open').isVisible(), true, 'the printer has installable options');
        await page.locator('[role="tab"]', { hasText: 'Paper' }).focus();
        await page.keyboard.press('End');
        await idle(page);
        await page.waitForSelector('[role="tab"][aria-selected="true"] >> text=Quality');
        await page.keyboard.press('Home');
        await idle(page);
        await page.waitForSelector('[role="tab"][aria-selected="true"] >> text=Paper');
        assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Paper');
        await page.keyboard.press('ArrowLeft');
        await idle(page);
        await page.waitForSelector('[role="tab"][aria-selected="true"] >> text=Quality', {}, 'round to the last tab shown');
        // Finishing holds Duplex and OutputBin (Collate is the dialog's
        // Collated box); the nib's Stapling row between them is the
        // printer's to lack: OutputBin stands one step below Duplex, the
        // step of the Paper tab's rows.
        const labelTops = () => page.locator('.userpane .label').evaluateAll((labels) => labels.map((el) => el.offsetTop));
        await clickTab(page, 'Paper');
        const paper = await labelTops();
        await clickTab(page, 'Finishing');
        const tops = await labelTops();
        assert.equal(tops.length, 2);
        assert.equal(tops[1] - tops[0], paper[1] - paper[0], `rows at even steps: ${tops} (Paper: ${paper})`);
        assert.deepEqual(problems, []);
      } finally {
        await stopServer(server, 'SIGTERM');
      }
    });
  } finally {
    await browser.close();
  }
});

test('a driverless queue\'s Color Mode is on Quality and 2-Sided Printing on Paper', async () => {
  const { bundle, remove } = makeBundle(HOST, DRIVERLESS_PPD);
  const server = await startServe(HOST, [], { hostArgs: ['--bundle', bundle, '--ppd', DRIVERLESS_PPD] });
  const browser = await launchChromium(CHROMIUM);
  try {
    const { page } = await openDialog(browser.context, server.url);
    const labelsOf = async (title) => {
      await clickTab(page, title);
      return page.locator('.userpane .label').allTextContents();
    };
    assert.deepEqual(await page.locator('[role="tab"]').allTextContents(), ['Paper', 'Finishing', 'Quality']);
    assert.ok((await labelsOf('Paper')).includes('2-Sided Printing'));
    assert.ok((await labelsOf('Quality')).includes('Color Mode'));
    assert.ok(!(await labelsOf('Finishing')).includes('Color Mode'));
  } finally {
    await browser.close();
    await stopServer(server, 'SIGTERM');
    remove();
  }
});
