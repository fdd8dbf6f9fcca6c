// The dialog page of vendor PPDs as a person sees it: each PPD gets a bundle
// from pde-bundle, is served by pde-host serve and opened in chromium. On
// every tab it counts the texts cut short (an element whose text overflows
// its box), the controls outside the window and the empty tabs; then it sets
// a UIConstraints pair of the PPD, presses Print and hit-tests the alert's
// corners and at points along its edges and middle (a tab bar drawn over it
// would cover its top edge between the corners). A text cut short, a control
// outside the window, an empty tab and an alert not on top fail the run
// (exit 1); every count is printed. A PPD whose page could not be served or
// drawn is looked at once more, alone, when the others are done: an error on
// both looks fails the run, one on the first look only is printed.
//
//   node vendor-pages.mjs [--build DIR] [--sample N] [--seed S] [--jobs J]
//                         [--ppd FILE]... [--ppd-list FILE] [--screenshots DIR]
//                         [--json FILE] [--chromium PROGRAM] [--language LANG]
//                         [--system VERSION]
//
// --language shows the pages in that language (the PPDs' translations; both
// pde-bundle and pde-host are given it); --system the host's system version
// (10.2.8: the compiled-PPD library's path).
// --build names the build folder whose pde-host, pde-bundle and pde-corpus
// run (default: build/ of this checkout); --ppd-list a file of PPD paths, one
// a line. Without --ppd or --ppd-list it asks `pde-corpus --vendor --sample N --seed S --list` for
// the PPDs (the same seeded sample on every run; --sample 0 is the whole set).
import { execFile, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs, promisify } from 'node:util';
import { alertOnTop, idle, launchChromium, openDialog, startServe, stopServer } from './serve-support.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const CONSTRAINT_TRIES = 8; // UIConstraints lines tried before a PPD counts as having no conflict to show

const { values: options } = parseArgs({
  options: {
    build: { type: 'string', default: path.join(ROOT, 'build') },
    sample: { type: 'string', default: '40' },
    seed: { type: 'string', default: '1' },
    jobs: { type: 'string', default: '2' },
    ppd: { type: 'string', multiple: true, default: [] },
    'ppd-list': { type: 'string' },
    screenshots: { type: 'string' },
    json: { type: 'string' },
    chromium: { type: 'string', default: process.env.PANE_CHROMIUM || '/usr/bin/chromium' },
    language: { type: 'string' },
    system: { type: 'string' },
  },
});
const programs = {
  host: path.join(options.build, 'Host/pde-host'),
  bundle: path.join(options.build, 'Host/pde-bundle'),
  corpus: path.join(options.build, 'Host/pde-corpus'),
};
const runFile = promisify(execFile);

// The PPD files to look at: those given, else the seeded vendor sample.
function choosePPDs() {
  if (options['ppd-list'])
    return fs.readFileSync(options['ppd-list'], 'utf8').split('\n').filter((line) => line !== '');
  if (options.ppd.length > 0)
    return options.ppd;
  const run = spawnSync(programs.corpus, ['--vendor', '--sample', options.sample, '--seed', options.seed, '--list'],
    { encoding: 'utf8', maxBuffer: 64 << 20 });
  if (run.status !== 0)
    throw new Error(`pde-corpus --list failed (${run.status}): ${run.stderr}`);
  return run.stdout.split('\n').filter((line) => line !== '');
}

// The PPD's UIConstraints pairs that name a choice on both sides, in file order.
function constraintPairs(ppdPath) {
  const text = fs.readFileSync(ppdPath, 'latin1');
  const pairs = [];
  for (const match of text.matchAll(/^\*UIConstraints:\s*\*(\S+)\s+([^*\s]+)\s+\*(\S+)\s+([^*\s]+)\s*$/gm))
    pairs.push([[match[1], match[2]], [match[3], match[4]]]);
  return pairs;
}

