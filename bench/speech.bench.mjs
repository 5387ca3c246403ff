// The speech benchmark's browser half; see speech.bench.sh. Usage: node bench/speech.bench.mjs <stand-in url>
import path from 'node:path';
import { chromium } from 'playwright-core';
import { build } from 'vite';

const root = path.resolve(import.meta.dirname, '..');
const [standinUrl] = process.argv.slice(2);
const origin = new URL(standinUrl).origin;
const RUNS = Number(process.env.VORA_BENCH_RUNS ?? 15);
const PIECES = 50;

// The page asks its own origin (the stand-in), whatever backend the environment names.
process.env.VORA_API_BASE = '';
const built = await build({
  configFile: false,
  root,
  logLevel: 'silent',
  envDir: root,
  envPrefix: ['VITE_', 'VORA_'],
  define: { 'process.env.NODE_ENV': JSON.stringify('production') },
  build: {
    write: false,
    minify: true,
    emptyOutDir: false,
    lib: { entry: path.join(root, 'tests/browser/speech/entry.ts'), name: 'VoraSpeechBench', formats: ['iife'], fileName: 'speech' },
  },
});
const bundle = (Array.isArray(built) ? built : [built]).flatMap((o) => o.output).find((c) => c.type === 'chunk').code;

// A fast voice: short clips keep the 50-piece reply brief.
await fetch(`${standinUrl}/__control/speech`, { method: 'POST', body: '{"rate":330}' });

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--autoplay-policy=no-user-gesture-required'],
});
const context = await browser.newContext();
await context.route(`${origin}/__speech.html`, (route) => route.fulfill({ contentType: 'text/html', body: '<!doctype html>' }));
const page = await context.newPage();
await page.goto(`${origin}/__speech.html`);
await page.addScriptTag({ content: bundle });

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const fmt = (x) => x.toFixed(1);

// Warm-up of both paths (context creation, first decode).
await page.evaluate(() => window.__speech.bareFirstAudio('Hello there.'));
await page.evaluate(() => window.__speech.reply({ deltas: ['Hello there. '] }));

const ours = [];
const bare = [];
const synthesis = [];
for (let i = 0; i < RUNS; i++) {
  const run = await page.evaluate(() => window.__speech.reply({ deltas: ['Hello there. '] }));
  const fetchMs = run.synthesis[0].fetchMs;
  synthesis.push(fetchMs);
  ours.push(run.firstAudioMs - fetchMs);
  const b = await page.evaluate(() => window.__speech.bareFirstAudio('Hello there.'));
  bare.push(b.clientMs);
}
const oursMs = median(ours);
const bareMs = median(bare);
console.log(
  `first audio, client's own time (median of ${RUNS}): ${fmt(oursMs)} ms; bare fetch-decode-start (baseline): ${fmt(bareMs)} ms; ` +
    `ratio ${fmt(oursMs / Math.max(bareMs, 0.1))}x; stand-in synthesis ${fmt(median(synthesis))} ms; goal < 50 ms: ${oursMs < 50 ? 'met' : 'NOT met'}`,
);

const reply = await page.evaluate(
  (n) => window.__speech.reply({ deltas: Array.from({ length: n }, () => 'Go. '), giveUpMs: 60_000 }),
  PIECES,
);
const clips = reply.clips;
let gaps = 0;
for (let i = 1; i < clips.length; i++) gaps += clips[i].startedAt - clips[i - 1].endedAt;
const oursGap = gaps / (clips.length - 1);
const bareGap = await page.evaluate((n) => window.__speech.bareSequenceGap('Go.', n), PIECES);
console.log(
  `${PIECES}-piece reply (${clips.length} clips played in order: ${clips.every((c) => c.end === 'ended')}): gap per piece ${fmt(oursGap)} ms; ` +
    `bare sequential playback (baseline): ${fmt(bareGap)} ms; overhead per piece ${fmt(oursGap - bareGap)} ms; ratio ${fmt(oursGap / Math.max(bareGap, 0.1))}x`,
);

await fetch(`${standinUrl}/__control/speech`, { method: 'POST', body: '{}' });
await browser.close();
