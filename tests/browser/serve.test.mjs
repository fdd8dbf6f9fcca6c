// pde-host serve in a real browser: Debian's chromium driven by
// playwright-core. Each page action goes to the host's commands; the state
// the page ends with must equal pde-host --json after the same commands.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { alertOnTop, idle, launchChromium, openDialog, startCupsd, startServe, stopServer } from './serve-support.mjs';

const HOST = process.env.PANE_HOST;
const CHROMIUM = process.env.PANE_CHROMIUM || '/usr/bin/chromium';
const SCREENSHOT_DIR = process.env.PANE_SCREENSHOT_DIR || os.tmpdir();
assert.ok(HOST && fs.existsSync(HOST), 'PANE_HOST must name the built pde-host');
const LONG_SUMMARY_PPD = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../fixtures/host/long-summary.ppd');

// Live objects after teardown equal those at the start.
function assertNoLeak(stdout) {
  const match = /Live objects after teardown: (\d+) \(at start (\d+)\); open compiled PPDs: (\d+)/.exec(stdout);
  assert.ok(match, `no leak line in: ${stdout}`);
  assert.equal(match[1], match[2], 'live platform objects after teardown');
  assert.equal(match[3], '0', 'open compiled PPDs');
}

// One raw request, so that paths and headers go out exactly as written.
function rawRequest(port, { method = 'GET', path: target, headers = {}, body, chunked = false }) {
  if (body !== undefined && !chunked)
    headers = { ...headers, 'Content-Length': Buffer.byteLength(body) };
  return new Promise((resolve, reject) => {
    const request = http.request({ host: '127.0.0.1', port, method, path: target, headers, agent: false }, (response) => {
      let text = '';
      response.on('data', (chunk) => { text += chunk; });
      response.on('end', () => resolve({ status: response.statusCode, text }));
    });
    request.on('error', reject);
    if (body !== undefined)
      request.write(body);
    request.end();
  });
}

const startServer = (args = [], options = {}) => startServe(HOST, args, options);
const launchBrowser = () => launchChromium(CHROMIUM);

const popup = (page, key) => page.locator(`.popup[data-key="${key}"]`);

// Bold and italic as the browser computes them.
async function drawnInConflict(page, key) {
  return popup(page, key).evaluate((el) => {
    const style = getComputedStyle(el);
    return Number(style.fontWeight) >= 700 && style.fontStyle === 'italic';
  });
}

// The page's own state document, read by the page's origin.
const pageState = (page) => page.evaluate(async () => (await fetch('state')).json());

// What the open menu shows: text, greyed, caution icon.
async function menuItems(page) {
  return page.locator('#menu [role="option"]').evaluateAll((items) => items.map((li) => ({
    text: li.querySelector('span:not(.icon):not(.visually-hidden)').textContent,
    greyed: li.getAttribute('aria-disabled') === 'true' && getComputedStyle(li).color !== getComputedStyle(li.parentElement).color,
    caution: li.querySelector('img.caution') !== null,
  })));
}

// Picks an item of a row's menu by clicking.
async function clickChoice(page, key, text) {
  await popup(page, key).click();
  await idle(page);
  await page.locator('#menu [role="option"]', { hasText: text }).click();
  await idle(page);
}

// The fields of pde-host --json that the page's state must repeat.
const SHARED_FIELDS = ['bundle', 'ppd', 'model', 'path', 'paper', 'prologue', 'initialize', 'tabs', 'rows', 'logo',
  'summary', 'summaryStatus', 'ticket', 'beeps', 'alerts', 'printed', 'cancelled', 'steps'];

