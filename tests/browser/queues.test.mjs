// The dialog page on the tests' own cupsd in a real browser: the printer
// menu, the job Print sends, the host's language on a queue, a slow server.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { idle, openDialog, stopServer } from './serve-support.mjs';
import {
  assertNoLeak, clickChoice, launchBrowser, pageState, popup, startCupsd, startServer, startSlowRelay,
} from './test-support.mjs';

test('the printer menu lists the server\'s queues and changes the pane to another', async (t) => {
  assert.ok(process.env.PANE_TEST_CUPSD, 'PANE_TEST_CUPSD must name the built test-cupsd');
  const examples = process.env.PANE_EXAMPLES;
  const unserved = new URL('../fixtures/host/bundle-maker.ppd', import.meta.url).pathname;
  const cupsd = await startCupsd(t, [`Office7200=${examples}/VelqoLP7200.ppd`, `Paris9600=${examples}/VelqoLP9600.ppd`,
    `Maker=${unserved}`]);
  // The bundle the host makes for the unserved printer goes into a cache of the test's own.
  const cache = fs.mkdtempSync(path.join(os.tmpdir(), 'pde-cache-'));
  const cacheBefore = process.env.XDG_CACHE_HOME;
  process.env.XDG_CACHE_HOME = cache;
  const server = await startServer(t, ['--server', cupsd.server, '--printer', 'Office7200']);
  if (cacheBefore === undefined)
    delete process.env.XDG_CACHE_HOME;
  else
    process.env.XDG_CACHE_HOME = cacheBefore;
  const browser = await launchBrowser(t);
  try {
    const { page, problems } = await openDialog(browser.context, server.url);
    const menu = page.locator('#printer-menu');
    assert.equal(await menu.inputValue(), 'Office7200');
    assert.deepEqual(await menu.locator('option').allTextContents(),
      ['Maker — Velqo Maker Test PS', 'Office7200 — Velqo LP-7200 PS', 'Paris9600 — Velqo LP-9600 PS']);
    assert.equal(await popup(page, 'VQStapling').count(), 0);
    await clickChoice(page, 'MediaType', 'Glossy');

    await menu.selectOption('Paris9600');
    await page.waitForFunction(() => state && state.printer && state.printer.queue === 'Paris9600');
    await idle(page);
    const after = await pageState(page);
    assert.equal(after.model, 'Velqo LP-9600 PS');
    assert.equal(after.rows.find((r) => r.key === 'MediaType').choice, 'Glossy', 'the choice is carried over');
    const glossy = after.rows.find((r) => r.key === 'MediaType').choices.find((c) => c.key === 'Glossy').text;
    assert.notEqual(glossy, 'Glossy', 'the LP-9600 names its choices in French');
    assert.equal((await popup(page, 'MediaType').textContent()).trim(), glossy, 'the new printer\'s pane is drawn');
    assert.equal(await menu.inputValue(), 'Paris9600');
    assert.match(await page.locator('#status').textContent(), /Printer Paris9600/);

    // A queue that stops shows so once the menu reads the server again.
    assert.equal(await cupsd.send('stop Office7200'), 'ok');
    await page.evaluate(() => document.activeElement.blur());
    await menu.focus();
    await page.waitForFunction(() => document.querySelector('#printer-menu option[value="Office7200"]')
      .textContent.includes('stopped'));

    // A printer no bundle serves: the host makes one and the page says so.
    await menu.selectOption('Maker');
    await page.waitForFunction(() => state && state.printer && state.printer.queue === 'Maker');
    await idle(page);
    // The page says so in words for people; where the bundle went stays in the state.
    assert.equal(await page.locator('#status').textContent(),
      'Printer Maker. It had no settings pane installed, so one was made for it.');
    assert.equal(await page.locator('#printer-note').textContent(),
      'This printer had no settings pane installed, so one was made for it.');
    assert.ok((await pageState(page)).madeBundle.path.startsWith(`${cache}/pde-host/bundles/`));
    assert.deepEqual(problems, []);
  } finally {
    await browser.close();
    const stopped = await stopServer(server, 'SIGTERM');
    await cupsd.stop();
    fs.rmSync(cache, { recursive: true, force: true });
    assert.equal(stopped.code, 0, stopped.stderr);
    assertNoLeak(stopped.stdout);
  }
});

