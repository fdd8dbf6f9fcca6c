// The presets bar, the user's defaults and the Layout section of the print
// dialog page in Debian's chromium: a preset of the printer's PPD applied
// from the menu, one of the person's saved from the page and deleted, the
// user's lpoptions for a queue where the page starts, Save as Defaults read
// back by lpoptions, Reset, and the layout in the job the page prints.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { idle, launchChromium, openDialog, startCupsd, startServe, stopServer } from './serve-support.mjs';

const HOST = process.env.PANE_HOST;
const CHROMIUM = process.env.PANE_CHROMIUM || '/usr/bin/chromium';
const SCREENSHOT_DIR = process.env.PANE_SCREENSHOT_DIR || os.tmpdir();
const EXAMPLE_PPD = path.resolve('../../examples/VelqoLP7200.ppd');

// The example printer with presets as libcups writes them.
const PRESET_LINES = `*APPrinterPreset Draft_A4/Draft on A4: "
  *Resolution 300dpi *VQHalftone Fine *PageRegion A4
  com.apple.print.preset.quality low"
*End
*APPrinterPreset Stale/Stale: "*Resolution 1200dpi *VQTonerSave True"
`;

// A folder of the test's own as the person's HOME, configuration folder
// and (for root) CUPS's server root, where lpoptions and the presets go;
// the environment is put back by the function returned.
function ownUserFolders() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'pde-user-'));
  const names = ['HOME', 'XDG_CONFIG_HOME', 'CUPS_SERVERROOT'];
  const before = names.map((name) => process.env[name]);
  process.env.HOME = folder;
  process.env.XDG_CONFIG_HOME = path.join(folder, 'config');
  process.env.CUPS_SERVERROOT = folder;
  return {
    folder,
    restore: () => {
      names.forEach((name, i) => {
        if (before[i] === undefined)
          delete process.env[name];
        else
          process.env[name] = before[i];
      });
      fs.rmSync(folder, { recursive: true, force: true });
    },
  };
}

const pageState = (page) => page.evaluate(async () => (await fetch('state')).json());
const rowChoice = async (page, key) => (await pageState(page)).rows.find((row) => row.key === key).choice;

test('the presets menu applies the printer\'s presets and the person\'s own, saved and deleted in the page', async () => {
  const user = ownUserFolders();
  const ppd = path.join(user.folder, 'presets.ppd');
  fs.writeFileSync(ppd, fs.readFileSync(EXAMPLE_PPD, 'latin1') + PRESET_LINES, 'latin1');
  const server = await startServe(HOST, ['--ppd', ppd]);
  const browser = await launchChromium(CHROMIUM);
  try {
    const { page, problems } = await openDialog(browser.context, server.url);
    const menu = page.locator('#presets-menu');
    assert.deepEqual(await menu.locator('option').allTextContents(), ['Current settings', 'Draft on A4', 'Stale']);
    assert.equal(await page.locator('#defaults-save').isHidden(), true, 'no queue, no defaults to save');

    await menu.selectOption({ label: 'Draft on A4' });
    await idle(page);
    assert.equal(await page.locator('#status').textContent(), 'Preset Draft on A4 applied.');
    assert.equal(await rowChoice(page, 'Resolution'), '300dpi');
    assert.equal(await rowChoice(page, 'VQHalftone'), 'Fine');
    assert.equal((await pageState(page)).ticket.PageRegion, 'A4', 'the choice without a row is in the ticket');
    assert.equal(await page.locator('#preset-delete').isDisabled(), true, 'the printer\'s presets stay');

    await menu.selectOption({ label: 'Stale' });
    await idle(page);
    assert.match(await page.locator('#status').textContent(), /^Preset Stale applied; not set: Resolution/);

    // Save As…: a sheet that takes the name; Return saves, the menu then shows it.
    await page.locator('#number-up').selectOption('2');
    await idle(page);
    await page.click('#preset-save');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'preset-name');
    await page.keyboard.press('Enter');
    assert.equal(await page.locator('#preset-sheet-status').textContent(), 'Give the preset a name.');
    await page.locator('#preset-name').fill('Two up');
    await page.keyboard.press('Enter');
    await idle(page);
    assert.equal(await page.locator('#preset-sheet').isHidden(), true);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'preset-save', 'the focus goes back');
    assert.equal(await page.locator('#status').textContent(), 'Preset Two up saved for this printer.');
    assert.deepEqual(await menu.locator('optgroup').evaluateAll((groups) => groups.map((g) => g.label)),
      ['The printer\'s presets', 'My presets']);
    assert.equal(await menu.locator('option:checked').textContent(), 'Two up');
    const saved = JSON.parse(fs.readFileSync(path.join(user.folder, 'config/pde-host/presets.json'), 'utf8'));
    assert.equal(saved.models['Velqo LP-7200 PS']['Two up'].layout['number-up'], '2');
    await page.screenshot({ path: path.join(SCREENSHOT_DIR, 'presets.png'), fullPage: true });

    // Back to the defaults, then the person's preset again: its layout comes with it.
    await page.click('#defaults-reset');
    await idle(page);
    assert.equal(await rowChoice(page, 'Resolution'), '600dpi');
    assert.equal(await page.locator('#number-up').inputValue(), '1');
    await menu.selectOption({ label: 'Two up' });
    await idle(page);
    assert.equal(await page.locator('#number-up').inputValue(), '2');
    assert.equal(await rowChoice(page, 'VQTonerSave'), 'True');

    // Escape leaves the sheet without saving; Delete removes the person's preset.
    await page.click('#preset-save');
    await page.locator('#preset-name').fill('Unsaved');
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#preset-sheet').isHidden(), true);
    await page.click('#preset-delete');
    await idle(page);
    assert.equal(await page.locator('#status').textContent(), 'Preset Two up deleted.');
    assert.deepEqual(await menu.locator('option').allTextContents(), ['Current settings', 'Draft on A4', 'Stale']);
    assert.deepEqual(problems, []);
  } finally {
    await browser.close();
    const stopped = await stopServer(server, 'SIGTERM');
    user.restore();
    assert.equal(stopped.code, 0, stopped.stderr);
  }
});