test('the dialog in the browser plays the pane and matches pde-host --json', async (t) => {
  const server = await startServer();
  const browser = await launchBrowser();
  const { page, problems } = await openDialog(browser.context, server.url);
  const commands = []; // what the page must have sent, as command words

  await t.test('draws the window the platform holds', async () => {
    const tabs = await page.locator('[role="tab"]').allTextContents();
    assert.deepEqual(tabs, ['Paper', 'Finishing', 'Quality', 'Extras']);
    assert.equal(await page.locator('[role="tab"][aria-selected="true"]').textContent(), 'Paper');
    const labels = await page.locator('.label').allTextContents();
    assert.deepEqual(labels, ['Paper Size', 'Paper Source', 'Paper Type']);
    // Position and size come from the control's bounds (window coordinates).
    const state = await pageState(page);
    const tabControl = state.window.controls[0].controls[0];
    const box = await page.locator('[data-kind="tabs"]').evaluate((el) => ({ w: el.offsetWidth, h: el.offsetHeight }));
    assert.deepEqual(box, { w: tabControl.bounds[3] - tabControl.bounds[1], h: tabControl.bounds[2] - tabControl.bounds[0] });
    const logoLoaded = await page.locator('img.logo').evaluate((img) => img.complete && img.naturalWidth > 0);
    assert.ok(logoLoaded, 'the logo image loads');
    assert.ok(await page.locator('#summary dt', { hasText: 'Paper Size' }).count() > 0, 'the summary is shown');
  });

  await t.test('a conflicting choice turns both rows bold italic', async () => {
    await clickChoice(page, 'PageSize', 'Envelope #10');
    commands.push('open', 'PageSize', 'set', 'PageSize', 'Env10');
    assert.equal(await drawnInConflict(page, 'PageSize'), false);
    // The second choice by keyboard: Enter opens, arrows move, Enter chooses.
    await popup(page, 'MediaType').focus();
    await page.keyboard.press('Enter');
    await idle(page);
    await page.waitForSelector('#menu');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await idle(page);
    commands.push('open', 'MediaType', 'set', 'MediaType', 'Transparency');
    assert.match(await popup(page, 'MediaType').textContent(), /^Transparency/);
    assert.equal(await drawnInConflict(page, 'PageSize'), true);
    assert.equal(await drawnInConflict(page, 'MediaType'), true);
    assert.equal(await drawnInConflict(page, 'InputSlot'), false);
    const description = await popup(page, 'PageSize').evaluate(
      (el) => document.getElementById(el.getAttribute('aria-describedby')).textContent);
    assert.equal(description, 'Paper Size conflicts with Paper Type');
    assert.equal(await popup(page, 'MediaType').evaluate((el) => el === document.activeElement), true,
      'focus returns to the popup');
  });

  await t.test('an open menu shows caution icons and greyed items', async () => {
    await popup(page, 'MediaType').click();
    await idle(page);
    commands.push('open', 'MediaType');
    const items = await menuItems(page);
    assert.deepEqual(items.filter((item) => item.caution).map((item) => item.text), ['Transparency']);
    await page.screenshot({ path: path.join(SCREENSHOT_DIR, 'serve.png') });
    await page.keyboard.press('Escape');
    await page.waitForSelector('#menu', { state: 'detached' });
    assert.equal(await popup(page, 'MediaType').evaluate((el) => el === document.activeElement), true);

    await popup(page, 'InputSlot').click();
    await idle(page);
    commands.push('open', 'InputSlot');
    const slots = await menuItems(page);
    const tray2 = slots.find((item) => item.text.startsWith('Tray 2'));
    assert.deepEqual(tray2, { text: 'Tray 2 (Optional Lower Tray)', greyed: true, caution: true });
    assert.equal(slots.filter((item) => item.greyed).length, 1);
    // A greyed item cannot be chosen: the menu stays, nothing is sent.
    await page.locator('#menu [role="option"]', { hasText: 'Tray 2' }).click({ force: true });
    assert.equal(await page.locator('#menu').count(), 1);
    await page.keyboard.press('Escape');
    await page.waitForSelector('#menu', { state: 'detached' });
  });

  await t.test('Print with a conflict shows the alert naming the pair and prints nothing', async () => {
    await page.click('#print');
    await idle(page);
    commands.push('print');
    const alert = page.locator('[role="alertdialog"]');
    await alert.waitFor({ state: 'visible' });
    assert.equal(await page.locator('#alert-title').textContent(), 'Some print settings conflict.');
    const message = await page.locator('#alert-message').textContent();
    assert.match(message, /Paper Size: Envelope #10/);
    assert.match(message, /Paper Type: Transparency/);
    assert.equal(await page.locator('#status').textContent(),
      'Printing held back: some settings conflict. Change one of them, then press Print again.');
    assert.equal((await pageState(page)).printed, 0);
    await page.keyboard.press('Escape');
    await alert.waitFor({ state: 'hidden' });
  });

  await t.test('resolving the conflict lets Print go ahead', async () => {
    await clickChoice(page, 'MediaType', 'Plain Paper');
    commands.push('open', 'MediaType', 'set', 'MediaType', 'Plain');
    assert.equal(await page.locator('.conflict').count(), 0);
    await page.click('#print');
    await idle(page);
    commands.push('print');
    await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Nothing was printed: '));
    assert.equal(await page.locator('#alert').isHidden(), true);
    assert.equal((await pageState(page)).printed, 1);
  });

  await t.test('tabs switch by click and by arrow keys; check boxes by keyboard', async () => {
    await page.locator('[role="tab"]', { hasText: 'Finishing' }).click();
    await idle(page);
    commands.push('tab', '2');
    await page.waitForSelector('.label >> text=Two-Sided Printing');
    assert.equal(await popup(page, 'PageSize').count(), 0, 'rows of other tabs are not drawn');
    await page.keyboard.press('ArrowRight');
    await idle(page);
    commands.push('tab', '3');
    await page.waitForSelector('[role="tab"][aria-selected="true"] >> text=Quality');
    assert.equal(await page.locator('[role="tab"][aria-selected="true"]').evaluate((el) => el === document.activeElement), true);
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.key), 'VQTonerSave');
    await page.keyboard.press('Space');
    await idle(page);
    commands.push('set', 'VQTonerSave', 'True');
    await page.waitForFunction(() => document.querySelector('input[data-key="VQTonerSave"]').checked);
  });

  await t.test('the page state equals pde-host --json after the same commands', async () => {
    const state = await pageState(page);
    const run = spawnSync(HOST, ['--json', ...commands], { encoding: 'utf8' });
    assert.equal(run.status, 0, run.stderr);
    const expected = JSON.parse(run.stdout);
    for (const field of SHARED_FIELDS)
      assert.deepEqual(state[field], expected[field], `field ${field}`);
  });

  assert.deepEqual(problems, [], 'no script errors in the page');
  await browser.close();
  const stopped = await stopServer(server, 'SIGTERM');
  assert.equal(stopped.code, 0, stopped.stderr);
  assert.match(stopped.stdout, /Stopped serving \(SIGTERM\)/);
  assertNoLeak(stopped.stdout);
});

