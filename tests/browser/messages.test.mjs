// The words a person reads on the print dialog page: one control for the
// collation, the status line worded for people and cleared once it no
// longer holds, the job's line in the page's language without the server's
// words, and the printer menu after a job has ended.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { idle, launchChromium, openDialog, startCupsd, startServe, stopServer } from './serve-support.mjs';

const HOST = process.env.PANE_HOST;
const CHROMIUM = process.env.PANE_CHROMIUM || '/usr/bin/chromium';
const SCREENSHOT_DIR = process.env.PANE_SCREENSHOT_DIR || os.tmpdir();
const EXAMPLE_PPD = path.resolve('../../examples/VelqoLP7200.ppd');
assert.ok(HOST && fs.existsSync(HOST), 'PANE_HOST must name the built pde-host');

// What no text for a person holds: a path, a long hexadecimal name, an IPP
// or parser keyword, the host's own command words.
const INTERNAL_WORDS = /\/|[0-9a-f]{16}|job-printing|processing-to-stop-point|Idle\.|expected|got "|copies:|pages:|bundle/;

const status = (page) => page.locator('#status').textContent();

// Types value into a field and leaves it, as a person does (the field's
// change comes as it loses the focus), then waits for the host.
async function setField(page, selector, value) {
  await page.locator(selector).fill(value);
  await page.locator(selector).evaluate((field) => field.blur());
  await idle(page);
}

// The served example printer in language (and with extra host words), the
// browser and the page; run(page) is the test, the server's end is checked.
async function withDialog(hostArgs, run) {
  const server = await startServe(HOST, [], { hostArgs });
  const browser = await launchChromium(CHROMIUM);
  try {
    const { page, problems } = await openDialog(browser.context, server.url);
    await run(page);
    assert.deepEqual(problems, [], 'no script errors in the page');
  } finally {
    await browser.close();
    const stopped = await stopServer(server, 'SIGTERM');
    assert.equal(stopped.code, 0, stopped.stderr);
  }
}

test('the Collated box is the PPD\'s Collate: one control, and the summary says what it says', async () => {
  await withDialog(['--ppd', EXAMPLE_PPD], async (page) => {
    assert.equal(await page.locator('#window [data-key="Collate"]').count(), 0, 'the PPD\'s row is not drawn');
    await page.click('#tab-2');
    await idle(page);
    assert.equal(await page.locator('#window [data-key="Collate"]').count(), 0, 'nor on its own tab');
    await setField(page, '#copies', '3');
    await page.locator('#collate').uncheck();
    await idle(page);
    const state = await page.evaluate(async () => (await fetch('state')).json());
    assert.equal(state.jobSettings.collate, false);
    assert.equal(state.rows.find((row) => row.key === 'Collate').choice, 'False');
    const summary = await page.locator('#summary dt').evaluateAll((terms) => Object.fromEntries(
      terms.map((term) => [term.textContent, term.nextElementSibling.textContent])));
    assert.equal(summary['Collate Copies'], 'Off');
  });
});

// The refusals of the dialog's own settings, in each language, and what
// clears them: the field put right, or emptied.
const REFUSALS = {
  en: { copies: /^Copies must be a whole number from 1 to 9999, not “0”\. Enter a number/,
    pages: /^The range “5-2” ends before it starts\. Put the first page first/,
    noQueue: /^Nothing was printed: this dialog has no printer queue/ },
  fr: { copies: /^Le nombre de copies doit être un nombre entier de 1 à 9999, et non « 0 »\./,
    pages: /^L’intervalle « 5-2 » se termine avant de commencer\./,
    noQueue: /^Rien n’a été imprimé : cette zone de dialogue n’a aucune file/ },
};

test('a refusal says what to do in the page\'s language and goes once it no longer holds', async (t) => {
  for (const [language, words] of Object.entries(REFUSALS)) {
    await t.test(language, () => withDialog(['--ppd', EXAMPLE_PPD, '--language', language], async (page) => {
      await setField(page, '#pages', '5-2');
      assert.match(await status(page), words.pages);
      assert.doesNotMatch(await status(page), INTERNAL_WORDS);
      assert.equal(await page.locator('#pages').inputValue(), '', 'the field is put back to all pages');
      await page.screenshot({ path: path.join(SCREENSHOT_DIR, `messages-refusal-${language}.png`) });
      // The person types into the field again, then empties it: the refusal is gone.
      await page.locator('#pages').pressSequentially('7');
      await page.locator('#pages').press('Backspace');
      assert.equal(await status(page), '', 'typing in the field again: the refusal no longer holds');
      await page.locator('#pages').evaluate((field) => field.blur());
      await idle(page);
      assert.equal(await status(page), '');
      await setField(page, '#pages', '5-2');
      await setField(page, '#pages', '2-5');
      assert.equal(await status(page), '', 'the field put right');

      await setField(page, '#copies', '0');
      assert.match(await status(page), words.copies);
      await setField(page, '#pages', '2');
      assert.match(await status(page), words.copies, 'another setting leaves the copies\' refusal');
      await setField(page, '#copies', '2');
      assert.equal(await status(page), '');

      // Print without a queue prints nothing, and says so; a change then clears it.
      await page.click('#print');
      await idle(page);
      assert.match(await status(page), words.noQueue);
      await setField(page, '#copies', '3');
      assert.equal(await status(page), '');
    }));
  }
});

