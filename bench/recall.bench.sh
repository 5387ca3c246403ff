#!/usr/bin/env bash
# Recall by meaning in headless Chromium and in WebKitGTK: ranking 500 stored 384-wide
# embeddings (as the store gives them back, lists of numbers) for one query, against the
# fastest plain dot-product loop over the same vectors in the same page (Float32Array,
# Float64Array or the lists themselves: the floor; goal: within 2x of it). Also prints
# the whole recallSimilar path over a store of 500 encrypted embeddings in IndexedDB, and how
# much of it is reading the records back.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
work="$BUILD_DIR/recall-bench"
mkdir -p "$work"

cat >"$work/entry.ts" <<'EOF'
import { deriveAtRestKey } from '@web/memory/crypto';
import { latestSealedEmbeddings, saveEmbedding } from '@web/memory/embeddings/store';
import { rankSimilar, recallSimilar } from '@web/memory/recall';

const DIM = 384;
const STORED = 500;

function seeded(seed: number) {
  return () => ((seed = (seed * 16807) % 2147483647) / 2147483647) * 2 - 1;
}

function unitVectors(count: number, random: () => number): number[][] {
  return Array.from({ length: count }, () => {
    const v = Array.from({ length: DIM }, random);
    const n = Math.hypot(...v);
    return v.map((x) => x / n);
  });
}

function bestDot(q: Float32Array, flat: Float32Array): number {
  let best = -Infinity;
  for (let base = 0; base < flat.length; base += DIM) {
    let dot = 0;
    for (let i = 0; i < DIM; i++) dot += (q[i] as number) * (flat[base + i] as number);
    if (dot > best) best = dot;
  }
  return best;
}

// Milliseconds per call of each body in 15 rounds of 200 calls (sorted), the bodies' rounds
// taken in turn so that a busy machine slows them alike.
function timePerCall(bodies: Array<() => unknown>): number[][] {
  const rounds = bodies.map(() => [] as number[]);
  for (let round = 0; round < 15; round++) {
    bodies.forEach((body, b) => {
      const start = performance.now();
      for (let c = 0; c < 200; c++) body();
      rounds[b]?.push((performance.now() - start) / 200);
    });
  }
  return rounds.map((r) => r.sort((x, y) => x - y));
}

async function run(withStore = true) {
  const random = seeded(42);
  const vectors = unitVectors(STORED, random);
  const query = unitVectors(1, random)[0] as number[];
  const candidates = vectors.map((vector, i) => ({ text: `memory ${i}`, vector }));

  // The floor: one contiguous Float32Array, the dot product only, keeping the best score.
  const flat = new Float32Array(STORED * DIM);
  vectors.forEach((v, i) => flat.set(v, i * DIM));
  const q32 = Float32Array.from(query);
  let sink = 0;
  const floor = () => {
    sink += bestDot(q32, flat);
  };
  const rank = () => {
    sink += rankSimilar(query, candidates, 3).length;
  };
  for (let i = 0; i < 200; i++) {
    floor();
    rank();
  }
  // The same loop over 64-bit floats and over the lists themselves: the floor is the fastest.
  const flat64 = Float64Array.from(flat);
  const q64 = Float64Array.from(query);
  const floor64 = () => {
    sink += bestDot(q64 as unknown as Float32Array, flat64 as unknown as Float32Array);
  };
  const floorLists = () => {
    let best = -Infinity;
    for (const v of vectors) {
      let dot = 0;
      for (let i = 0; i < DIM; i++) dot += (query[i] as number) * (v[i] as number);
      if (dot > best) best = dot;
    }
    sink += best;
  };
  for (let i = 0; i < 200; i++) {
    floor64();
    floorLists();
  }
  const [f32, f64, fl, rank3] = timePerCall([floor, floor64, floorLists, rank]) as number[][];
  const medians = [f32, f64, fl].map((r) => (r as number[])[7] as number);
  // The floor is the fastest of the three layouts.
  const floorRounds = [f32, f64, fl][medians.indexOf(Math.min(...medians))] as number[];
  const floorMs = floorRounds[7] as number;
  const rankMs = (rank3 as number[])[7] as number;
  const spread = { floor: [floorRounds[0], floorMs, floorRounds[14]], rank: [(rank3 as number[])[0], rankMs, (rank3 as number[])[14]] };
  if (!withStore) return { floorMs, rankMs, floors: medians, spread, recallMs: NaN, readMs: NaN, sink };

  // The whole path: 500 stored (encrypted) embeddings in IndexedDB, the 200 newest read back,
  // decrypted and ranked.
  await deriveAtRestKey('bench.eyJzdWIiOiJiZW5jaCJ9.sig');
  for (const [i, v] of vectors.entries()) await saveEmbedding(`e${i}`, `memory ${i}`, v);
  await recallSimilar(query, 3);
  const started = performance.now();
  for (let i = 0; i < 20; i++) await recallSimilar(query, 3);
  const recallMs = (performance.now() - started) / 20;
  const t1 = performance.now();
  for (let i = 0; i < 20; i++) await latestSealedEmbeddings(200);
  const readMs = (performance.now() - t1) / 20;
  return { floorMs, rankMs, floors: medians, spread, recallMs, readMs, sink };
}