test('the printer\'s installable options change on their sheet and the pane follows', async (t) => {
  const server = await startServer();
  const browser = await launchBrowser();
  const { page, problems } = await openDialog(browser.context, server.url);
  const commands = [];
  const sheet = page.locator('#setup [role="dialog"]');
  const installedOf = async (key) => (await pageState(page)).installable.find((o) => o.key === key).installed;
  const choiceOf = async (key) => (await pageState(page)).rows.find((r) => r.key === key).choice;

  await t.test('the sheet opens from its button with every installable option on its installed choice', async () => {
    await clickChoice(page, 'PageSize', 'A4');
    commands.push('open', 'PageSize', 'set', 'PageSize', 'A4');
    await page.click('#setup-open');
    await sheet.waitFor({ state: 'visible' });
    assert.equal(await page.locator('#setup-title').textContent(), 'Installable Options');
    assert.deepEqual(await page.locator('.setup-label').allTextContents(), ['Optional Lower Tray:', 'Duplex Unit:']);
    const shown = await page.locator('.setup-menu').evaluateAll((menus) => menus.map((m) => m.selectedOptions[0].textContent));
    assert.deepEqual(shown, ['Not Installed', 'Not Installed']);
    assert.equal(await page.evaluate(() => document.querySelector('main').inert), true, 'the dialog behind is inert');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.key), 'VQOptionalTray');
  });

  await t.test('installing the tray sets the pane up again with the choices kept', async () => {
    await page.locator('.setup-menu[data-key="VQOptionalTray"]').selectOption('True');
    await idle(page);
    commands.push('install', 'VQOptionalTray', 'True');
    await page.waitForFunction(() => document.getElementById('setup-status').textContent !== '');
    assert.equal(await page.locator('#setup-status').textContent(), 'The print settings stay as they were.');
    assert.equal(await installedOf('VQOptionalTray'), 'True');
    assert.equal(await choiceOf('PageSize'), 'A4', 'the choice made before is carried over');
    await page.screenshot({ path: path.join(SCREENSHOT_DIR, 'setup.png') });
    await page.keyboard.press('Escape');
    await sheet.waitFor({ state: 'hidden' });
    assert.equal(await page.evaluate(() => document.activeElement.id), 'setup-open', 'focus returns to the button');

    await popup(page, 'InputSlot').click();
    await idle(page);
    commands.push('open', 'InputSlot');
    const tray2 = (await menuItems(page)).find((item) => item.text.startsWith('Tray 2'));
    assert.equal(tray2.greyed, false, 'Tray 2 is free with the tray installed');
    await page.locator('#menu [role="option"]', { hasText: 'Tray 2' }).click();
    await idle(page);
    commands.push('set', 'InputSlot', 'Tray2');
    assert.equal(await choiceOf('InputSlot'), 'Tray2');
  });

  await t.test('taking the tray out moves Tray 2 back and says so; Done closes the sheet', async () => {
    await page.click('#setup-open');
    await sheet.waitFor({ state: 'visible' });
    await page.locator('.setup-menu[data-key="VQOptionalTray"]').selectOption('False');
    await idle(page);
    commands.push('install', 'VQOptionalTray', 'False');
    await page.waitForFunction(() => document.getElementById('setup-status').textContent.startsWith('Changed'));
    const row = (await pageState(page)).rows.find((r) => r.key === 'InputSlot');
    assert.notEqual(row.choice, 'Tray2');
    const text = row.choices.find((c) => c.key === row.choice).text;
    assert.equal(await page.locator('#setup-status').textContent(), `Changed to match: Paper Source: ${text}.`);
    assert.equal(await choiceOf('PageSize'), 'A4');
    await page.click('#setup-done');
    await sheet.waitFor({ state: 'hidden' });
    assert.equal(await page.evaluate(() => document.querySelector('main').inert), false);
  });

  await t.test('the page state equals pde-host --json after the same commands', async () => {
    const state = await pageState(page);
    const run = spawnSync(HOST, ['--json', ...commands], { encoding: 'utf8' });
    assert.equal(run.status, 0, run.stderr);
    const expected = JSON.parse(run.stdout);
    for (const field of [...SHARED_FIELDS, 'installable'])
      assert.deepEqual(state[field], expected[field], `field ${field}`);
  });

  assert.deepEqual(problems, [], 'no script errors in the page');
  await browser.close();
  const stopped = await stopServer(server, 'SIGTERM');
  assert.equal(stopped.code, 0, stopped.stderr);
  assertNoLeak(stopped.stdout);
});