// Follows a job to the state wanted, then returns its line.
async function jobLineWhen(page, state) {
  await page.waitForSelector(`#job[data-state="${state}"]`);
  return page.locator('#job-state').textContent();
}

test('the job\'s line speaks for people, and the printer menu follows the job to its end', async (t) => {
  assert.ok(process.env.PANE_TEST_CUPSD, 'PANE_TEST_CUPSD must name the built test cupsd');
  const cupsd = await startCupsd([`LP7200=${EXAMPLE_PPD}`, `Office=${EXAMPLE_PPD}`]);
  try {
    await t.test('in English: printing, cancelled, and the menu without "processing"', async () => {
      const server = await startServe(HOST, ['--server', cupsd.server, '--printer', 'LP7200']);
      const browser = await launchChromium(CHROMIUM);
      try {
        const { page, problems } = await openDialog(browser.context, server.url);
        const menuItem = page.locator('#printer-menu option[value="LP7200"]');
        await cupsd.send('hold');
        await page.click('#print');
        assert.match(await jobLineWhen(page, 'processing'), /^Job \d+ on LP7200 is printing\.$/);
        assert.equal(await status(page), 'Sent to LP7200.');
        // The menu read while the job prints shows the queue processing.
        await page.locator('#printer-menu').focus();
        await page.waitForFunction(() => document.querySelector('#printer-menu option[value="LP7200"]')
          .textContent.includes('processing'));
        await page.screenshot({ path: path.join(SCREENSHOT_DIR, 'messages-job-en.png') });
        await page.locator('#cancel-job').click();
        assert.match(await jobLineWhen(page, 'canceled'), /^Job \d+ on LP7200 was cancelled\.$/);
        assert.doesNotMatch(await status(page), /Printed/);
        // Once the job has ended, the menu is read again without a focus.
        await page.waitForFunction(() => !document.querySelector('#printer-menu option[value="LP7200"]')
          .textContent.includes('processing'));
        assert.equal(await menuItem.textContent(), 'LP7200 — Velqo LP-7200 PS');
        await cupsd.send('release');

        // A job that prints to its end; the words stay the page's own.
        await page.click('#print');
        const done = await jobLineWhen(page, 'completed');
        assert.match(done, /^Job \d+ on LP7200 has printed\.$/);
        assert.doesNotMatch(done, INTERNAL_WORDS);
        assert.deepEqual(problems, [], 'no script errors in the page');
      } finally {
        await browser.close();
        await cupsd.send('release');
        const stopped = await stopServer(server, 'SIGTERM');
        assert.equal(stopped.code, 0, stopped.stderr);
      }
    });

    await t.test('in French: the job\'s line holds no English', async () => {
      const server = await startServe(HOST, ['--server', cupsd.server, '--printer', 'LP7200'],
        { hostArgs: ['--language', 'fr'] });
      const browser = await launchChromium(CHROMIUM);
      try {
        const { page, problems } = await openDialog(browser.context, server.url);
        await cupsd.send('hold');
        await page.click('#print');
        assert.match(await jobLineWhen(page, 'processing'), /^La tâche \d+ sur LP7200 est en cours d’impression\.$/);
        assert.equal(await status(page), 'Envoyé à LP7200.');
        await page.screenshot({ path: path.join(SCREENSHOT_DIR, 'messages-job-fr.png') });
        await cupsd.send('release');
        const done = await jobLineWhen(page, 'completed');
        assert.match(done, /^La tâche \d+ sur LP7200 est imprimée\.$/);
        assert.deepEqual(problems, [], 'no script errors in the page');
      } finally {
        await browser.close();
        await cupsd.send('release');
        const stopped = await stopServer(server, 'SIGTERM');
        assert.equal(stopped.code, 0, stopped.stderr);
      }
    });
  } finally {
    await cupsd.stop();
  }
});
