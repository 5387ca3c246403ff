// Particle body benchmark, in headless Chromium with WebGL through SwiftShader:
//  1. CPU time of one frame update of 4,000 particles in each mode of the body, against a bare
//     typed-array loop writing the same 12,000 coordinates, measured in the same page;
//  2. frames per second of the rendered body, against the same page without the body.
import { createReadStream, existsSync } from 'node:fs';
import { createServer } from 'node:http';
import path from 'node:path';
import { chromium } from 'playwright-core';

const pageDir = path.resolve(process.argv[2]);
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

try {
  const page = await browser.newPage({ viewport: { width: 800, height: 600 } });
  await page.goto(`${base}?orb=0`);
  await page.waitForFunction(() => document.body.dataset.ready === '1');
  const cpu = await page.evaluate(() => {
    const n = 4000;
    const frames = 3000;
    const { ParticleBody } = window.particleTest;
    const median = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    // Time per frame in µs: the median of 7 rounds of `frames` frames each.
    const time = (frame) => {
      const rounds = [];
      for (let r = 0; r < 8; r++) {
        const start = performance.now();
        for (let f = 0; f < frames; f++) frame(f);
        if (r > 0) rounds.push(((performance.now() - start) * 1000) / frames);
      }
      return median(rounds);
    };
    // The baseline: a bare loop over typed arrays writing 3n coordinates per frame.
    const pos = new Float32Array(3 * n);
    const vel = new Float32Array(3 * n);
    const target = new Float32Array(3 * n).map(() => Math.random());
    const bare = time((f) => {
      const k = 0.01 + f * 1e-7;
      for (let i = 0; i < 3 * n; i++) {
        const v = (vel[i] + (target[i] - pos[i]) * k) * 0.9;
        vel[i] = v;
        pos[i] += v;
      }
    });
    const modes = {
      'shape (morph and spring)': { shape: 'cube' },
      'chart (custom positions)': { customPositions: window.particleTest.dataVizPositions({ kind: 'wave', values: [1, 3, 2, 5] }) },
      'animation (orbit)': { animation: 'orbit' },
      'animation (tornado)': { animation: 'tornado' },
      'sphere with turbulence (idle)': {},
    };
    const results = { bare };
    for (const [name, props] of Object.entries(modes)) {
      const body = new ParticleBody(n, props, { now: 0 });
      results[name] = time((f) => body.step(f * (1000 / 60)));
      if (!body.pos.every(Number.isFinite)) throw new Error(`${name}: positions are not finite`);
    }
    return results;
  });
  console.log(`frame update, 4,000 particles (µs per frame; baseline bare typed-array loop ${cpu.bare.toFixed(1)} µs)`);
  for (const [name, us] of Object.entries(cpu)) {
    if (name === 'bare') continue;
    const ratio = us / cpu.bare;
    console.log(`  ${name.padEnd(32)} ${us.toFixed(1).padStart(8)} µs  ${ratio.toFixed(2)}x${ratio <= 3 ? '' : '  (goal 3x)'}`);
  }
  await page.close();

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