test('a held-back Print offers the changes under the alert, and one of them lets Print go', async () => {
  const server = await startServer(['set', 'PageSize', 'Env10', 'set', 'MediaType', 'Transparency']);
  const browser = await launchBrowser();
  try {
    const { page, problems } = await openDialog(browser.context, server.url);
    await page.click('#print');
    await idle(page);
    const alert = page.locator('[role="alertdialog"]');
    await alert.waitFor({ state: 'visible' });
    const buttons = page.locator('#alert-suggestions button');
    const texts = await buttons.allTextContents();
    assert.deepEqual(texts, ['Change Paper Size to Letter 8½ × 11 in', 'Change Paper Type to Plain Paper',
      'Change Paper Size to Legal 8½ × 14 in']);
    // The buttons are the host's suggestions, in its order.
    const held = (await pageState(page)).steps.at(-1);
    assert.deepEqual(texts.length, held.suggestions.length);
    assert.match(await page.locator('#alert-message').textContent(), /Paper Type: Transparency/);

    // From OK, Tab goes round to the first suggestion, then the second; Return takes it.
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Change Paper Type to Plain Paper');
    await page.keyboard.press('Enter');
    await alert.waitFor({ state: 'hidden' });
    await idle(page);
    assert.match(await popup(page, 'MediaType').textContent(), /^Plain Paper/);
    assert.equal(await page.locator('.conflict').count(), 0);
    assert.equal(await page.locator('#status').textContent(), 'Change Paper Type to Plain Paper: done.');

    await page.click('#print');
    await idle(page);
    await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Nothing was printed: '));
    assert.equal((await pageState(page)).printed, 1);
    assert.deepEqual(problems, [], 'no script errors in the page');
  } finally {
    await browser.close();
    const stopped = await stopServer(server, 'SIGTERM');
    assert.equal(stopped.code, 0, stopped.stderr);
    assertNoLeak(stopped.stdout);
  }
});

test('the dialog fits a narrow window', async () => {
  const server = await startServer();
  const browser = await launchBrowser();
  try {
    const { page } = await openDialog(browser.context, server.url);
    await page.setViewportSize({ width: 320, height: 600 });
    await page.waitForFunction(() => document.getElementById('window').style.transform.startsWith('scale('));
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    assert.ok(overflow <= 0, `the page is ${overflow}px wider than the window`);
    const box = await popup(page, 'PageSize').boundingBox();
    assert.ok(box.x >= 0 && box.x + box.width <= 320, 'the popup lies inside the window');
    await popup(page, 'PageSize').click();
    await idle(page);
    await page.waitForSelector('#menu');
  } finally {
    await browser.close();
    const stopped = await stopServer(server, 'SIGINT');
    assert.equal(stopped.code, 0, stopped.stderr);
    assertNoLeak(stopped.stdout);
  }
});

// The keys, the alert's layer, the summary and the logo's text as a person
// meets them, in a window wide enough that the dialog is drawn unscaled.
test('the dialog takes keys, layers its alert and wraps its summary as a print dialog does', async (t) => {
  const server = await startServer(['set', 'PageSize', 'Env10', 'set', 'MediaType', 'Transparency']);
  const browser = await launchChromium(CHROMIUM, { width: 760, height: 640 });
  const { page, problems } = await openDialog(browser.context, server.url);
  const status = () => page.locator('#status').textContent();

  await t.test('Return presses Print wherever the focus is; the alert is drawn above the tab bar', async () => {
    await page.locator('.tab[aria-selected="true"]').focus();
    await page.keyboard.press('Enter');
    await page.locator('#alert').waitFor({ state: 'visible' });
    assert.equal(await alertOnTop(page), true, 'the alert is drawn above everything');
    assert.match(await status(), /^Printing held back: /);
    assert.equal(await page.locator('[role="tab"][aria-selected="true"]').textContent(), 'Paper', 'Return is no tab press');
  });

  await t.test('Escape closes the alert, then presses Cancel', async () => {
    await page.keyboard.press('Escape');
    await page.locator('#alert').waitFor({ state: 'hidden' });
    assert.equal((await pageState(page)).cancelled, 0, 'Escape in the alert closes only the alert');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => document.getElementById('status').textContent === 'Cancelled; nothing was printed.');
    assert.equal((await pageState(page)).cancelled, 1);
  });

  await t.test('the logo is named after the bundle', async () => {
    assert.equal(await page.locator('img.logo').getAttribute('alt'), 'Velqo Print Settings');
  });

  assert.deepEqual(problems, [], 'no script errors in the page');
  await browser.close();
  const stopped = await stopServer(server, 'SIGTERM');
  assert.equal(stopped.code, 0, stopped.stderr);
  assertNoLeak(stopped.stdout);

  await t.test('a summary line longer than the dialog wraps inside it', async () => {
    const longServer = await startServer([], { hostArgs: ['--ppd', LONG_SUMMARY_PPD] });
    const longBrowser = await launchBrowser();
    try {
      const { page: longPage } = await openDialog(longBrowser.context, longServer.url);
      const outside = await longPage.evaluate(() => {
        const dialog = document.querySelector('.dialog').getBoundingClientRect();
        return [...document.querySelectorAll('.summary dt, .summary dd')]
          .filter((el) => el.getBoundingClientRect().right > dialog.right - 1).map((el) => el.textContent);
      });
      assert.deepEqual(outside, []);
      assert.ok(await longPage.locator('.summary dd', { hasText: 'ISO_A4_210x297mm' }).count() > 0, 'the long value is shown');
    } finally {
      await longBrowser.close();
      const longStopped = await stopServer(longServer, 'SIGTERM');
      assert.equal(longStopped.code, 0, longStopped.stderr);
    }
  });
});

