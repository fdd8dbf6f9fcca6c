// What the browser programs share: starting pde-host serve and stopping it,
// Debian's chromium through playwright-core, the dialog page once ready, and
// whether its alert is drawn on top; and the tests' own cupsd.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';

// Starts `host [hostArgs…] serve [args…]`; resolves once it has printed its
// URL, rejects when it ends before. With ignoreSigint the host starts with
// SIGINT ignored, as a shell starts a background job.
export function startServe(host, args = [], { ignoreSigint = false, hostArgs = [] } = {}) {
  const words = [...hostArgs, 'serve', ...args];
  const child = ignoreSigint
    ? spawn('/bin/sh', ['-c', 'trap "" INT; exec "$0" "$@"', host, ...words], { stdio: ['ignore', 'pipe', 'pipe'] })
    : spawn(host, words, { stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  return new Promise((resolve, reject) => {
    child.stdout.on('data', (chunk) => {
      stdout += chunk;
      const match = /Serving the print dialog at (http:\/\/127\.0\.0\.1:(\d+)\/([0-9a-f]+)\/)/.exec(stdout);
      if (match)
        resolve({
          child, url: match[1], port: Number(match[2]), token: match[3],
          output: () => ({ stdout, stderr }), exited,
        });
    });
    // 'close' comes once its output is read to the end: the error holds all of stderr.
    child.on('close', (code) => reject(new Error(`pde-host serve ended (${code}) before serving: ${stderr}`)));
  });
}

// Stops the server with a signal; its exit status and what it printed.
export async function stopServer(server, signal) {
  server.child.kill(signal);
  const { code } = await server.exited;
  return { code, ...server.output() };
}

// How long a wait for the page may last before the test fails.
export const WAIT_MS = Number(process.env.PANE_BROWSER_WAIT_MS || 120000);

// Headless chromium: one browser, and a window of its own (a browser
// context) for each caller of window(). With ownSignals false, SIGINT and
// SIGTERM are left to the caller instead of closing the browser at once.
// Should chromium end while it is still wanted, what it last printed goes to
// stderr and every page's wait fails at once instead of at its time limit.
export async function startChromium(executablePath, ownSignals = true) {
  const said = [];
  const browser = await chromium.launch({
    executablePath,
    headless: true,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
    handleSIGINT: ownSignals,
    handleSIGTERM: ownSignals,
    logger: {
      isEnabled: (name) => name === 'browser',
      log: (name, severity, message) => { said.push(String(message)); said.splice(0, said.length - 40); },
    },
  });
  let closing = false;
  browser.on('disconnected', () => {
    if (!closing)
      process.stderr.write(`chromium ended while in use; its last lines:\n${said.join('\n')}\n`);
  });
  return {
    browser,
    // A window of the given size; under the sanitizers on a machine that runs
    // the rest of the suite at the same time, a first draw can take far longer
    // than playwright's 30 s.
    window: async (viewport = { width: 520, height: 640 }) => {
      const context = await browser.newContext({ viewport });
      context.setDefaultTimeout(WAIT_MS);
      return context;
    },
    close: async () => {
      closing = true;
      await browser.close();
    },
  };
}

// A browser with one window, as a caller that needs no more than one sees
// it: its context, and close(), which ends the browser.
export async function launchChromium(executablePath, viewport = { width: 520, height: 640 }, ownSignals = true) {
  const chromiumRun = await startChromium(executablePath, ownSignals);
  try {
    return { context: await chromiumRun.window(viewport), close: chromiumRun.close };
  } catch (error) {
    await chromiumRun.close();
    throw error;
  }
}

// A new page on the dialog, once it has drawn; the page's errors gather in
// problems. When it does not draw, the error thrown carries the page and its
// problems (error.opened) for the caller to read and close, and its message's
// lines after the first say what the page showed and logged.
export async function openDialog(context, url) {
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  page.on('console', (message) => { if (message.type() === 'error') problems.push(message.text()); });
  try {
    await page.goto(url);
    await page.waitForSelector('body[data-ready="true"]');
  } catch (error) {
    error.opened = { page, problems };
    // A page that stopped answering must not hold the caller: 5 s, then nothing.
    const status = await Promise.race([
      page.evaluate(() => document.getElementById('status')?.textContent || '').catch(() => ''),
      new Promise((resolve) => { setTimeout(() => resolve(''), 5000).unref(); }),
    ]);
    error.message += `\nthe page showed status "${status}" and logged ${JSON.stringify(problems.slice(0, 5))}`;
    throw error;
  }
  return { page, problems };
}

// Waits until no command of the page is in flight.
export const idle = (page) => page.waitForSelector('body:not([data-busy])', { state: 'attached' });

// Whether the shown alert is drawn above everything in the page: hit-tested
// at its corners, the middles of its edges and points between (a tab bar
// drawn over it covers its top edge between the corners).
export function alertOnTop(page) {
  return page.evaluate(() => {
    const alert = document.querySelector('#alert .alert');
    const r = alert.getBoundingClientRect();
    const points = [];
    for (const fx of [0, 0.25, 0.5, 0.75, 1])
      for (const fy of [0, 0.5, 1])
        points.push([r.left + 3 + fx * (r.width - 6), r.top + 3 + fy * (r.height - 6)]);
    // The page behind is inert, which hit-testing passes through: what is
    // drawn on top is read with it briefly hit-testable again.
    const inert = [...document.querySelectorAll('[inert]')];
    inert.forEach((el) => { el.inert = false; });
    const onTop = points.every(([x, y]) => alert.contains(document.elementFromPoint(x, y)));
    inert.forEach((el) => { el.inert = true; });
    return onTop;
  });
}

// A bundle for ppd made by the pde-bundle beside host into a fresh folder;
// its path, and remove() to take the folder away.
export function makeBundle(host, ppd) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'pde-made-'));
  const bundle = path.join(folder, `${path.basename(ppd)}.plugin`);
  const run = spawnSync(path.join(path.dirname(host), 'pde-bundle'), ['-o', bundle, ppd], { encoding: 'utf8' });
  if (run.status !== 0)
    throw new Error(`pde-bundle ${ppd} failed (${run.status}): ${run.stderr}`);
  return { bundle, remove: () => fs.rmSync(folder, { recursive: true, force: true }) };
}

