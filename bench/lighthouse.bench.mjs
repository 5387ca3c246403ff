// Lighthouse (the development dependency, 12.2.3) against a served site:
//   node bench/lighthouse.bench.mjs SITE_URL
// For every page and both presets (desktop, and the default mobile one), RUNS (3) runs, each in
// a fresh Debian Chromium with WebGL through SwiftShader (the body on the home page draws as it
// does for a visitor). Prints each run, then the table's rows: the performance score, LCP and
// total blocking time, min / median / max. The score and the home page's mobile blocking time
// have goals; a missed goal names the metrics of the median run that cost the most points.
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);
const site = process.argv[2].replace(/\/$/, '');
const RUNS = Number(process.env.RUNS ?? 3);
const PAGES = (process.env.LIGHTHOUSE_PAGES ?? '/,/faq,/download,/legal/terms').split(',');
const PRESETS = ['desktop', 'mobile'];
const lighthouse = path.resolve(import.meta.dirname, '../node_modules/.bin/lighthouse');
const chromeFlags = [
  '--headless=new',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--use-gl=angle',
  '--use-angle=swiftshader',
  '--enable-unsafe-swiftshader',
].join(' ');

/** The goal of a page's score and blocking time under a preset, or null where there is none. */
function goals(page, preset) {
  if (preset === 'desktop') return { score: 90, tbt: null };
  if (page === '/') return { score: null, tbt: 600 };
  return { score: 90, tbt: null };
}

/** Lighthouse's own weights of the performance metrics. */
const METRICS = [
  ['first-contentful-paint', 'FCP'],
  ['speed-index', 'SI'],
  ['largest-contentful-paint', 'LCP'],
  ['total-blocking-time', 'TBT'],
  ['cumulative-layout-shift', 'CLS'],
];

async function audit(page, preset, dir) {
  // The machine's load when the run began: on a shared machine it moves every figure.
  const load = loadavg()[0];
  const out = path.join(dir, 'report.json');
  const args = [
    `${site}${page}`,
    '--quiet',
    '--output=json',
    `--output-path=${out}`,
    '--only-categories=performance',
    `--chrome-flags=${chromeFlags}`,
    '--max-wait-for-load=90000',
  ];
  if (preset === 'desktop') args.push('--preset=desktop');
  await run(lighthouse, args, {
    env: { ...process.env, CHROME_PATH: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium' },
    maxBuffer: 64 << 20,
  });
  const report = JSON.parse(readFileSync(out, 'utf8'));
  if (report.runtimeError) throw new Error(`${page} ${preset}: ${report.runtimeError.message}`);
  const weights = Object.fromEntries(report.categories.performance.auditRefs.map((r) => [r.id, r.weight]));
  const metrics = METRICS.map(([id, name]) => {
    const a = report.audits[id];
    // Points of the score (of 100) this metric lost.
    return { name, value: a.displayValue, lost: (1 - (a.score ?? 0)) * weights[id] };
  });
  const scripts = (report.audits['bootup-time']?.details?.items ?? [])
    .filter((i) => /^https?:/.test(i.url))
    .slice(0, 1)
    .map((i) => `${new URL(i.url).pathname} ${Math.round(i.scripting)} ms scripting`);
  return {
    score: Math.round(report.categories.performance.score * 100),
    lcp: report.audits['largest-contentful-paint'].numericValue,
    tbt: report.audits['total-blocking-time'].numericValue,
    metrics,
    scripts,
    bytes: report.audits['total-byte-weight'].numericValue,
    load,
  };
}

const results = new Map();
const dir = mkdtempSync(path.join(tmpdir(), 'lighthouse-'));
try {
  // Runs interleaved: a change in the machine's load spreads over every page alike.
  for (let i = 0; i < RUNS; i++) {
    for (const preset of PRESETS) {
      for (const page of PAGES) {
        const r = await audit(page, preset, dir);
        const key = `${preset} ${page}`;
        results.set(key, [...(results.get(key) ?? []), r]);
        console.log(
          `run ${i + 1} ${key} (load ${r.load.toFixed(1)}): score ${r.score}, LCP ${Math.round(r.lcp)} ms, TBT ${Math.round(r.tbt)} ms, ` +
            `${Math.round(r.bytes / 1024)} KiB; ${r.metrics.map((m) => `${m.name} ${m.value}`).join(', ')}; ${r.scripts.join('')}`,
        );
      }
    }
  }
} finally {
  rmSync(dir, { recursive: true, force: true });
}

const spread = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return [s[0], s[s.length >> 1], s[s.length - 1]];
};
/**
 * Why the median run missed: the metrics that cost it the most points (-points), the busiest
 * script and the machine's load average when the run began.
 */
function why(runs, field) {
  const median = [...runs].sort((a, b) => a[field] - b[field])[runs.length >> 1];
  const costly = [...median.metrics].sort((a, b) => b.lost - a.lost).filter((m) => m.lost >= 1).slice(0, 3);
  return [...costly.map((m) => `${m.name} ${m.value} -${Math.round(m.lost)}`), ...median.scripts, `load ${median.load.toFixed(0)}`].join('; ');
}
for (const preset of PRESETS) {
  for (const page of PAGES) {
    const runs = results.get(`${preset} ${page}`);
    const goal = goals(page, preset);
    const figure = `lighthouse ${preset} ${page}`;
    const [smin, smed, smax] = spread(runs.map((r) => r.score));
    const scoreMet = goal.score === null ? 'context' : smed >= goal.score ? 'met' : `NOT met: ${why(runs, 'score')}`;
    console.log(`row\t${figure}: performance score\t${goal.score === null ? 'context' : `>= ${goal.score}`}\t${smin}\t${smed}\t${smax}\t-\t${scoreMet}`);
    const [lmin, lmed, lmax] = spread(runs.map((r) => r.lcp));
    console.log(`row\t${figure}: LCP (ms)\tcontext\t${Math.round(lmin)}\t${Math.round(lmed)}\t${Math.round(lmax)}\t-\tcontext`);
    const [tmin, tmed, tmax] = spread(runs.map((r) => r.tbt));
    const tbtMet = goal.tbt === null ? 'context' : tmed < goal.tbt ? 'met' : `NOT met: ${why(runs, 'tbt')}`;
    console.log(
      `row\t${figure}: total blocking time (ms)\t${goal.tbt === null ? 'context' : `< ${goal.tbt}`}\t${Math.round(tmin)}\t${Math.round(tmed)}\t${Math.round(tmax)}\t-\t${tbtMet}`,
    );
  }
}