test('after Print the page follows the job to its end; Cancel Job cancels one still processing', async (t) => {
  assert.ok(process.env.PANE_TEST_CUPSD, 'PANE_TEST_CUPSD must name the built test cupsd');
  const ppd = path.resolve('../../examples/VelqoLP7200.ppd');
  const cupsd = await startCupsd(t, [`LP7200=${ppd}`]);
  const server = await startServer(t, ['--server', cupsd.server, '--printer', 'LP7200']);
  const browser = await launchBrowser(t);
  try {
    const { page, problems } = await openDialog(browser.context, server.url);
    const setField = async (selector, value) => {
      await page.locator(selector).fill(value);
      await page.locator(selector).dispatchEvent('change');
      await idle(page);
    };
    // The dialog's own settings: a value a dialog does not take is refused
    // with the host's reason, and the field shows the setting as it stands.
    await setField('#copies', '0');
    assert.match(await page.locator('#status').textContent(), /^Copies must be a whole number from 1 to 9999, not “0”\./);
    assert.equal(await page.locator('#copies').inputValue(), '1');
    await setField('#pages', '3-');
    assert.match(await page.locator('#status').textContent(), /^The range “3-” has no last page\./);
    assert.equal(await page.locator('#pages').inputValue(), '');
    await setField('#copies', '2');
    await setField('#pages', '1-2');
    assert.equal(await page.locator('#collate').isDisabled(), false);

    await page.click('#print');
    await page.waitForSelector('#job[data-ended="true"]');
    assert.match(await page.locator('#job-state').textContent(), /^Job \d+ on LP7200 has printed\.$/);
    assert.equal(await page.locator('#cancel-job').isVisible(), false);
    const followed = await page.evaluate(async () => (await fetch('job')).json());
    assert.deepEqual(followed.job.settings, { copies: 2, collate: true, pages: '1-2', numberUp: 1,
      orientation: 'portrait', pageSet: 'all', reverse: false, fit: false });

    // A job the backend holds stays processing: the page shows it with
    // Cancel Job, which cancels it on the server.
    await cupsd.send('hold');
    await page.click('#print');
    await page.waitForSelector('#job[data-state="processing"]');
    await page.locator('#cancel-job').waitFor({ state: 'visible' });
    await page.click('#cancel-job');
    await page.waitForSelector('#job[data-state="canceled"][data-ended="true"]');
    assert.match(await page.locator('#job-state').textContent(), /^Job \d+ on LP7200 was cancelled\.$/);
    assert.equal(await page.locator('#cancel-job').isVisible(), false);
    assert.deepEqual(problems, [], 'no script errors in the page');
  } finally {
    await browser.close();
    await cupsd.send('release');
    const stopped = await stopServer(server, 'SIGTERM');
    await cupsd.stop();
    assert.equal(stopped.code, 0, stopped.stderr);
    assertNoLeak(stopped.stdout);
  }
});