test('on a queue the page starts from the user\'s defaults, saves new ones for lpoptions and prints the layout', async () => {
  assert.ok(process.env.PANE_TEST_CUPSD, 'PANE_TEST_CUPSD must name the built test cupsd');
  const cupsd = await startCupsd([`LP7200=${EXAMPLE_PPD}`]);
  const user = ownUserFolders();
  const lpoptions = (...words) => {
    const run = spawnSync('lpoptions', ['-h', cupsd.server, ...words], { encoding: 'utf8' });
    assert.equal(run.status, 0, run.stderr);
    return run.stdout;
  };
  lpoptions('-p', 'LP7200', '-o', 'Resolution=300dpi', '-o', 'orientation-requested=4');
  const server = await startServe(HOST, ['--server', cupsd.server, '--printer', 'LP7200']);
  const browser = await launchChromium(CHROMIUM);
  try {
    const { page, problems } = await openDialog(browser.context, server.url);
    assert.equal(await rowChoice(page, 'Resolution'), '300dpi');
    assert.equal(await page.locator('#orientation').inputValue(), 'landscape');
    assert.equal(await page.locator('#defaults-save').isVisible(), true);

    // The layout section: each field a command; the job carries them.
    await page.locator('#number-up').selectOption('4');
    await idle(page);
    await page.locator('#page-set').selectOption('even');
    await idle(page);
    await page.locator('#reverse').check();
    await idle(page);
    await page.locator('#fit').check();
    await idle(page);
    await page.screenshot({ path: path.join(SCREENSHOT_DIR, 'presets-queue.png'), fullPage: true });
    const settings = (await pageState(page)).jobSettings;
    assert.deepEqual({ ...settings }, { copies: 1, collate: true, pages: 'all', numberUp: 4,
      orientation: 'landscape', pageSet: 'even', reverse: true, fit: true });

    await page.locator('#defaults-save').click();
    await idle(page);
    assert.equal(await page.locator('#status').textContent(), 'These settings are now your defaults for LP7200.');
    const saved = lpoptions('-p', 'LP7200');
    for (const option of ['Resolution=300dpi', 'number-up=4', 'page-set=even', 'outputorder=reverse',
      'fit-to-page=true', 'orientation-requested=4'])
      assert.ok(saved.includes(option), `${option} in ${saved}`);

    await page.click('#print');
    await page.waitForSelector('#job[data-ended="true"]');
    const job = await page.evaluate(async () => (await fetch('job')).json());
    assert.equal(job.job.settings.numberUp, 4);
    assert.equal(job.job.settings.pageSet, 'even');

    await page.click('#defaults-reset');
    await idle(page);
    assert.equal(await page.locator('#status').textContent(), 'Back to the printer\'s defaults.');
    assert.equal(await rowChoice(page, 'Resolution'), '600dpi');
    assert.equal(await page.locator('#orientation').inputValue(), 'portrait');
    assert.equal(await page.locator('#reverse').isChecked(), false);
    assert.deepEqual(problems, []);
  } finally {
    await browser.close();
    const stopped = await stopServer(server, 'SIGTERM');
    user.restore();
    await cupsd.stop();
    assert.equal(stopped.code, 0, stopped.stderr);
  }
});