// Measures the page as drawn: per control or tab its id when its text is cut
// short, or when it lies outside the window's bounds; the rows on the
// selected tab.
function measurePage() {
  const win = document.getElementById('window');
  const box = win.getBoundingClientRect();
  const scale = box.width / (win.offsetWidth || 1);
  const state = window.__paneState;
  const [top, left, bottom, right] = state.window.bounds;
  const limit = { left: box.left - 0.5, top: box.top - 0.5,
    right: box.left + (right - left) * scale + 0.5, bottom: box.top + (bottom - top) * scale + 0.5 };
  const name = (el) => (el.classList.contains('tab') ? `tab:${el.dataset.tab}`
    : el.classList.contains('tablist') ? 'tab bar' : el.dataset.id || el.textContent);
  const cut = [];
  const outside = [];
  // A tab scrolled out of a wide tab bar is clipped by the bar, which must be inside.
  for (const el of win.querySelectorAll('.control, .tab, .tablist')) {
    if (!el.checkVisibility())
      continue;
    const text = el.classList.contains('tab') || ['stxt', 'popb', 'cbox'].includes(el.dataset.kind);
    if (text && (el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1))
      cut.push(`${name(el)} ${el.textContent}`);
    if (el.classList.contains('tab'))
      continue;
    const r = el.getBoundingClientRect();
    if (r.left < limit.left || r.top < limit.top || r.right > limit.right || r.bottom > limit.bottom)
      outside.push(`${name(el)} ${el.textContent}`);
  }
  const summaryCut = [...document.querySelectorAll('.summary dt, .summary dd, .dialog')]
    .filter((el) => el.scrollWidth > el.clientWidth + 1).map((el) => `summary ${el.textContent.slice(0, 40)}`);
  const rows = [...document.querySelectorAll('#tabpanel [data-kind="popb"], #tabpanel [data-kind="cbox"]')]
    .filter((el) => el.dataset.id.startsWith('0:') && el.checkVisibility()).length;
  return { cut: cut.concat(summaryCut), outside, rows };
}

// Plays one command through the page's origin; the step.
async function command(page, name, args) {
  return page.evaluate(async ([commandName, commandArgs]) => {
    const response = await fetch('command', { method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ command: commandName, args: commandArgs }) });
    return (await response.json()).step;
  }, [name, args]);
}

// Keeps the host's state in the page for measurePage.
async function keepState(page) {
  await page.evaluate(async () => { window.__paneState = await (await fetch('state')).json(); });
}

// Draws the page again from the host's state (after commands sent past the
// page) and keeps the state.
async function reload(page) {
  await page.reload();
  await page.waitForSelector('body[data-ready="true"]');
  await keepState(page);
}

// Sets the first pairs of the PPD's UIConstraints until a row is in
// conflict, presses Print and hit-tests the alert at its corners, the middles
// of its edges and points between: {conflict, shown, onTop, escape}.
async function checkAlert(page, ppdPath, shots) {
  const state = await page.evaluate(() => window.__paneState);
  const rows = new Map(state.rows.map((row) => [row.key, row]));
  const offers = ([key, choice]) => rows.has(key) && rows.get(key).choices.some((c) => c.key === choice && c.enabled);
  const pairs = constraintPairs(ppdPath).filter(([a, b]) => offers(a) && offers(b)).slice(0, CONSTRAINT_TRIES);
  let conflict = false;
  for (const [a, b] of pairs) {
    await command(page, 'set', a);
    await command(page, 'set', b);
    const now = await page.evaluate(async () => (await fetch('state')).json());
    if (now.rows.some((row) => row.conflict)) {
      conflict = true;
      break;
    }
  }
  if (!conflict)
    return { conflict: false };
  await reload(page);
  await page.click('#print');
  await idle(page);
  const shown = await page.locator('#alert').isVisible();
  if (!shown)
    return { conflict: true, shown: false };
  const onTop = await alertOnTop(page);
  if (shots)
    await page.screenshot({ path: `${shots}-alert.png` });
  await page.keyboard.press('Escape');
  const escape = await page.locator('#alert').isHidden();
  return { conflict: true, shown: true, onTop, escape };
}

