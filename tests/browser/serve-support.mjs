// What the browser programs share: starting pde-host serve and stopping it,
// Debian's chromium through playwright-core, the dialog page once ready, and
// whether its alert is drawn on top; and the tests' own cupsd.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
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

// Headless chromium in a profile of its own, removed by close(). With
// ownSignals false, SIGINT and SIGTERM are left to the caller instead of
// closing the browser at once.
export async function launchChromium(executablePath, viewport = { width: 520, height: 640 }, ownSignals = true) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'pde-browser-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath,
    headless: true,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
    viewport,
    handleSIGINT: ownSignals,
    handleSIGTERM: ownSignals,
  });
  // Under the sanitizers on a machine that runs the rest of the suite at the
  // same time, a first draw can take far longer than playwright's 30 s.
  context.setDefaultTimeout(WAIT_MS);
  return {
    context,
    close: async () => {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// A new page on the dialog, once it has drawn; the page's errors gather in
// problems. When it does not draw, the error thrown carries the page and its
// problems (error.opened) for the caller to read and close.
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