(window as unknown as { runRecallBench: typeof run }).runRecallBench = run;
EOF

cat >"$work/drive.mjs" <<'EOF'
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { build } from 'vite';
import { chromium } from 'playwright-core';

const root = process.cwd();
const result = await build({
  configFile: false, root, logLevel: 'silent', envDir: root, envPrefix: ['VITE_', 'VORA_'],
  define: { 'process.env.NODE_ENV': JSON.stringify('production') },
  resolve: { alias: { '@web': path.join(root, 'web') } },
  build: { write: false, emptyOutDir: false, lib: { entry: path.resolve(process.argv[2]), name: 'RecallBench', formats: ['iife'], fileName: 'bench' } },
});
const code = (Array.isArray(result) ? result : [result])[0].output.find((o) => o.type === 'chunk').code;
const server = http.createServer((_, res) => res.writeHead(200, { 'content-type': 'text/html' }).end('<!doctype html><title>bench</title>'));
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium', headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking'],
});
try {
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.addScriptTag({ content: code });
  const r = await page.evaluate(() => window.runRecallBench());
  const us = (x) => (x * 1000).toFixed(1);
  const rows = (engine, r) => {
    const ratio = r.rankMs / r.floorMs;
    console.log(`${engine}: floors (Float32Array, Float64Array, the lists) ${r.floors.map(us).join(', ')} us`);
    console.log(`row\trecall ${engine}: floor dot-product loop, 500 x 384 (us)\tbaseline\t${r.spread.floor.map(us).join('\t')}\t1.00\t-`);
    console.log(`row\trecall ${engine}: rankSimilar, 500 x 384, top 3 (us)\t<= 2x\t${r.spread.rank.map(us).join('\t')}\t${ratio.toFixed(2)}\t${ratio <= 2 ? 'met' : 'NOT met'}`);
  };
  rows('chromium', r);
  console.log(`recallSimilar from IndexedDB, 500 stored (encrypted), whole call: ${r.recallMs.toFixed(2)} ms`);
  console.log(`  of which reading the 200 newest records: ${r.readMs.toFixed(2)} ms`);
  // The same ranking in WebKitGTK (the bare WebKitGTK program's page runner), without the store.
  const bare = process.argv[3];
  if (bare) {
    const dir = path.join(path.dirname(path.resolve(process.argv[2])), 'webkitgtk');
    mkdirSync(dir, { recursive: true });
    writeFileSync(path.join(dir, 'bench.js'), code);
    writeFileSync(path.join(dir, 'index.html'), `<!doctype html><script src="bench.js"></script><script>
const post = (n, t) => window.webkit.messageHandlers[n].postMessage(t);
window.runRecallBench(false).then((r) => { post('result', 'recall ' + JSON.stringify(r)); post('done', 0); },
  (e) => { post('result', 'error ' + e); post('done', 1); });
</script>`);
    const out = execFileSync(bare, ['--serve', dir, 'index.html'], { encoding: 'utf8', timeout: 300000, stdio: ['ignore', 'pipe', 'ignore'] });
    const line = out.split('\n').find((l) => l.startsWith('recall ') || l.startsWith('error '));
    if (!line || line.startsWith('error')) throw new Error(`WebKitGTK run failed: ${line ?? out}`);
    rows('webkitgtk', JSON.parse(line.slice('recall '.length)));
  }
} finally {
  await browser.close();
  server.close();
}
EOF

tests/harness/with-display.sh -- node "$work/drive.mjs" "$work/entry.ts" "$PWD/$BUILD_DIR/tools/vora-bare-webview"