// Looks at one PPD: its bundle, its page on every tab, its alert.
async function lookAt(context, ppdPath, work) {
  const result = { ppd: ppdPath, tabs: [], cut: 0, outside: 0, empty: 0 };
  const bundle = path.join(work, 'Bundle.plugin');
  const language = options.language ? ['--language', options.language] : [];
  // Made while the other workers' pages go on: a synchronous spawn would hold
  // every page's events (and their time limits) until the bundle is written.
  try {
    await runFile(programs.bundle, ['--output', bundle, ...language, ppdPath]);
  } catch (error) {
    result.refused = (error.stderr || error.message).trim();
    return result;
  }
  let server = null;
  let opened = null;
  try {
    server = await startServe(programs.host, [], { hostArgs: ['--bundle', bundle, '--ppd', ppdPath, ...language,
      ...(options.system ? ['--system', options.system] : [])] });
    opened = await openDialog(context, server.url);
    const { page, problems } = opened;
    await keepState(page);
    const titles = (await page.evaluate(() => window.__paneState.tabs.titles)) || [];
    const shots = options.screenshots
      ? path.join(options.screenshots, path.basename(ppdPath).replace(/\.ppd(\.gz)?$/i, '')) : null;
    const cut = new Set();
    const outside = new Set();
    for (let tab = 1; tab <= titles.length; tab++) {
      if (tab > 1) {
        await page.click(`.tab[data-tab="${tab}"]`, { force: true });
        await idle(page);
        await keepState(page);
      }
      const seen = await page.evaluate(measurePage);
      seen.cut.forEach((text) => cut.add(text));
      seen.outside.forEach((text) => outside.add(text));
      result.tabs.push({ title: titles[tab - 1], rows: seen.rows });
      if (seen.rows === 0)
        result.empty++;
      if (shots)
        await page.screenshot({ path: `${shots}-tab${tab}.png`, fullPage: true });
    }
    result.cut = cut.size;
    result.outside = outside.size;
    result.cutTexts = [...cut];
    result.outsideControls = [...outside];
    result.alert = await checkAlert(page, ppdPath, shots);
    if (problems.length > 0)
      result.pageErrors = problems;
  } catch (error) {
    opened = opened || error.opened || null;
    result.error = error.message.split('\n')[0] + await whatThePageSaid(opened, server);
  } finally {
    if (opened)
      await opened.page.close().catch(() => {});
    if (server)
      await stopServer(server, 'SIGTERM');
  }
  return result;
}

// What a page that failed showed and logged, and what its server wrote to
// stderr, as text to follow an error ('' when there is none of it).
async function whatThePageSaid(opened, server) {
  const said = [];
  if (opened) {
    // A page that stopped answering must not hold the run: 5 s, then nothing.
    const status = await Promise.race([
      opened.page.evaluate(() => document.getElementById('status')?.textContent || '').catch(() => ''),
      new Promise((resolve) => { setTimeout(() => resolve(''), 5000).unref(); }),
    ]);
    if (status)
      said.push(`page status "${status}"`);
    said.push(...opened.problems.slice(0, 3).map((problem) => `page error "${problem}"`));
  }
  const stderr = server ? server.output().stderr.trim() : '';
  if (stderr)
    said.push(`host stderr "${stderr.split('\n').slice(-2).join(' / ')}"`);
  return said.length > 0 ? ` (${said.join('; ')})` : '';
}

// One line per PPD: on a terminal the same line redrawn, else a line each.
function progress(done, total, result, look = null) {
  const name = path.basename(result.ppd);
  const alert = !result.alert ? '' : !result.alert.conflict ? ', no conflict set'
    : !result.alert.shown ? ', no alert' : result.alert.onTop ? ', alert on top' : ', ALERT NOT ON TOP';
  const what = result.refused ? `refused by pde-bundle: ${result.refused}` : result.error ? `error: ${result.error}`
    : `${result.tabs.length} tabs, ${result.empty} empty, ${result.cut} cut, ${result.outside} outside${alert}`;
  const line = `vendor-pages: [${look || `${done}/${total}`}] ${name}: ${what}`;
  if (process.stderr.isTTY)
    process.stderr.write(`\r\x1b[K${line.slice(0, process.stderr.columns - 1)}${done === total ? '\n' : ''}`);
  else
    process.stderr.write(`${line}\n`);
}

