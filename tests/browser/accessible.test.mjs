// The page's accessibility, checked by axe-core inside the page in every
// state a person reaches: the dialog on each tab, an open menu (a long one
// scrolls), the alert of a held-back Print, the Installable Options sheet;
// over the example printers and vendor PPDs that Debian's driver programs
// hand out, each served through a bundle that pde-bundle makes for it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { idle, launchChromium, makeBundle, openDialog, startServe, stopServer } from './serve-support.mjs';

const HOST = process.env.PANE_HOST;
const CHROMIUM = process.env.PANE_CHROMIUM || '/usr/bin/chromium';
assert.ok(HOST && fs.existsSync(HOST), 'PANE_HOST must name the built pde-host');
const HERE = path.dirname(new URL(import.meta.url).pathname);
const EXAMPLES = process.env.PANE_EXAMPLES || path.resolve(HERE, '../../examples');
const AXE = createRequire(import.meta.url).resolve('axe-core/axe.min.js');
const TWO_TABS_PPD = path.resolve(HERE, '../fixtures/host/conflict-two-tabs.ppd');

// Vendor PPDs of several makers and languages, as the driver programs name them.
const VENDOR_PPDS = [
  ['openprinting-ppds', 'openprinting-ppds:0/ppd/openprinting/Sharp/sh705sj.ppd'],
  ['openprinting-ppds', 'openprinting-ppds:0/ppd/openprinting/Brother/BR3070_2_GPL.ppd'],
  ['openprinting-ppds', 'openprinting-ppds:0/ppd/openprinting/Canon/cnadv4045x1g.ppd'],
  ['openprinting-ppds', 'openprinting-ppds:0/ppd/openprinting/Epson/epalc200.ppd'],
  ['openprinting-ppds', 'openprinting-ppds:0/ppd/openprinting/Kyocera/de/Kyocera_CS-C3232E_de.ppd'],
  ['openprinting-ppds', 'openprinting-ppds:1/ppd/openprinting/Lexmark/Lexmark_B2300_Series.ppd'],
  ['openprinting-ppds', 'openprinting-ppds:0/ppd/openprinting/Ricoh/PS/Ricoh-Aficio_1045_PS.ppd'],
  ['openprinting-ppds', 'openprinting-ppds:0/ppd/openprinting/Oki/OK6100_a.ppd'],
  ['postscript-hp', 'postscript-hp:0/ppd/hplip/HP/hp-color_laserjet_m552-ps.ppd'],
  ['postscript-hp', 'postscript-hp:0/ppd/hplip/HP/hp-laserjet_9065mfp-ps.ppd'],
];

// The axe-core violations of the page as it stands: "rule: target" each.
// axe runs inside the page; its source goes in by evaluation, as the page's
// content security policy (scripts from its own origin only) refuses an
// added script tag, and the policy is part of what is checked.
async function violations(page) {
  if (!(await page.evaluate(() => typeof window.axe === 'object')))
    await page.evaluate(fs.readFileSync(AXE, 'utf8'));
  const found = await page.evaluate(async () => (await window.axe.run(document)).violations
    .flatMap((v) => v.nodes.map((node) => `${v.id}: ${node.target.join(' ')} (${node.failureSummary.split('\n')[1] || ''})`)));
  return found;
}

