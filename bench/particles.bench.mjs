// Particle body benchmark:
//  1. CPU time of one frame step of 4,000 particles in every state of the body, each against a
//     plain loop doing the arithmetic of that state's frame with the page's own sine table
//     (bench/particles-cpu.js), in headless
//     Chromium and in WebKitGTK (the bare WebKitGTK program's page runner);
//  2. frames per second of the rendered body in Chromium with WebGL through SwiftShader, against
//     the same page without the body.
import { execFileSync } from 'node:child_process';
import { copyFileSync, createReadStream, existsSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import path from 'node:path';
import { chromium } from 'playwright-core';

const pageDir = path.resolve(process.argv[2]);
// The bare WebKitGTK program (run under a display), when given.
const bare = process.argv[3];
const cpuScript = path.resolve(import.meta.dirname, 'particles-cpu.js');
const rounds = Number(process.env.PARTICLE_ROUNDS ?? 5);
const frames = Number(process.env.PARTICLE_FRAMES ?? 2000);
const server = createServer((req, res) => {
  const pathname = decodeURIComponent(new URL(req.url ?? '/', 'http://page').pathname);
  const file = path.join(pageDir, pathname === '/' ? 'index.html' : pathname);
  if (!file.startsWith(pageDir + path.sep) || !existsSync(file)) return void res.writeHead(404).end();
  const type = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' }[path.extname(file)];
  res.writeHead(200, { 'Content-Type': type ?? 'application/octet-stream' });
  createReadStream(file).pipe(res);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const base = `http://127.0.0.1:${server.address().port}/index.html`;

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'],
});

const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return { min: s[0], median: s[s.length >> 1], max: s[s.length - 1] };
};
const fmt = (x) => x.toFixed(1);
// Every state's frame step within 1.5x of its floor loop, in each engine.
const GOAL = 1.5;
const FLOORS = {
  turbulent: 'spring step with the turbulence field, nine table sines',
  spring: 'spring step',
};
// Rows of the make bench table for one engine's frame-step figures: each state's floor, then the
// state against it.
function report(engine, result) {
  console.log(`frame step, 4,000 particles, ${engine} (µs per frame; each state against a plain loop doing its arithmetic)`);
  for (const { name, floor, us, floorUs } of result.states) {
    const f = stats(floorUs);
    const s = stats(us);
    const ratio = s.median / f.median;
    const what = FLOORS[floor] ?? `the ${floor} formula with table sines and a spring step`;
    console.log(`row\tparticles ${engine}: floor for ${name}: ${what} (µs/frame)\tbaseline\t${fmt(f.min)}\t${fmt(f.median)}\t${fmt(f.max)}\t1.00\t-`);
    console.log(`row\tparticles ${engine}: ${name} (µs/frame)\t<= ${GOAL}x\t${fmt(s.min)}\t${fmt(s.median)}\t${fmt(s.max)}\t${ratio.toFixed(2)}\t${ratio <= GOAL ? 'met' : 'NOT met'}`);
  }
}

// The same measurement in WebKitGTK, the desktop program's engine: the bare WebKitGTK program
// opens a copy of the page that runs it and prints the result.
function inWebKitGtk() {
  const built = readFileSync(path.join(pageDir, 'index.html'), 'utf8');
  const runner = `<script src="./particles-cpu.js"></script>
<script type="module">
const post = (name, text) => window.webkit.messageHandlers[name].postMessage(text);
const wait = () => document.body.dataset.ready === '1' ? run() : setTimeout(wait, 20);
function run() {
  try { post('result', 'particles ' + JSON.stringify(window.particleCpuBench(ROUNDS, FRAMES))); post('done', 0); }
  catch (e) { post('result', 'error ' + e); post('done', 1); }
}
wait();
</script>`.replace('ROUNDS', String(rounds)).replace('FRAMES', String(frames));
  writeFileSync(path.join(pageDir, 'bench.html'), built.replace('</body>', `${runner}</body>`));
  copyFileSync(cpuScript, path.join(pageDir, 'particles-cpu.js'));
  const out = execFileSync(bare, ['--serve', pageDir, 'bench.html?orb=0'], { encoding: 'utf8', timeout: 300000, stdio: ['ignore', 'pipe', 'ignore'] });
  const line = out.split('\n').find((l) => l.startsWith('particles ') || l.startsWith('error '));
  if (!line || line.startsWith('error')) throw new Error(`WebKitGTK run failed: ${line ?? out}`);
  return JSON.parse(line.slice('particles '.length));
}

try {
  const page = await browser.newPage({ viewport: { width: 800, height: 600 } });
  await page.goto(`${base}?orb=0`);
  await page.waitForFunction(() => document.body.dataset.ready === '1');
  await page.addScriptTag({ path: cpuScript });
  report('chromium', await page.evaluate(([r, f]) => window.particleCpuBench(r, f), [rounds, frames]));
  await page.close();
  if (bare) report('webkitgtk', inWebKitGtk());

  const fps = async (query, props) => {
    const p = await browser.newPage({ viewport: { width: 800, height: 600 } });
    await p.goto(`${base}${query}`);
    await p.waitForFunction(() => document.body.dataset.ready === '1');
    if (props) await p.evaluate((pr) => window.particleTest.setProps(pr), props);
    await p.waitForTimeout(1000);
    const value = await p.evaluate(() => window.particleTest.measureFps(4000));
    await p.close();
    return value;
  };
  const empty = await fps('?orb=0');
  console.log(`rendered frames per second, 640x480 box, SwiftShader (baseline: page without the body ${empty.toFixed(1)} fps)`);
  for (const [label, props] of [
    ['4,000 particles, idle sphere', { particleCount: 4000 }],
    ['4,000 particles, tornado', { particleCount: 4000, animation: 'tornado' }],
    ['10,000 particles, idle sphere', { particleCount: 10000 }],
  ]) {
    const value = await fps('', props);
    console.log(`  ${label.padEnd(32)} ${value.toFixed(1).padStart(8)} fps  ${(value / empty).toFixed(2)} of baseline`);
  }
} finally {
  await browser.close();
  server.close();
}
