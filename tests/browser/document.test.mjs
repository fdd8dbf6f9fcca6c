// The document chosen in the page and the preview of its first sheet, in
// Debian's chromium: the file chooser sends the file to the host, its name
// is shown as text whatever it holds, and the preview draws its first pages
// on the paper as they will land, one side or two; what the host refuses or
// cannot draw is said so. On a queue, Print sends the document and the page
// goes back to the test page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { assertNoLeak, idle, launchChromium, openDialog, startCupsd, startServe, stopServer } from './serve-support.mjs';

const HOST = process.env.PANE_HOST;
const CHROMIUM = process.env.PANE_CHROMIUM || '/usr/bin/chromium';
const SCREENSHOT_DIR = process.env.PANE_SCREENSHOT_DIR || os.tmpdir();
assert.ok(HOST && fs.existsSync(HOST), 'PANE_HOST must name the built pde-host');
const HERE = path.dirname(new URL(import.meta.url).pathname);
const LP7200 = path.resolve(HERE, '../../examples/VelqoLP7200.ppd');
const FIVE_PAGES = fs.readFileSync(path.resolve(HERE, '../fixtures/host/five-pages.pdf'));

// Chooses a file in the page's chooser, as a person picks one, and waits
// until the host has answered and drawn its preview.
async function chooseFile(page, name, buffer) {
  await page.setInputFiles('#document-file', { name, mimeType: 'application/octet-stream', buffer });
  await idle(page);
  await page.waitForSelector('#preview[data-pending="false"]');
}

// The drawn sides of the sheet: caption, and each page image's number (from
// its address), whether it loaded and whether it is turned upside down.
function drawnSides(page) {
  return page.locator('#preview-sheets .preview-side').evaluateAll((sides) => sides.map((side) => ({
    caption: side.querySelector('figcaption')?.textContent ?? '',
    cells: side.querySelectorAll('.preview-cell').length,
    pages: [...side.querySelectorAll('img.preview-page')].map((img) => ({
      page: Number(/\/(\d+)\.png$/.exec(img.getAttribute('src'))[1]),
      loaded: img.complete && img.naturalWidth > 0,
      turned: img.classList.contains('turned'),
    })),
  })));
}

// Waits until every page image of the preview has loaded.
const imagesLoaded = (page) => page.waitForFunction(
  () => [...document.querySelectorAll('img.preview-page')].every((img) => img.complete && img.naturalWidth > 0));

// Picks a choice of a row's menu by clicking, on the row's tab.
async function clickChoice(page, tab, key, text) {
  await page.locator('[role="tab"]', { hasText: tab }).click();
  await idle(page);
  await page.locator(`.popup[data-key="${key}"]`).click();
  await idle(page);
  await page.locator('#menu [role="option"]', { hasText: text }).click();
  await idle(page);
  await page.waitForSelector('#preview[data-pending="false"]');
}