// On a CUPS queue, the job's line, the printer menu's notes and the sheet's
// note in the host's language; the queue's name and model as the server gives them.
test('the job, the printer menu and the sheet on a queue speak the host\'s language', async (t) => {
  assert.ok(process.env.PANE_TEST_CUPSD, 'PANE_TEST_CUPSD must name the built test cupsd');
  const ppd = path.resolve('../../examples/VelqoLP7200.ppd');
  const cupsd = await startCupsd(t, [`LP7200=${ppd}`, `Office=${ppd}`]);
  const server = await startServer(t, ['--server', cupsd.server, '--printer', 'LP7200'],
    { hostArgs: ['--language', 'fr'] });
  const browser = await launchBrowser(t);
  try {
    const { page, problems } = await openDialog(browser.context, server.url);
    await page.click('#print');
    await page.waitForSelector('#job[data-ended="true"]');
    assert.match(await page.locator('#job-state').textContent(), /^La tâche \d+ sur LP7200 est imprimée\.$/);
    assert.equal(await page.locator('#job').getAttribute('aria-label'), 'Tâche d’impression');

    assert.equal(await cupsd.send('stop Office'), 'ok');
    const menu = page.locator('#printer-menu');
    await menu.focus();
    await page.waitForFunction(() => document.querySelector('#printer-menu option[value="Office"]')
      .textContent.includes('arrêtée'));
    assert.equal(await menu.locator('option[value="Office"]').textContent(), 'Office — Velqo LP-7200 PS (arrêtée)');
    await menu.selectOption('Office');
    await page.waitForFunction(() => state && state.printer && state.printer.queue === 'Office');
    await idle(page);
    assert.equal(await page.locator('#status').textContent(), 'Imprimante Office.');

    await page.click('#setup-open');
    await page.locator('#setup [role="dialog"]').waitFor({ state: 'visible' });
    assert.match(await page.locator('#setup-note').textContent(),
      /^Voici les options installées sur la file d’attente Office\./);
    assert.deepEqual(await page.locator('.setup-label').allTextContents(), ['Optional Lower Tray :', 'Duplex Unit :']);
    assert.equal(await page.locator('#setup-done').textContent(), 'Terminé');
    assert.deepEqual(problems, [], 'no script errors in the page');
  } finally {
    await browser.close();
    const stopped = await stopServer(server, 'SIGTERM');
    await cupsd.stop();
    assert.equal(stopped.code, 0, stopped.stderr);
  }
});

// On a server that answers late, the page is drawn and used at once: it says
// that it waits for the server while the printer list is on its way, and
// shows the list once it has come; a change of printer waits the same way.
test('the page says it waits for a slow server, then shows what the server answered', async (t) => {
  assert.ok(process.env.PANE_TEST_CUPSD, 'PANE_TEST_CUPSD must name the built test cupsd');
  const ppd = path.resolve('../../examples/VelqoLP7200.ppd');
  const cupsd = await startCupsd(t, [`LP7200=${ppd}`, `Office=${ppd}`]);
  const relay = await startSlowRelay(cupsd.server);
  const server = await startServer(t, ['--server', relay.server, '--printer', 'LP7200']);
  const browser = await launchBrowser(t);
  try {
    const { page, problems } = await openDialog(browser.context, server.url);
    const menu = page.locator('#printer-menu');
    const wait = page.locator('#server-wait');
    assert.equal(await wait.isVisible(), false, 'nothing is waited for once the list has come');
    assert.equal(await menu.locator('option').count(), 2);

    // The server is held back: the menu reads it again, the page says it
    // waits, and the stopped queue shows once the server has answered.
    assert.equal(await cupsd.send('stop Office'), 'ok');
    relay.hold();
    await menu.focus();
    await wait.waitFor({ state: 'visible' });
    assert.equal(await wait.textContent(), 'Waiting for the server…');
    assert.doesNotMatch(await menu.locator('option[value="Office"]').textContent(), /stopped/,
      'the list as last read, until the server answers');
    await page.click('#tab-2'); // the dialog answers meanwhile
    await page.waitForSelector('.tab[aria-selected="true"]#tab-2');
    relay.release();
    await page.waitForFunction(() => document.querySelector('#printer-menu option[value="Office"]')
      .textContent.includes('stopped'));
    await wait.waitFor({ state: 'hidden' });

    // A change of printer waits for the server without holding up the page:
    // an asset comes while the server is still held back.
    await page.evaluate(() => document.activeElement.blur());
    relay.hold();
    await menu.selectOption('Office');
    await wait.waitFor({ state: 'visible' });
    const asset = await page.evaluate(async () => (await fetch('style.css')).status);
    assert.equal(asset, 200);
    assert.equal(await page.evaluate(() => state.printer.queue), 'LP7200', 'the change waits for the server');
    relay.release();
    await page.waitForFunction(() => state && state.printer && state.printer.queue === 'Office');
    await idle(page);
    await wait.waitFor({ state: 'hidden' });
    assert.equal(await page.locator('#status').textContent(), 'Printer Office.');
    assert.deepEqual(problems, [], 'no script errors in the page');
  } finally {
    await browser.close();
    const stopped = await stopServer(server, 'SIGTERM');
    await relay.close();
    await cupsd.stop();
    assert.equal(stopped.code, 0, stopped.stderr);
    assertNoLeak(stopped.stdout);
  }
});