// The tests' own cupsd (test-cupsd) with the queues given as NAME=PPD:
// its address, send(line) to change a queue or its jobs ("stop NAME",
// "hold", "release"; resolves with the answer), and stop().
export function startCupsd(queues) {
  const child = spawn(process.env.PANE_TEST_CUPSD, queues, { stdio: ['pipe', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  let answered = null;
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  return new Promise((resolve, reject) => {
    child.stdout.on('data', (chunk) => {
      stdout += chunk;
      const match = /^SERVER (\S+)\n/.exec(stdout);
      if (match && answered === null) {
        answered = stdout.length;
        resolve({
          server: match[1],
          send: (line) => new Promise((done) => {
            const from = stdout.length;
            const wait = setInterval(() => {
              if (stdout.indexOf('\n', from) >= 0) {
                clearInterval(wait);
                done(stdout.slice(from).trim());
              }
            }, 20);
            child.stdin.write(`${line}\n`);
          }),
          stop: async () => { child.stdin.end(); await exited; },
        });
      }
    });
    exited.then((code) => reject(new Error(`test-cupsd ended (${code}): ${stderr}`)));
  });
}

// Live objects after teardown equal those at the start, in what serve printed as it stopped.
export function assertNoLeak(stdout) {
  const match = /Live objects after teardown: (\d+) \(at start (\d+)\); open compiled PPDs: (\d+)/.exec(stdout);
  assert.ok(match, `no leak line in: ${stdout}`);
  assert.equal(match[1], match[2], 'live platform objects after teardown');
  assert.equal(match[3], '0', 'open compiled PPDs');
}
