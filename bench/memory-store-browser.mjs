// The store benchmark's Chromium half (the web deployment's engine): the same writes and
// read-back in headless Chromium, through IndexedDB and through SQLite behind the test bridge
// (the page's invokes go over the DevTools protocol to the real SQL service, vora-sql-bridge).
// Usage: node bench/memory-store-browser.mjs <build dir> <count> <rounds>
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';
import { bundle as buildBundle } from './memory-store-page.mjs';

const root = path.resolve(import.meta.dirname, '..');
const [buildDir = 'build', countText = '1000', roundsText = '5'] = process.argv.slice(2);
const count = Number(countText);
const rounds = Number(roundsText);

const bundle = await buildBundle();

function startBridge() {
  const directory = mkdtempSync(path.join(tmpdir(), 'vora-sql-bench-'));
  const child = spawn(path.resolve(root, buildDir, 'vora-sql-bridge'), [directory]);
  const waiting = new Map();
  let next = 1;
  createInterface({ input: child.stdout }).on('line', (line) => {
    const answer = JSON.parse(line);
    waiting.get(answer.id)?.(answer);
    waiting.delete(answer.id);
  });
  return {
    call: (cmd, args) =>
      new Promise((resolve) => {
        const id = next++;
        waiting.set(id, resolve);
        child.stdin.write(`${JSON.stringify({ id, cmd, args })}\n`);
      }),
    close: () => {
      child.stdin.end();
      rmSync(directory, { recursive: true, force: true });
    },
  };
}

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update'],
});
const origin = 'http://127.0.0.1:9';

async function run(withBridge) {
  const context = await browser.newContext();
  const bridge = withBridge ? startBridge() : null;
  if (bridge) {
    await context.exposeFunction('__voraSqlInvoke', (cmd, args) => bridge.call(cmd, args));
    await context.addInitScript(() => {
      const forward = window.__voraSqlInvoke;
      Object.defineProperty(window, '__VORA_HOST__', {
        value: Object.freeze({
          version: 1,
          invoke: (cmd, args) => forward(cmd, args ?? {}).then((a) => (a.ok ? a.value : Promise.reject(a.error))),
          listen: () => Promise.resolve(() => undefined),
          emit: () => Promise.resolve(),
        }),
      });
    });
  }
  await context.route(`${origin}/bench.html`, (route) => route.fulfill({ contentType: 'text/html', body: '<!doctype html>' }));
  const page = await context.newPage();
  await page.goto(`${origin}/bench.html`);
  await page.addScriptTag({ content: bundle });
  const result = await page.evaluate(([n, r]) => window.__memory.bench(n, r), [count, rounds]);
  await context.close();
  bridge?.close();
  return result;
}

const idb = await run(false);
const sql = await run(true);
await browser.close();

// Every round's times, for the benchmark table ("times <figure> <ms>...").
const times = (name, values) => console.log(`times ${name} ${values.map((v) => v.toFixed(3)).join(' ')}`);
times('chromium-idb-writes', idb.writeMs);
times('chromium-idb-reads', idb.readMs);
times('chromium-sql-writes', sql.writeMs);
times('chromium-sql-reads', sql.readMs);