test('requests without the token, from a foreign Host or outside the assets are refused', async () => {
  const server = await startServer(['--port', '0']);
  const { port, token } = server;
  const host = `127.0.0.1:${port}`;
  const json = { 'Content-Type': 'application/json', Host: host };
  const command = JSON.stringify({ command: 'set', args: ['PageSize', 'A4'] });
  const wrongToken = token.replace(/^./, (c) => (c === '0' ? '1' : '0'));
  const cases = [
    { name: 'no token', path: '/', status: 403 },
    { name: 'wrong token', path: `/${wrongToken}/state`, status: 403 },
    { name: 'token cut short', path: `/${token.slice(0, -1)}/state`, status: 403 },
    { name: 'token as a query', path: `/state?token=${token}`, status: 403 },
    { name: 'wrong token on POST', method: 'POST', path: `/${wrongToken}/command`, headers: json, body: command, status: 403 },
    { name: 'foreign Host', path: `/${token}/state`, headers: { Host: `evil.example:${port}` }, status: 403 },
    { name: 'rebinding Host, same port', path: `/${token}/`, headers: { Host: `127.0.0.1.evil.example:${port}` }, status: 403 },
    { name: 'Host with another port', path: `/${token}/state`, headers: { Host: `127.0.0.1:${port + 1}` }, status: 403 },
    { name: 'Host without port', path: `/${token}/state`, headers: { Host: '127.0.0.1' }, status: 403 },
    { name: 'foreign Origin on POST', method: 'POST', path: `/${token}/command`,
      headers: { ...json, Origin: 'http://evil.example' }, body: command, status: 403 },
    { name: 'parent folder', path: `/${token}/../../../etc/passwd`, status: 404 },
    { name: 'encoded parent folder', path: `/${token}/%2e%2e/%2e%2e/etc/passwd`, status: 404 },
    { name: 'asset folder by name', path: `/${token}/web/app.js`, status: 404 },
    { name: 'source file beside the assets', path: `/${token}/WebServer.cpp`, status: 404 },
    { name: 'asset with a tail', path: `/${token}/app.js/../../CMakeLists.txt`, status: 404 },
    { name: 'absolute path after the token', path: `/${token}//etc/passwd`, status: 404 },
    { name: 'body over the limit', method: 'POST', path: `/${token}/command`, headers: json,
      body: JSON.stringify({ command: 'set', args: ['PageSize', 'x'.repeat(8000)] }), status: 413 },
    { name: 'body over the limit, chunked', method: 'POST', path: `/${token}/command`, headers: json, chunked: true,
      body: JSON.stringify({ command: 'set', args: ['PageSize', 'x'.repeat(8000)] }), status: [400, 413] },
    { name: 'form post', method: 'POST', path: `/${token}/command`,
      headers: { 'Content-Type': 'application/x-www-form-urlencoded', Host: host }, body: 'command=print', status: 415 },
    { name: 'a type that only starts as JSON', method: 'POST', path: `/${token}/command`,
      headers: { 'Content-Type': 'application/jsonx', Host: host }, body: command, status: 415 },
    { name: 'not JSON', method: 'POST', path: `/${token}/command`, headers: json, body: '{"command":', status: 400 },
    { name: 'unknown command', method: 'POST', path: `/${token}/command`, headers: json,
      body: JSON.stringify({ command: 'rm', args: ['-rf'] }), status: 400 },
    { name: 'two commands at once', method: 'POST', path: `/${token}/command`, headers: json,
      body: JSON.stringify({ command: 'print', args: ['print'] }), status: 400 },
  ];
  try {
    for (const c of cases) {
      const response = await rawRequest(port, { headers: { Host: host }, ...c });
      const expected = [c.status].flat();
      assert.ok(expected.includes(response.status), `${c.name}: got ${response.status}, expected ${expected.join(' or ')}`);
      assert.doesNotMatch(response.text, /root:|cmake_minimum_required|#include/, `${c.name}: no file content`);
    }
    // A second server cannot take the port; it says so and stops.
    const second = spawnSync(HOST, ['serve', '--port', String(port)], { encoding: 'utf8', timeout: 20000 });
    assert.equal(second.status, 1, second.stderr);
    assert.match(second.stderr, new RegExp(`cannot listen on 127\\.0\\.0\\.1:${port}`));
    // Nothing refused reached the pane; the server still answers with the token.
    const state = await rawRequest(port, { path: `/${token}/state`, headers: { Host: `localhost:${port}` } });
    assert.equal(state.status, 200);
    assert.deepEqual(JSON.parse(state.text).steps, []);
  } finally {
    const stopped = await stopServer(server, 'SIGTERM');
    assert.equal(stopped.code, 0, stopped.stderr);
    assertNoLeak(stopped.stdout);
  }
});

test('a server started in the background still stops on SIGINT', async () => {
  const server = await startServer([], { ignoreSigint: true });
  const stopped = await stopServer(server, 'SIGINT');
  assert.equal(stopped.code, 0, stopped.stderr);
  assert.match(stopped.stdout, /Stopped serving \(SIGINT\)/);
  assertNoLeak(stopped.stdout);
});

test('the printer menu lists the server\'s queues and changes the pane to another', async () => {
  assert.ok(process.env.PANE_TEST_CUPSD, 'PANE_TEST_CUPSD must name the built test-cupsd');
  const examples = process.env.PANE_EXAMPLES;
  const unserved = new URL('../fixtures/host/bundle-maker.ppd', import.meta.url).pathname;
  const cupsd = await startCupsd([`Office7200=${examples}/VelqoLP7200.ppd`, `Paris9600=${examples}/VelqoLP9600.ppd`,
    `Maker=${unserved}`]);
  // The bundle the host makes for the unserved printer goes into a cache of the test's own.
  const cache = fs.mkdtempSync(path.join(os.tmpdir(), 'pde-cache-'));
  const cacheBefore = process.env.XDG_CACHE_HOME;
  process.env.XDG_CACHE_HOME = cache;
  const server = await startServer(['--server', cupsd.server, '--printer', 'Office7200']);
  if (cacheBefore === undefined)
    delete process.env.XDG_CACHE_HOME;
  else
    process.env.XDG_CACHE_HOME = cacheBefore;
  const browser = await launchBrowser();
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

test('after Print the page follows the job to its end; Cancel Job cancels one still processing', async () => {
  assert.ok(process.env.PANE_TEST_CUPSD, 'PANE_TEST_CUPSD must name the built test cupsd');
  const ppd = path.resolve('../../examples/VelqoLP7200.ppd');
  const cupsd = await startCupsd([`LP7200=${ppd}`]);
  const server = await startServer(['--server', cupsd.server, '--printer', 'LP7200']);
  const browser = await launchBrowser();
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

// The page's own texts in the host's language: the language's table, else its
// base language's, else English. The alert's texts stay the pane's own.
const PAGE_TEXTS = {
  fr: { title: 'Imprimer', print: 'Imprimer', cancel: 'Annuler', setup: 'Options installables…',
    collated: 'Copies assemblées', legend: 'Copies et pages', pages: 'Toutes',
    held: 'Impression non lancée : certains réglages sont en conflit. Modifiez-en un, puis cliquez de nouveau sur Imprimer.',
    suggestion: /^Régler Paper Size sur /, conflict: 'Paper Size est en conflit avec Paper Type' },
  de: { title: 'Drucken', print: 'Drucken', cancel: 'Abbrechen', setup: 'Installierbare Optionen…',
    collated: 'Sortiert', legend: 'Kopien & Seiten', pages: 'Alle',
    held: 'Nicht gedruckt: Einige Einstellungen stehen in Konflikt. Ändern Sie eine davon und klicken Sie erneut auf Drucken.',
    suggestion: /^Paper Size auf .* ändern$/, conflict: 'Paper Size steht in Konflikt mit Paper Type' },
  ja: { title: 'プリント', print: 'プリント', cancel: 'キャンセル', setup: '取り付け可能なオプション…',
    collated: '丁合い', legend: '部数とページ', pages: 'すべて',
    held: 'プリントは行われませんでした: 競合している設定があります。いずれかを変更してから、もう一度「プリント」をクリックしてください。',
    suggestion: /^Paper Sizeを.*に変更$/, conflict: 'Paper SizeはPaper Typeと競合しています' },
  en: { title: 'Print', print: 'Print', cancel: 'Cancel', setup: 'Installable Options…',
    collated: 'Collated', legend: 'Copies & Pages', pages: 'All',
    held: 'Printing held back: some settings conflict. Change one of them, then press Print again.',
    suggestion: /^Change Paper Size to /, conflict: 'Paper Size conflicts with Paper Type' },
};
const LANGUAGE_CASES = [
  { language: 'fr', lang: 'fr', texts: PAGE_TEXTS.fr },
  { language: 'fr_CA', lang: 'fr-CA', texts: PAGE_TEXTS.fr },
  { language: 'de', lang: 'de', texts: PAGE_TEXTS.de },
  { language: 'ja', lang: 'ja', texts: PAGE_TEXTS.ja },
  { language: 'en', lang: 'en', texts: PAGE_TEXTS.en },
  { language: 'sv', lang: 'sv', texts: PAGE_TEXTS.en },
];

test('the page\'s own texts come in the host\'s language, English for one without a table', async (t) => {
  const browser = await launchBrowser();
  try {
    for (const c of LANGUAGE_CASES) {
      await t.test(`--language ${c.language}`, async () => {
        const server = await startServer(['set', 'PageSize', 'Env10', 'set', 'MediaType', 'Transparency'],
          { hostArgs: ['--language', c.language] });
        try {
          const { page, problems } = await openDialog(browser.context, server.url);
          const shown = await page.evaluate(() => ({
            lang: document.documentElement.lang,
            title: document.title,
            // The dialog's title is the host's window title, in the user's language too.
            heading: document.getElementById('dialog-title').textContent,
            print: document.getElementById('print').textContent,
            cancel: document.getElementById('cancel').textContent,
            setup: document.getElementById('setup-open').textContent,
            legend: document.querySelector('#job-settings legend').textContent,
            // The label keeps its check box.
            collated: document.querySelector('.job-collate:has(#collate)').textContent.trim(),
            pages: document.getElementById('pages').placeholder,
          }));
          const { held, suggestion, conflict, ...words } = c.texts;
          assert.deepEqual(shown, { lang: c.lang, heading: words.title, ...words });
          const description = await popup(page, 'PageSize').evaluate(
            (el) => document.getElementById(el.getAttribute('aria-describedby')).textContent);
          assert.equal(description, conflict);

          await page.click('#print');
          await idle(page);
          await page.locator('#alert').waitFor({ state: 'visible' });
          assert.equal(await page.locator('#status').textContent(), held);
          assert.match(await page.locator('#alert-suggestions button').first().textContent(), suggestion);
          await page.screenshot({ path: path.join(SCREENSHOT_DIR, `serve-${c.language}.png`) });
          // The alert's own title and message are the pane's, as the host recorded them.
          const alert = (await pageState(page)).alerts.at(-1);
          assert.equal(await page.locator('#alert-title').textContent(), alert.title);
          assert.equal(await page.locator('#alert-message').textContent(), alert.message);
          assert.deepEqual(problems, [], 'no script errors in the page');
        } finally {
          const stopped = await stopServer(server, 'SIGTERM');
          assert.equal(stopped.code, 0, stopped.stderr);
        }
      });
    }

    await t.test('a key the language\'s table lacks is English; {name}s are filled in once', async () => {
      const server = await startServer([], { hostArgs: ['--language', 'fr'] });
      try {
        const { page } = await openDialog(browser.context, server.url);
        const texts = await page.evaluate(() => {
          chooseTexts({ en: { a: 'A {x}', b: 'B' }, fr: { a: 'Ah {x}' } }, 'fr_CA');
          return [pageText('a', { x: '{x}' }), pageText('b'), pageText('c'), pageText('c', {}, 'kept')];
        });
        assert.deepEqual(texts, ['Ah {x}', 'B', 'c', 'kept']);
      } finally {
        await stopServer(server, 'SIGTERM');
      }
    });
  } finally {
    await browser.close();
  }
});

// The page's texts file, as the server gives it, and the keys its files use.
test('every table of the page\'s texts has the keys of English, none empty, with the same {name}s', async () => {
  const web = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../../Host/serve/web');
  const server = await startServer();
  try {
    const host = `127.0.0.1:${server.port}`;
    const served = await rawRequest(server.port, { path: `/${server.token}/texts.json`, headers: { Host: host } });
    assert.equal(served.status, 200);
    assert.equal(served.text, fs.readFileSync(path.join(web, 'texts.json'), 'utf8'));
    const unguarded = await rawRequest(server.port, { path: '/texts.json', headers: { Host: host } });
    assert.equal(unguarded.status, 403, 'the texts need the token too');

    const tables = JSON.parse(served.text);
    assert.deepEqual(Object.keys(tables), ['en', 'fr', 'de', 'ja']);
    const names = (text) => (text.match(/\{\w+\}/g) || []).sort();
    const english = Object.keys(tables.en);
    for (const [language, table] of Object.entries(tables)) {
      assert.deepEqual(Object.keys(table), english, `${language}: the keys of English, in its order`);
      for (const key of english) {
        assert.equal(typeof table[key], 'string', `${language} ${key}`);
        assert.notEqual(table[key].trim(), '', `${language} ${key} is empty`);
        assert.deepEqual(names(table[key]), names(tables.en[key]), `${language} ${key}: {name}s of English`);
      }
    }

    // Every key the page names is in English, and every English key is named.
    const page = fs.readFileSync(path.join(web, 'index.html'), 'utf8');
    const scripts = ['texts.js', 'messages.js', 'app.js', 'setup.js', 'printers.js', 'job.js', 'presets.js', 'layout.js']
      .map((file) => fs.readFileSync(path.join(web, file), 'utf8')).join('\n');
    // A script names keys in pageText's first argument: 'key', a choice of
    // two, or `prefix.${keyword}` for a keyword's word.
    const named = new Set([...page.matchAll(/data-text(?:-label|-placeholder)?="([^"]+)"/g)].map((m) => m[1]));
    const prefixes = [];
    for (const [, first] of scripts.matchAll(/pageText\(([^,)]*)/g)) {
      for (const [, key] of first.matchAll(/'([^']+)'/g))
        named.add(key);
      prefixes.push(...[...first.matchAll(/`([^`$]+)\$\{/g)].map((m) => m[1]));
    }
    assert.ok(named.size > 40 && prefixes.length === 4, `the keys read from the page: ${[...named]} ${prefixes}`);
    assert.deepEqual([...named].filter((key) => !english.includes(key)), [], 'keys without an English text');
    assert.deepEqual(english.filter((key) => !named.has(key) && !prefixes.some((p) => key.startsWith(p))), [],
      'English keys the page never names');
  } finally {
    await stopServer(server, 'SIGTERM');
  }
});

// On a CUPS queue, the job's line, the printer menu's notes and the sheet's
// note in the host's language; the queue's name and model as the server gives them.
test('the job, the printer menu and the sheet on a queue speak the host\'s language', async () => {
  assert.ok(process.env.PANE_TEST_CUPSD, 'PANE_TEST_CUPSD must name the built test cupsd');
  const ppd = path.resolve('../../examples/VelqoLP7200.ppd');
  const cupsd = await startCupsd([`LP7200=${ppd}`, `Office=${ppd}`]);
  const server = await startServer(['--server', cupsd.server, '--printer', 'LP7200'],
    { hostArgs: ['--language', 'fr'] });
  const browser = await launchBrowser();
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

// A stand-in for a slow CUPS server on 127.0.0.1, in front of upstream
// ("127.0.0.1:PORT"): every connection is passed on, except that after
// hold(ms) what each new connection sends is held that long first. Its
// address is server; close() ends it and every connection.
function startSlowRelay(upstream) {
  const [upHost, upPort] = upstream.split(':');
  let holdMs = 0;
  const sockets = new Set();
  const relay = net.createServer((client) => {
    const held = holdMs;
    const opened = Date.now();
    const upstreamSocket = net.connect(Number(upPort), upHost);
    for (const socket of [client, upstreamSocket]) {
      sockets.add(socket);
      socket.on('close', () => sockets.delete(socket));
      socket.on('error', () => socket.destroy());
    }
    client.on('close', () => upstreamSocket.destroy());
    upstreamSocket.on('close', () => client.destroy());
    upstreamSocket.pipe(client);
    client.pause();
    setTimeout(() => { client.pipe(upstreamSocket); client.resume(); }, Math.max(0, opened + held - Date.now()));
  });
  return new Promise((resolve) => relay.listen(0, '127.0.0.1', () => resolve({
    server: `127.0.0.1:${relay.address().port}`,
    hold: (ms) => { holdMs = ms; },
    close: () => new Promise((done) => {
      for (const socket of sockets)
        socket.destroy();
      relay.close(done);
    }),
  })));
}

// On a server that answers late, the page is drawn and used at once: it says
// that it waits for the server while the printer list is on its way, and
// shows the list once it has come; a change of printer waits the same way.
test('the page says it waits for a slow server, then shows what the server answered', async () => {
  assert.ok(process.env.PANE_TEST_CUPSD, 'PANE_TEST_CUPSD must name the built test cupsd');
  const ppd = path.resolve('../../examples/VelqoLP7200.ppd');
  const cupsd = await startCupsd([`LP7200=${ppd}`, `Office=${ppd}`]);
  const relay = await startSlowRelay(cupsd.server);
  const server = await startServer(['--server', relay.server, '--printer', 'LP7200']);
  const browser = await launchBrowser();
  try {
    const { page, problems } = await openDialog(browser.context, server.url);
    const menu = page.locator('#printer-menu');
    const wait = page.locator('#server-wait');
    assert.equal(await wait.isVisible(), false, 'nothing is waited for once the list has come');
    assert.equal(await menu.locator('option').count(), 2);

    // The server now answers after 2.5 s: the menu reads it again, the page
    // says it waits, and the stopped queue shows once the list has come.
    assert.equal(await cupsd.send('stop Office'), 'ok');
    relay.hold(2500);
    await menu.focus();
    await wait.waitFor({ state: 'visible', timeout: 2000 });
    assert.equal(await wait.textContent(), 'Waiting for the server…');
    assert.doesNotMatch(await menu.locator('option[value="Office"]').textContent(), /stopped/,
      'the list as last read, until the server answers');
    await page.click('#tab-2'); // the dialog answers meanwhile
    await page.waitForSelector('.tab[aria-selected="true"]#tab-2');
    await page.waitForFunction(() => document.querySelector('#printer-menu option[value="Office"]')
      .textContent.includes('stopped'), null, { timeout: 20000 });
    await wait.waitFor({ state: 'hidden', timeout: 5000 });

    // A change of printer waits for the server without holding up the page.
    await page.evaluate(() => document.activeElement.blur());
    await menu.selectOption('Office');
    await wait.waitFor({ state: 'visible', timeout: 2000 });
    const asset = await page.evaluate(async () => {
      const start = performance.now();
      await (await fetch('style.css')).text();
      return performance.now() - start;
    });
    assert.ok(asset < 1000, `style.css took ${asset} ms while the server was asked`);
    await page.waitForFunction(() => state && state.printer && state.printer.queue === 'Office', null,
      { timeout: 20000 });
    await idle(page);
    await wait.waitFor({ state: 'hidden', timeout: 10000 });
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
