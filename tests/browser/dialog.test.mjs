// The dialog page in a real browser: Debian's chromium driven by
// playwright-core. Each page action goes to the host's commands; the state
// the page ends with must equal pde-host --json after the same commands.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { alertOnTop, idle, openDialog, stopServer } from './serve-support.mjs';
import {
  assertNoLeak, clickChoice, drawnInConflict, FIXTURES, HOST, launchBrowser, menuItems, pageState, popup,
  SCREENSHOT_DIR, SHARED_FIELDS, startServer,
} from './test-support.mjs';

const LONG_SUMMARY_PPD = path.join(FIXTURES, 'host/long-summary.ppd');

test('the dialog in the browser plays the pane and matches pde-host --json', async (t) => {
  const server = await startServer(t);
  const browser = await launchBrowser(t);
  const { page, problems } = await openDialog(browser.context, server.url);
  const commands = []; // what the page must have sent, as command words

  await t.test('draws the window the platform holds', async () => {
    const tabs = await page.locator('[role="tab"]').allTextContents();
    assert.deepEqual(tabs, ['Paper', 'Finishing', 'Quality'], 'the Extras tab holds no row of this printer');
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
  const server = await startServer(t);
  const browser = await launchBrowser(t);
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

test('a held-back Print offers the changes under the alert, and one of them lets Print go', async (t) => {
  const server = await startServer(t, ['set', 'PageSize', 'Env10', 'set', 'MediaType', 'Transparency']);
  const browser = await launchBrowser(t);
  try {
    const { page, problems } = await openDialog(browser.context, server.url);
    await page.click('#print');
    await idle(page);
    const alert = page.locator('[role="alertdialog"]');
    await alert.waitFor({ state: 'visible' });
    const buttons = page.locator('#alert-suggestions button');
    const texts = await buttons.allTextContents();
    // Paper Type was set last: the changes that keep it come first.
    assert.deepEqual(texts, ['Change Paper Size to Letter 8½ × 11 in', 'Change Paper Size to Legal 8½ × 14 in',
      'Change Paper Type to Plain Paper']);
    // The buttons are the host's suggestions, in its order.
    const held = (await pageState(page)).steps.at(-1);
    assert.deepEqual(texts.length, held.suggestions.length);
    assert.match(await page.locator('#alert-message').textContent(), /Paper Type: Transparency/);

    // From OK, Tab goes round to the first suggestion, then the second and
    // the third; Return takes it.
    await page.keyboard.press('Tab');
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

test('the dialog fits a narrow window', async (t) => {
  const server = await startServer(t);
  const browser = await launchBrowser(t);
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
  const server = await startServer(t, ['set', 'PageSize', 'Env10', 'set', 'MediaType', 'Transparency']);
  const browser = await launchBrowser(t, { width: 760, height: 640 });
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
    const longServer = await startServer(t, [], { hostArgs: ['--ppd', LONG_SUMMARY_PPD] });
    const longBrowser = await launchBrowser(t);
    try {
      const { page: longPage } = await openDialog(longBrowser.context, longServer.url);
      await longPage.click('#summary-section > summary');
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