// The summary table of all results; the names of the PPDs that fail.
function summary(results) {
  const looked = results.filter((r) => !r.refused && !r.error);
  const alerts = looked.filter((r) => r.alert && r.alert.shown);
  const count = (list, field) => list.reduce((sum, r) => sum + r[field], 0);
  const withAny = (field) => looked.filter((r) => r[field] > 0).length;
  const rows = [
    ['PPDs looked at', looked.length, ''],
    ['refused by pde-bundle', results.filter((r) => r.refused).length, ''],
    ['errors (bundle served or page drawn)', results.filter((r) => r.error).length, ''],
    ['drawn on a second look only', results.filter((r) => r.firstError && !r.error).length, ''],
    ['tabs', looked.length, looked.reduce((sum, r) => sum + r.tabs.length, 0)],
    ['empty tabs', withAny('empty'), count(looked, 'empty')],
    ['texts cut short', withAny('cut'), count(looked, 'cut')],
    ['controls outside the window', withAny('outside'), count(looked, 'outside')],
    ['no UIConstraints pair set a conflict', looked.filter((r) => r.alert && !r.alert.conflict).length, ''],
    ['a conflict but no alert on Print', looked.filter((r) => r.alert && r.alert.conflict && !r.alert.shown).length, ''],
    ['alerts hit-tested', alerts.length, ''],
    ['alert not on top', alerts.filter((r) => !r.alert.onTop).length, ''],
    ['Escape left the alert open', alerts.filter((r) => !r.alert.escape).length, ''],
  ];
  let text = '| | PPDs | count |\n|---|---|---|\n';
  for (const [what, ppds, total] of rows)
    text += `| ${what} | ${ppds} | ${total} |\n`;
  // Why one PPD's page fails, or null.
  const failure = (r) => {
    if (r.error)
      return r.error;
    if (r.empty > 0)
      return `${r.empty} empty tab(s)`;
    if (r.cut > 0)
      return `${r.cut} text(s) cut short: ${r.cutTexts.slice(0, 3).join('; ')}`;
    if (r.outside > 0)
      return `${r.outside} control(s) outside the window: ${r.outsideControls.slice(0, 3).join('; ')}`;
    if (r.alert && r.alert.conflict && !r.alert.shown)
      return 'a conflict but no alert on Print';
    if (r.alert && r.alert.shown === true && !r.alert.onTop)
      return 'the alert is not on top';
    return null;
  };
  for (const r of results.filter((result) => result.firstError))
    text += `first look: ${r.ppd}: ${r.firstError}\n`;
  const failing = results.filter((r) => failure(r) !== null);
  for (const r of failing)
    text += `failed: ${r.ppd}: ${failure(r)}\n`;
  return { text, failed: failing.length > 0 };
}

async function main() {
  for (const [name, file] of Object.entries(programs))
    if (!fs.existsSync(file))
      throw new Error(`no ${name} program at ${file} (build it, or give --build DIR)`);
  if (options.screenshots)
    fs.mkdirSync(options.screenshots, { recursive: true });
  const ppds = choosePPDs();
  const jobs = Math.max(1, Number(options.jobs) || 1);
  const browser = await launchChromium(options.chromium, { width: 520, height: 760 }, false);
  // SIGINT or SIGTERM: the PPDs being looked at are finished, no more are
  // started, and the summary covers those done.
  let stopped = false;
  const stop = () => { stopped = true; };
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'pde-vendor-pages-'));
  const results = new Array(ppds.length);
  let next = 0;
  let done = 0;
  try {
    await Promise.all(Array.from({ length: jobs }, async (_, worker) => {
      while (next < ppds.length && !stopped) {
        const index = next++;
        const folder = path.join(work, String(worker));
        fs.rmSync(folder, { recursive: true, force: true });
        fs.mkdirSync(folder);
        results[index] = await lookAt(browser.context, ppds[index], folder);
        progress(++done, ppds.length, results[index]);
      }
    }));
    // A page that could not be served or drawn among many at once gets a
    // second look on its own; the first error stays in the summary, and a
    // second error fails the run as the first would have.
    for (let index = 0; index < results.length && !stopped; index++) {
      if (results[index] === undefined || !results[index].error)
        continue;
      const folder = path.join(work, 'again');
      fs.rmSync(folder, { recursive: true, force: true });
      fs.mkdirSync(folder);
      const firstError = results[index].error;
      results[index] = { ...await lookAt(browser.context, ppds[index], folder), firstError };
      progress(done, ppds.length, results[index], 'second look');
    }
  } finally {
    await browser.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
  if (options.json)
    fs.writeFileSync(options.json, `${JSON.stringify(results.filter((result) => result !== undefined), null, 1)}\n`);
  const looked = results.filter((result) => result !== undefined);
  const { text, failed } = summary(looked);
  process.stdout.write(`vendor-pages: ${looked.length} of ${ppds.length} PPDs${stopped ? ' (stopped by a signal)' : ''}\n${text}`);
  process.exitCode = stopped ? 130 : failed ? 1 : 0;
}

main().catch((error) => {
  process.stderr.write(`vendor-pages: ${error.message}\n`);
  process.exitCode = 2;
});