// The least contrast of white text over each colour of the selected tab's
// and the Print button's gradients, which axe-core leaves unchecked.
function gradientContrasts(page) {
  return page.evaluate(() => {
    const luminance = ([r, g, b]) => {
      const [lr, lg, lb] = [r, g, b].map((c) => {
        const s = c / 255;
        return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * lr + 0.7152 * lg + 0.0722 * lb;
    };
    const contrast = (a, b) => (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
    const least = (el) => {
      const look = getComputedStyle(el);
      const text = luminance(look.color.match(/\d+/g).map(Number));
      const stops = [...look.backgroundImage.matchAll(/rgba?\(([^)]*)\)/g)].map((m) => m[1].split(',').map(Number));
      return Math.min(...stops.map((stop) => contrast(text, luminance(stop))));
    };
    return { tab: least(document.querySelector('.tab[aria-selected="true"]')), print: least(document.getElementById('print')) };
  });
}

// Checks the page in every state: each tab, a menu of each tab opened (the
// longest of the first tab's), the Installable Options sheet, and the
// alert when Print is held back. The states checked, by name.
async function checkEveryState(page, label) {
  const checked = [];
  const expectClean = async (state) => {
    assert.deepEqual(await violations(page), [], `${label}: ${state}`);
    checked.push(state);
  };
  await expectClean('dialog');
  const gradients = await gradientContrasts(page);
  assert.ok(gradients.tab >= 4.5 && gradients.print >= 4.5, `${label}: white on blue ${JSON.stringify(gradients)}`);
  const tabs = await page.locator('[role="tab"]').count();
  for (let n = 0; n < tabs; n++) {
    await page.locator('[role="tab"]').nth(n).click();
    await idle(page);
    await expectClean(`tab ${n + 1}`);
    const popups = page.locator('.popup:not([disabled])');
    if (await popups.count() === 0)
      continue;
    // The popup with the most choices: its menu scrolls where it is long.
    const longest = await popups.evaluateAll((els) => {
      const rows = new Map(state.rows.map((row) => [row.key, row.choices.length]));
      let best = 0;
      els.forEach((el, i) => { if ((rows.get(el.dataset.key) || 0) > (rows.get(els[best].dataset.key) || 0)) best = i; });
      return best;
    });
    await popups.nth(longest).click();
    await idle(page);
    await page.locator('#menu').waitFor();
    await expectClean(`tab ${n + 1}, open menu`);
    await page.keyboard.press('Escape');
  }
  if (await page.locator('#setup-open').isVisible()) {
    await page.click('#setup-open');
    await page.locator('#setup').waitFor({ state: 'visible' });
    await expectClean('Installable Options sheet');
    await page.click('#setup-done');
  }
  if (await page.locator('.popup.conflict, .conflict .popup, .control.conflict').count() > 0) {
    await page.click('#print');
    await idle(page);
    await page.locator('#alert').waitFor({ state: 'visible' });
    await expectClean('alert');
    await page.click('#alert-ok');
  }
  return checked;
}

// Serves ppd (through bundle, or the shipped one) with commands first and
// checks its page in every state.
async function checkPrinter(browser, label, { ppd, bundle, commands = [], language = 'en' }) {
  const hostArgs = ['--ppd', ppd, '--language', language, ...(bundle ? ['--bundle', bundle] : [])];
  const server = await startServe(HOST, commands, { hostArgs });
  try {
    const { page, problems } = await openDialog(browser.context, server.url);
    const checked = await checkEveryState(page, label);
    assert.deepEqual(problems, [], `${label}: no script errors`);
    await page.close();
    return checked;
  } finally {
    const stopped = await stopServer(server, 'SIGTERM');
    assert.equal(stopped.code, 0, stopped.stderr);
  }
}

// The example printers, with a conflict so that the alert is checked too.
const EXAMPLE_CASES = [
  { name: 'VelqoLP7200.ppd', commands: ['set', 'PageSize', 'Env10', 'set', 'MediaType', 'Transparency'] },
  { name: 'VelqoLP9600.ppd', language: 'ja' },
  { name: 'VelqoLP3100J.ppd', language: 'fr' },
];

test('the example printers\' pages have no axe-core violation in any state', async (t) => {
  const browser = await launchChromium(CHROMIUM);
  try {
    for (const c of EXAMPLE_CASES)
      await t.test(`${c.name} (${c.language || 'en'})`, async () => {
        const checked = await checkPrinter(browser, c.name, { ppd: path.join(EXAMPLES, c.name), ...c });
        assert.ok(checked.includes('tab 1, open menu'), checked.join(', '));
      });
    await t.test('a conflict across tabs: the marked tabs, the conflict line and the alert', async () => {
      const { bundle, remove } = makeBundle(HOST, TWO_TABS_PPD);
      try {
        const checked = await checkPrinter(browser, 'two tabs', { ppd: TWO_TABS_PPD, bundle,
          commands: ['set', 'PageSize', 'Executive', 'set', 'Duplex', 'DuplexTumble'] });
        assert.ok(checked.includes('alert'), checked.join(', '));
      } finally {
        remove();
      }
    });
  } finally {
    await browser.close();
  }
});

// The vendor PPD uri as its driver program hands it out, into folder.
function vendorPPD(driver, uri, folder) {
  const program = `/usr/lib/cups/driver/${driver}`;
  const run = spawnSync(program, ['cat', uri], { maxBuffer: 64 * 1024 * 1024 });
  assert.equal(run.status, 0, `${program} cat ${uri}: ${run.stderr}`);
  const file = path.join(folder, path.basename(uri));
  fs.writeFileSync(file, run.stdout);
  return file;
}

const driversThere = VENDOR_PPDS.every(([driver]) => fs.existsSync(`/usr/lib/cups/driver/${driver}`));

test('vendor PPDs\' pages have no axe-core violation in any state', { skip: !driversThere && 'the vendor driver programs are not installed (tools/setup.sh installs them)' }, async (t) => {
  const browser = await launchChromium(CHROMIUM);
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'pde-axe-vendor-'));
  try {
    for (const [driver, uri] of VENDOR_PPDS)
      await t.test(path.basename(uri), async () => {
        const ppd = vendorPPD(driver, uri, folder);
        const { bundle, remove } = makeBundle(HOST, ppd);
        try {
          await checkPrinter(browser, path.basename(uri), { ppd, bundle });
        } finally {
          remove();
        }
      });
  } finally {
    await browser.close();
    fs.rmSync(folder, { recursive: true, force: true });
  }
});