test('the page sends the document chosen, names it as text and previews its first sheet', async () => {
  const server = await startServe(HOST, [], { hostArgs: ['--ppd', LP7200, '--installed', 'VQDuplexUnit=True'] });
  const browser = await launchChromium(CHROMIUM, { width: 520, height: 900 });
  try {
    const { page, problems } = await openDialog(browser.context, server.url);
    // Without a document, the test page Print sends.
    await page.waitForSelector('#preview[data-pending="false"]');
    await imagesLoaded(page);
    assert.equal(await page.locator('#document-name').textContent(), 'No document chosen: Print sends a test page.');
    assert.deepEqual(await drawnSides(page), [{ caption: '', cells: 1, pages: [{ page: 1, loaded: true, turned: false }] }]);

    // A name that is markup is shown as the text it is.
    const name = '<img src=x onerror="window.pwned=1">Report.pdf';
    await chooseFile(page, name, FIVE_PAGES);
    await imagesLoaded(page);
    assert.equal(await page.locator('#document-name').textContent(), name);
    assert.equal(await page.locator('#document-name *').count(), 0);
    assert.equal(await page.evaluate(() => window.pwned), undefined);
    assert.equal(await page.locator('#document-status').textContent(), `${name} will be printed.`);
    const state = await page.evaluate(async () => (await fetch('state')).json());
    assert.deepEqual(state.document, { name, type: 'application/pdf', size: FIVE_PAGES.length });
    assert.equal(await page.locator('#preview-sheets').getAttribute('aria-label'),
      'The first sheet: Letter, portrait, 1 per side, one side');

    // Two-sided: the back beside the front with the next page, upside down
    // when the sheet turns over its short edge.
    await chooseFile(page, 'Quarterly report.pdf', FIVE_PAGES);
    await clickChoice(page, 'Finishing', 'Duplex', 'Long-Edge Binding');
    await imagesLoaded(page);
    assert.deepEqual(await drawnSides(page), [
      { caption: 'Front', cells: 1, pages: [{ page: 1, loaded: true, turned: false }] },
      { caption: 'Back', cells: 1, pages: [{ page: 2, loaded: true, turned: false }] },
    ]);
    await clickChoice(page, 'Finishing', 'Duplex', 'Short-Edge Binding');
    await imagesLoaded(page);
    assert.deepEqual((await drawnSides(page)).map((side) => side.pages.map((p) => p.turned)), [[false], [true]]);
    await page.locator('.dialog').screenshot({ path: path.join(SCREENSHOT_DIR, 'document-preview.png') });

    // What the host refuses leaves the document as it was; a PDF the
    // renderer cannot read is shown as a plain sheet that says so.
    await page.setInputFiles('#document-file', { name: 'notes.pdf', mimeType: 'application/pdf', buffer: Buffer.from('PK\u0003\u0004 not a PDF') });
    await idle(page);
    assert.equal(await page.locator('#document-status').textContent(),
      'notes.pdf is not a kind of document the printer takes: choose a PDF, PostScript, plain text or image file.');
    assert.equal(await page.locator('#document-name').textContent(), 'Quarterly report.pdf');
    await chooseFile(page, 'broken.pdf', Buffer.from('%PDF-1.4\n1 0 obj << /Type /Catalog >>\n'));
    assert.equal(await page.locator('#preview').getAttribute('data-drawn'), 'false');
    assert.equal(await page.locator('img.preview-page').count(), 0);
    assert.equal(await page.locator('#preview-note').textContent(),
      'This document cannot be drawn here; the sheet is shown plain.');
    // Plain text prints, but has no preview.
    await chooseFile(page, 'notes.txt', Buffer.from('Shopping list\nmilk\n'));
    assert.equal(await page.locator('#document-name').textContent(), 'notes.txt');
    assert.equal(await page.locator('#preview-note').textContent(),
      'There is no preview of this kind of document; the sheet is shown plain.');

    // Remove: back to the test page.
    await page.click('#document-remove');
    await idle(page);
    await page.waitForSelector('#preview[data-pending="false"][data-drawn="true"]');
    assert.equal(await page.locator('#document-name').textContent(), 'No document chosen: Print sends a test page.');
    assert.equal(await page.locator('#document-remove').isVisible(), false);
    // The browser logs the refusal's status; nothing else went wrong.
    assert.deepEqual(problems.filter((problem) => !/status of 415 \(Unsupported Media Type\)/.test(problem)), [],
      'no script errors in the page');
  } finally {
    await browser.close();
    const stopped = await stopServer(server, 'SIGTERM');
    assert.equal(stopped.code, 0, stopped.stderr);
    assertNoLeak(stopped.stdout);
  }
});

test('a document chosen in the page is printed on the queue, then the page is back on the test page', async () => {
  assert.ok(process.env.PANE_TEST_CUPSD, 'PANE_TEST_CUPSD must name the built test cupsd');
  const cupsd = await startCupsd([`LP7200=${LP7200}`]);
  const server = await startServe(HOST, ['--server', cupsd.server, '--printer', 'LP7200']);
  const browser = await launchChromium(CHROMIUM);
  try {
    const { page, problems } = await openDialog(browser.context, server.url);
    await chooseFile(page, 'Minutes.pdf', FIVE_PAGES);
    assert.equal(await page.locator('#document-name').textContent(), 'Minutes.pdf');
    await page.click('#print');
    await page.waitForSelector('#job[data-ended="true"]');
    assert.match(await page.locator('#job-state').textContent(), /^Job \d+ on LP7200 has printed\.$/);
    const followed = await page.evaluate(async () => (await fetch('job')).json());
    assert.equal(followed.job.document, 'Minutes.pdf');
    assert.equal(await page.locator('#document-name').textContent(), 'No document chosen: Print sends a test page.');
    assert.deepEqual(problems, [], 'no script errors in the page');
  } finally {
    await browser.close();
    const stopped = await stopServer(server, 'SIGTERM');
    await cupsd.stop();
    assert.equal(stopped.code, 0, stopped.stderr);
    assertNoLeak(stopped.stdout);
  }
});
