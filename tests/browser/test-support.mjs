// What the browser tests share: the programs they drive, one chromium for a
// test file with a window for each test, a server and a window that are
// taken down after their test whatever its end, the page's state and menus,
// the tests' own cupsd and a slow relay in front of it.
import { after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { idle, startChromium, startCupsd as startTestCupsd, startServe } from './serve-support.mjs';

export const HOST = process.env.PANE_HOST;
export const CHROMIUM = process.env.PANE_CHROMIUM || '/usr/bin/chromium';
export const SCREENSHOT_DIR = process.env.PANE_SCREENSHOT_DIR || os.tmpdir();
assert.ok(HOST && fs.existsSync(HOST), 'PANE_HOST must name the built pde-host');
export const FIXTURES = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../fixtures');
export const EXAMPLES = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../../examples');

// pde-host serve for test t, killed after it unless the test stopped it.
export async function startServer(t, args = [], options = {}) {
  const server = await startServe(HOST, args, options);
  t.after(() => {
    if (server.child.exitCode === null && server.child.signalCode === null)
      server.child.kill('SIGKILL');
  });
  return server;
}

// The file's one chromium, started by the first test that wants a window
// and ended once the file's tests are done.
let chromiumRun = null;
after(async () => {
  if (chromiumRun)
    await (await chromiumRun).close();
});

// A window of the file's chromium for test t, closed after it (close() closes
// it sooner). A context is a fresh profile: nothing carries over between tests.
export async function launchBrowser(t, viewport) {
  chromiumRun ??= startChromium(CHROMIUM);
  const context = await (await chromiumRun).window(viewport);
  const close = () => context.close().catch(() => {});
  t.after(close);
  return { context, close };
}

// Live objects after teardown equal those at the start.
export { assertNoLeak } from './serve-support.mjs';

// One raw request, so that paths and headers go out exactly as written.
export function rawRequest(port, { method = 'GET', path: target, headers = {}, body, chunked = false }) {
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

export const popup = (page, key) => page.locator(`.popup[data-key="${key}"]`);

// Bold and italic as the browser computes them.
export async function drawnInConflict(page, key) {
  return popup(page, key).evaluate((el) => {
    const style = getComputedStyle(el);
    return Number(style.fontWeight) >= 700 && style.fontStyle === 'italic';
  });
}

// The page's own state document, read by the page's origin.
export const pageState = (page) => page.evaluate(async () => (await fetch('state')).json());

// What the open menu shows: text, greyed, caution icon.
export async function menuItems(page) {
  return page.locator('#menu [role="option"]').evaluateAll((items) => items.map((li) => ({
    text: li.querySelector('span:not(.icon):not(.visually-hidden)').textContent,
    greyed: li.getAttribute('aria-disabled') === 'true' && getComputedStyle(li).color !== getComputedStyle(li.parentElement).color,
    caution: li.querySelector('img.caution') !== null,
  })));
}

// Picks an item of a row's menu by clicking.
export async function clickChoice(page, key, text) {
  await popup(page, key).click();
  await idle(page);
  await page.locator('#menu [role="option"]', { hasText: text }).click();
  await idle(page);
}

// The fields of pde-host --json that the page's state must repeat.
export const SHARED_FIELDS = ['bundle', 'ppd', 'model', 'path', 'paper', 'prologue', 'initialize', 'tabs', 'rows', 'logo',
  'summary', 'summaryStatus', 'ticket', 'beeps', 'alerts', 'printed', 'cancelled', 'steps'];

// The tests' own cupsd (serve-support's startCupsd) for test t, stopped
// after it unless the test stopped it.
export async function startCupsd(t, queues) {
  const cupsd = await startTestCupsd(queues);
  t.after(() => cupsd.stop());
  return cupsd;
}

// A stand-in for a slow CUPS server on 127.0.0.1, in front of upstream
// ("127.0.0.1:PORT"): every connection is passed on, except that between
// hold() and release() what each new connection sends is held back until
// release(). Its address is server; close() ends it and every connection.
export function startSlowRelay(upstream) {
  const [upHost, upPort] = upstream.split(':');
  let held = null; // the connections waiting for release(), while holding
  const sockets = new Set();
  const relay = net.createServer((client) => {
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
    const pass = () => { client.pipe(upstreamSocket); client.resume(); };
    if (held)
      held.push(pass);
    else
      pass();
  });
  return new Promise((resolve) => relay.listen(0, '127.0.0.1', () => resolve({
    server: `127.0.0.1:${relay.address().port}`,
    hold: () => { held ??= []; },
    release: () => {
      const waiting = held || [];
      held = null;
      waiting.forEach((pass) => pass());
    },
    close: () => new Promise((done) => {
      for (const socket of sockets)
        socket.destroy();
      relay.close(done);
    }),
  })));
}
