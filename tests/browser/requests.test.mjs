// What pde-host serve answers without a browser: the requests it refuses,
// its stop on a signal, and the page's texts file.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { stopServer } from './serve-support.mjs';
import { assertNoLeak, HOST, rawRequest, startServer } from './test-support.mjs';

test('requests without the token, from a foreign Host or outside the assets are refused', async (t) => {
  const server = await startServer(t, ['--port', '0']);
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

test('a server started in the background still stops on SIGINT', async (t) => {
  const server = await startServer(t, [], { ignoreSigint: true });
  const stopped = await stopServer(server, 'SIGINT');
  assert.equal(stopped.code, 0, stopped.stderr);
  assert.match(stopped.stdout, /Stopped serving \(SIGINT\)/);
  assertNoLeak(stopped.stdout);
});

// The page's texts file, as the server gives it, and the keys its files use.
test('every table of the page\'s texts has the keys of English, none empty, with the same {name}s', async (t) => {
  const web = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../../Host/serve/web');
  const server = await startServer(t);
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
    const scripts = fs.readdirSync(web).filter((file) => file.endsWith('.js')).sort()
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
    assert.ok(named.size > 40 && prefixes.length === 5, `the keys read from the page: ${[...named]} ${prefixes}`);
    assert.deepEqual([...named].filter((key) => !english.includes(key)), [], 'keys without an English text');
    assert.deepEqual(english.filter((key) => !named.has(key) && !prefixes.some((p) => key.startsWith(p))), [],
      'English keys the page never names');
  } finally {
    await stopServer(server, 'SIGTERM');
  }
});
