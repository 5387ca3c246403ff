// The conversation upload benchmark's pages (tests/browser/memory-sync/upload-bench.ts):
//   node bench/sync-upload.mjs page <output dir>   writes the desktop program's page (served at
//       /__test__/files/ through VORA_TEST_FILES), which reports "upload <json>" (or
//       "upload-error <reason>") through the probe service;
//   node bench/sync-upload.mjs chromium            runs it in headless Chromium on IndexedDB
//       and prints "upload <json>".
// SIZES (1000,10000), ROUNDS (3) and RUNS (7) from the environment: every size is seeded in turn,
// ROUNDS times over, and timed RUNS times with nothing pending and with 50 pending, alternated.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { bundle } from './memory-store-page.mjs';

const [mode, out] = process.argv.slice(2);
const sizes = (process.env.SIZES ?? '1000,10000').split(',').map(Number);
const rounds = Number(process.env.ROUNDS ?? 3);
const runs = Number(process.env.RUNS ?? 7);
const code = await bundle('tests/browser/memory-sync/entry.ts', 'VoraSyncBench');
const call = `window.__sync.uploadBench(${JSON.stringify(sizes)}, ${rounds}, ${runs})`;

if (mode === 'page') {
  const dir = path.resolve(out);
  mkdirSync(dir, { recursive: true });
  const runner = `
(async () => {
  const report = (line) => window.__VORA_HOST__.invoke("plugin:vora-test|report", { line: String(line) });
  try { await report("upload " + JSON.stringify(await ${call})); }
  catch (e) { await report("upload-error " + e); }
})();
`;
  writeFileSync(path.join(dir, 'sync.js'), `${code}\n${runner}`);
  writeFileSync(
    path.join(dir, 'sync.html'),
    '<!doctype html><html><head><meta charset="utf-8"><title>sync bench</title></head><body><script src="/__test__/files/sync.js"></script></body></html>\n',
  );
} else if (mode === 'chromium') {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update'],
  });
  try {
    const context = await browser.newContext();
    const origin = 'http://127.0.0.1:9';
    await context.route(`${origin}/bench.html`, (route) => route.fulfill({ contentType: 'text/html', body: '<!doctype html>' }));
    const page = await context.newPage();
    await page.goto(`${origin}/bench.html`);
    await page.addScriptTag({ content: code });
    console.log(`upload ${JSON.stringify(await page.evaluate(call))}`);
  } finally {
    await browser.close();
  }
} else {
  console.error('usage: node bench/sync-upload.mjs page <dir> | chromium');
  process.exit(2);
}
