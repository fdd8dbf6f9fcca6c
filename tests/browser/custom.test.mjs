// The custom choice's sheet in the page: a field per value of the PPD's
// custom option, typed as its parameter says (a masked field for secrets),
// Return sets and Escape cancels, a refused value named beside its field;
// the paper size's custom size with its unit menu. No secret reaches the
// page's state.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { idle, launchChromium, openDialog, startServe, stopServer } from './serve-support.mjs';

const HOST = process.env.PANE_HOST;
const CHROMIUM = process.env.PANE_CHROMIUM || '/usr/bin/chromium';
const PPD = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../fixtures/host/custom-values.ppd');

// Chooses the item of key's menu whose keyword is Custom.
async function chooseCustom(page, key) {
  await page.click(`.popup[data-key="${key}"]`);
  const items = page.locator('.menu .menu-item');
  await items.last().waitFor();
  await items.last().click(); // the PPD lists Custom last
  await page.waitForSelector('#custom:not([hidden])');
}

async function stateOf(page) {
  return page.evaluate(async () => (await fetch('state')).json());
}

test('the custom sheet takes typed values, refuses bad ones beside the field, and cancels', async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'pde-custom-'));
  const bundle = path.join(folder, 'Custom.plugin');
  const made = spawnSync(path.join(path.dirname(HOST), 'pde-bundle'), ['--output', bundle, PPD]);
  assert.equal(made.status, 0, String(made.stderr));
  const server = await startServe(HOST, ['tab', '2'], { hostArgs: ['--bundle', bundle, '--ppd', PPD] });
  const browser = await launchChromium(CHROMIUM);
  try {
    const { page, problems } = await openDialog(browser.context, server.url);

    // A passcode: a masked field; a letter is refused beside it.
    await chooseCustom(page, 'UserCode');
    const field = page.locator('#custom-fields input').first();
    assert.equal(await field.getAttribute('type'), 'password');
    assert.equal(await page.locator('#custom-fields label').first().textContent(), 'Code');
    await field.fill('47a1');
    await field.press('Enter');
    await page.waitForSelector('.custom-error:not(:empty)');
    assert.match(await page.locator('.custom-error').first().textContent(), /1 to 8 digits/);
    assert.equal(await page.isVisible('#custom'), true, 'a refused value keeps the sheet open');
    await field.fill('4711');
    await field.press('Enter');
    await page.waitForSelector('#custom', { state: 'hidden' });
    await idle(page);
    let state = await stateOf(page);
    assert.equal(state.rows.find((r) => r.key === 'UserCode').choice, 'Custom');
    assert.ok(!JSON.stringify(state).includes('4711'), 'the state holds the passcode');

    // Several numbers; Escape leaves the row as it was.
    await chooseCustom(page, 'Density');
    const inputs = page.locator('#custom-fields input');
    assert.equal(await inputs.count(), 5);
    assert.equal(await inputs.first().getAttribute('max'), '99');
    await inputs.first().press('Escape');
    await page.waitForSelector('#custom', { state: 'hidden' });
    state = await stateOf(page);
    assert.equal(state.rows.find((r) => r.key === 'Density').choice, 'Normal');

    // The paper size in millimetres, within the PPD's range.
    await page.click('.tab[data-tab="1"]');
    await idle(page);
    await chooseCustom(page, 'PageSize');
    await page.selectOption('#custom-unit', 'mm');
    const size = page.locator('#custom-fields input');
    await size.nth(0).fill('100');
    await size.nth(1).fill('200');
    await size.nth(1).press('Enter');
    await page.waitForSelector('#custom', { state: 'hidden' });
    await idle(page);
    state = await stateOf(page);
    assert.equal(state.rows.find((r) => r.key === 'PageSize').choice, 'Custom');
    assert.deepEqual(problems, []);
  } finally {
    await browser.close();
    const stopped = await stopServer(server, 'SIGTERM');
    fs.rmSync(folder, { recursive: true, force: true });
    assert.equal(stopped.code, 0, stopped.stderr);
    assert.ok(!stopped.stdout.includes('4711') && !stopped.stderr.includes('4711'), 'the host printed the passcode');
  }
});

test('the sheet speaks the user\'s language: the PPD\'s translations and the page\'s own texts', async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'pde-custom-'));
  const bundle = path.join(folder, 'Custom.plugin');
  const made = spawnSync(path.join(path.dirname(HOST), 'pde-bundle'), ['--output', bundle, '--language', 'fr', PPD]);
  assert.equal(made.status, 0, String(made.stderr));
  const server = await startServe(HOST, ['tab', '2'], { hostArgs: ['--bundle', bundle, '--ppd', PPD, '--language', 'fr'] });
  const browser = await launchChromium(CHROMIUM);
  try {
    const { page } = await openDialog(browser.context, server.url);
    await chooseCustom(page, 'UserCode');
    assert.equal(await page.locator('#custom-fields label').first().textContent(), 'Code utilisateur');
    assert.equal(await page.locator('#custom-set').textContent(), 'Définir');
    await page.keyboard.press('Escape');
    await page.waitForSelector('#custom', { state: 'hidden' });
  } finally {
    await browser.close();
    const stopped = await stopServer(server, 'SIGTERM');
    fs.rmSync(folder, { recursive: true, force: true });
    assert.equal(stopped.code, 0, stopped.stderr);
  }
});
