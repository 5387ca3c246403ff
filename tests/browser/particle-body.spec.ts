import { createReadStream, existsSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import path from 'node:path';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { keepScreenshot, launchChromium } from './support';
import type { ParticleOrbProps } from '../../web/talk/particles';

// The particle body in real headless Chromium, WebGL through SwiftShader. The test page mounts
// the component alone; it is built here into the build folder and served from it.

const root = path.resolve(import.meta.dirname, '../..');
const pageDir = path.resolve(root, process.env.BUILD_DIR ?? 'build', 'particle-body-page');
const softwareGl = ['--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'];

async function buildPage(): Promise<void> {
  process.env.PARTICLE_PAGE_OUT = pageDir;
  await build({ configFile: path.join(root, 'tests/browser/particle-body/vite.config.ts'), logLevel: 'warn' });
}

function serve(dir: string): Promise<Server> {
  const types: Record<string, string> = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
  const server = createServer((req, res) => {
    const pathname = decodeURIComponent(new URL(req.url ?? '/', 'http://page').pathname);
    const file = path.join(dir, pathname === '/' ? 'index.html' : pathname);
    if (!file.startsWith(dir + path.sep) || !existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] ?? 'application/octet-stream' });
    createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

interface Picture {
  /** Share of the box's pixels that the body lights. */
  lit: number;
  /** Share of lit pixels inside a circle of 6 % of the box's height around its centre. */
  centre: number;
  /** Share of the box's pixels that the body marks plainly: darker than 200 in every channel on a light page, brighter than 120 in one on a dark one. */
  plain: number;
  /** Mean colour of the lit pixels, 0..255. */
  color: [number, number, number];
  /** Lit extent as shares of the box: [left, top, right, bottom]. */
  extent: [number, number, number, number];
}

/** Screenshot of the body's box, kept as an artefact and measured in the page. */
async function picture(page: Page, name: string, light = false): Promise<Picture> {
  await keepScreenshot(page, `particle-body-${name}`);
  const box = (await page.locator('#box').boundingBox())!;
  const png = await page.screenshot({ clip: box });
  return page.evaluate(
    async ({ data, light }) => {
      const bitmap = await createImageBitmap(new Blob([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], { type: 'image/png' }));
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const ctx = canvas.getContext('2d')!;
      ctx.drawImage(bitmap, 0, 0);
      const { width: w, height: h } = bitmap;
      const px = ctx.getImageData(0, 0, w, h).data;
      let lit = 0;
      let plain = 0;
      let centreLit = 0;
      let centreAll = 0;
      let [sumR, sumG, sumB] = [0, 0, 0];
      let [left, top, right, bottom] = [w, h, 0, 0];
      const radius = 0.06 * h;
      for (let y = 0; y < h; y++) {
        for (let x = 0; x < w; x++) {
          const i = 4 * (y * w + x);
          const [r, g, b] = [px[i]!, px[i + 1]!, px[i + 2]!];
          const on = light ? Math.min(r, g, b) < 245 : Math.max(r, g, b) > 40;
          const inCentre = Math.hypot(x - w / 2, y - h / 2) < radius;
          if (inCentre) centreAll++;
          if (!on) continue;
          lit++;
          if (light ? Math.max(r, g, b) < 200 : Math.max(r, g, b) > 120) plain++;
          if (inCentre) centreLit++;
          sumR += r;
          sumG += g;
          sumB += b;
          left = Math.min(left, x);
          right = Math.max(right, x);
          top = Math.min(top, y);
          bottom = Math.max(bottom, y);
        }
      }
      const mean: [number, number, number] = lit ? [sumR / lit, sumG / lit, sumB / lit] : [0, 0, 0];
      return {
        lit: lit / (w * h),
        plain: plain / (w * h),
        centre: centreLit / centreAll,
        color: mean,
        extent: [left / w, top / h, right / w, bottom / h] as [number, number, number, number],
      };
    },
    { data: png.toString('base64'), light },
  );
}

/**
 * Retakes the picture until `settled` holds or 20 s pass. Colour fades and morphs advance per
 * frame, so a loaded machine with few frames per second needs longer than the nominal time.
 */
async function settledPicture(page: Page, name: string, settled: (p: Picture) => boolean, light = false): Promise<Picture> {
  const deadline = Date.now() + 20_000;
  for (;;) {
    const p = await picture(page, name, light);
    if (settled(p) || Date.now() > deadline) return p;
    await page.waitForTimeout(500);
  }
}

async function setProps(page: Page, props: ParticleOrbProps, settleMs = 2500): Promise<void> {
  await page.evaluate((p) => window.particleTest.setProps(p), props);
  await page.waitForTimeout(settleMs);
}

// Colour fades and morphs run per frame, so a loaded machine needs more than the default time.
describe('particle body in Chromium', { timeout: 150_000 }, () => {
  let server: Server;
  let url: string;
  let browser: Browser;

  beforeAll(async () => {
    await buildPage();
    server = await serve(pageDir);
    url = `http://127.0.0.1:${(server.address() as AddressInfo).port}/index.html`;
    browser = await launchChromium(softwareGl);
  }, 120_000);
  afterAll(async () => {
    await browser?.close();
    await new Promise((resolve) => server?.close(resolve));
  });

  async function openPage(deviceScaleFactor = 1): Promise<{ page: Page; errors: string[] }> {
    const page = await browser.newPage({ viewport: { width: 800, height: 600 }, deviceScaleFactor });
    const errors: string[] = [];
    page.on('console', (m) => {
      if (m.type() === 'error') errors.push(m.text());
    });
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(url);
    await page.waitForFunction(() => document.body.dataset.ready === '1');
    return { page, errors };
  }

  it('renders the glowing sphere, then changes shape and colour on request', async () => {
    const { page, errors } = await openPage();

    // Points of 1.5 px on a sphere about a third of the box high, once the first frames are up.
    const sphere = await settledPicture(page, 'idle-sphere', (p) => p.lit > 0.005 && p.extent[3] - p.extent[1] > 0.3);
    expect(sphere.lit).toBeGreaterThan(0.005);
    expect(sphere.centre).toBeGreaterThan(0.05);
    expect(sphere.extent[3] - sphere.extent[1]).toBeGreaterThan(0.3);
    expect(sphere.extent[3] - sphere.extent[1]).toBeLessThan(0.45);
    // The default dark colour glows green.
    expect(sphere.color[1]).toBeGreaterThan(sphere.color[0] + 40);
    expect(sphere.color[1]).toBeGreaterThan(sphere.color[2] + 40);

    // The torus faces the viewer: a ring with a dark hole where the sphere was bright.
    await setProps(page, { particleCount: 4000, shape: 'torus' });
    const torus = await settledPicture(page, 'torus', (p) => p.centre < 0.2 * sphere.centre);
    expect(torus.centre).toBeLessThan(0.2 * sphere.centre);
    expect(torus.lit).toBeGreaterThan(0.005);

    // The plane lies flat in the x-z plane: seen edge-on, a thin band, much wider than tall.
    await setProps(page, { particleCount: 4000, shape: 'plane' });
    const plane = await settledPicture(page, 'plane', (p) => p.extent[3] - p.extent[1] < 0.5 * (sphere.extent[3] - sphere.extent[1]));
    expect(plane.extent[3] - plane.extent[1]).toBeLessThan(0.5 * (sphere.extent[3] - sphere.extent[1]));

    await setProps(page, { particleCount: 4000, shape: 'torus', color: [0.18, 0.02, 0.02] });
    const red = await settledPicture(page, 'torus-red', (p) => p.color[0] > p.color[1] + 40);
    expect(red.color[0]).toBeGreaterThan(red.color[1] + 40);
    expect(red.centre).toBeLessThan(0.2 * sphere.centre);

    // Removing the colour keeps the last one; the shape goes back to the sphere.
    await setProps(page, { particleCount: 4000 });
    const back = await settledPicture(page, 'sphere-keeps-red', (p) => p.centre > 0.5 * sphere.centre);
    expect(back.color[0]).toBeGreaterThan(back.color[1] + 40);
    expect(back.centre).toBeGreaterThan(0.5 * sphere.centre);

    expect(errors).toEqual([]);
    await page.close();
  });

  it('draws a chart, an animation and the thinking state', async () => {
    const { page, errors } = await openPage();
    const bars = await page.evaluate(() => Array.from(window.particleTest.dataVizPositions({ kind: 'bars', values: [1, 4, 2, 8, 5] })));
    await setProps(page, { particleCount: 4000, shape: 'data-viz', customPositions: bars, color: [0.02, 0.08, 0.2] });
    const chart = await settledPicture(page, 'chart-bars', (p) => p.color[2] > p.color[0] + 40);
    expect(chart.lit).toBeGreaterThan(0.002);
    expect(chart.color[2]).toBeGreaterThan(chart.color[0] + 40);
    const width = (p: Picture) => p.extent[2] - p.extent[0];

    // Thinking turns the body at 0.22 rad/s, a quarter turn in about 7 s: a chart keeps facing
    // the viewer instead of narrowing to its edge and coming back mirrored.
    await setProps(page, { particleCount: 4000, shape: 'data-viz', customPositions: bars, state: 'thinking' }, 0);
    let narrowest = width(chart);
    for (let second = 1; second <= 10; second++) {
      await page.waitForTimeout(1000);
      narrowest = Math.min(narrowest, width(await picture(page, `chart-bars-thinking-${second}s`)));
    }
    expect(narrowest).toBeGreaterThan(0.8 * width(chart));

    // Scatter clusters are small clouds, not diagonal strokes (their spread is checked on the
    // positions; the picture is kept to look at).
    const scatter = await page.evaluate(() =>
      Array.from(window.particleTest.dataVizPositions({ kind: 'scatter', points: [[-1, -1, 0], [0, 0.6, 0], [1, -0.4, 0]] })),
    );
    await setProps(page, { particleCount: 4000, shape: 'data-viz', customPositions: scatter });
    expect((await picture(page, 'chart-scatter')).lit).toBeGreaterThan(0.0005);

    await setProps(page, { particleCount: 4000, animation: 'tornado' });
    const tornado = await picture(page, 'anim-tornado');
    expect(tornado.lit).toBeGreaterThan(0.002);

    // Bad positions leave the last good layout on screen.
    await setProps(page, { particleCount: 4000, animation: 'tornado', customPositions: [Number.NaN, 0, 0], color: [Infinity, 0, 0] }, 800);
    const still = await picture(page, 'anim-tornado-after-bad-input');
    expect(still.lit).toBeGreaterThan(0.5 * tornado.lit);

    await setProps(page, { particleCount: 4000, state: 'thinking' });
    const thinking = await picture(page, 'thinking');
    expect(thinking.centre).toBeGreaterThan(0.02);
    // No colour given: the last good one (blue) stays.
    expect(thinking.color[2]).toBeGreaterThan(thinking.color[0] + 40);

    expect(errors).toEqual([]);
    await page.close();
  });

  it('light mode draws on a transparent canvas with the palette of the voice state', async () => {
    const { page, errors } = await openPage();
    await setProps(page, { particleCount: 4000, lightBackground: true, state: 'listening' }, 100);
    // lightBackground is read at set-up: a new particle count sets the body up again.
    await setProps(page, { particleCount: 4001, lightBackground: true, state: 'listening' });
    const listening = await settledPicture(page, 'light-listening', (p) => p.lit > 0.002 && p.color[1] > p.color[2], true);
    expect(listening.lit).toBeGreaterThan(0.002);
    expect(listening.color[1]).toBeGreaterThan(listening.color[2]);
    // Transparent: the page's white shows at the corners of the box.
    const corner = await page.screenshot({ clip: { x: 2, y: 2, width: 4, height: 4 } });
    const cornerPx = await page.evaluate(async (data) => {
      const bitmap = await createImageBitmap(new Blob([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], { type: 'image/png' }));
      const ctx = new OffscreenCanvas(4, 4).getContext('2d')!;
      ctx.drawImage(bitmap, 0, 0);
      return Array.from(ctx.getImageData(0, 0, 1, 1).data);
    }, corner.toString('base64'));
    expect(cornerPx).toEqual([255, 255, 255, 255]);

    await setProps(page, { particleCount: 4001, lightBackground: true, state: 'thinking' });
    const thinking = await settledPicture(page, 'light-thinking', (p) => p.color[2] > p.color[0] + 20, true);
    // Thinking is blue in light mode: (0.06, 0.2, 0.6) over white.
    expect(thinking.color[2]).toBeGreaterThan(thinking.color[0] + 20);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('light mode marks the body as plainly as dark mode at a pixel ratio of 1', async () => {
    const plainly = async (light: boolean) => {
      const { page, errors } = await openPage(1);
      await setProps(page, { particleCount: 6000, lightBackground: light }, 3000);
      const p = await picture(page, light ? 'light-idle-dpr1' : 'dark-idle-dpr1', light);
      expect(errors).toEqual([]);
      await page.close();
      return p.plain;
    };
    const dark = await plainly(false);
    expect(dark).toBeGreaterThan(0.005);
    expect(await plainly(true)).toBeGreaterThan(0.8 * dark);
  });

  it.each([1, 2])(
    'a top shade darkens the body as the bar\'s gradient laid over it does, and nothing below the band (pixel ratio %i)',
    async (scale) => {
      const { page, errors } = await openPage(scale);
      // A flat grid facing the viewer holds still, from about 181 to 299 px of the box's 480;
      // the band covers the top two thirds of it.
      const grid: number[] = [];
      for (let row = 0; row < 50; row++) for (let col = 0; col < 80; col++) grid.push(col / 79 - 0.5, row / 49 - 0.5, 0);
      const form = { particleCount: 4000, shape: 'data-viz', customPositions: grid };
      const band = 280;
      /** Mean brightest channel of each 8 px strip of the grid's middle, from 184 to 296 px (CSS) down the box. */
      const strips = async (name: string) => {
        await keepScreenshot(page, `particle-body-${name}-dpr${scale}`);
        const box = (await page.locator('#box').boundingBox())!;
        const png = await page.screenshot({ clip: { x: box.x + 264, y: box.y + 184, width: 112, height: 112 } });
        return page.evaluate(async (data) => {
          const bitmap = await createImageBitmap(new Blob([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], { type: 'image/png' }));
          const ctx = new OffscreenCanvas(bitmap.width, bitmap.height).getContext('2d')!;
          ctx.drawImage(bitmap, 0, 0);
          const px = ctx.getImageData(0, 0, bitmap.width, bitmap.height).data;
          const rows = bitmap.height / 14;
          const means: number[] = [];
          for (let strip = 0; strip < 14; strip++) {
            let sum = 0;
            for (let i = 4 * strip * rows * bitmap.width; i < 4 * (strip + 1) * rows * bitmap.width; i += 4) sum += Math.max(px[i]!, px[i + 1]!, px[i + 2]!);
            means.push(sum / (rows * bitmap.width));
          }
          return means;
        }, png.toString('base64'));
      };
      /** The strips once the grid holds still: two readings half a second apart agree (a starved machine morphs it in slower). */
      const still = async (name: string) => {
        let last = await strips(name);
        for (let tries = 0; tries < 40; tries++) {
          await page.waitForTimeout(500);
          const next = await strips(name);
          if (next.every((mean, strip) => Math.abs(mean - last[strip]!) <= 0.01 * last[strip]! + 0.25)) return next;
          last = next;
        }
        return last;
      };
      await setProps(page, { ...form, topShade: band }, 3000);
      const shaded = await still('grid-top-shade');
      await setProps(page, form, 0);
      await page.evaluate((height) => window.particleTest.setBarGradient(height), band);
      const laidOver = await still('grid-bar-gradient');
      await page.evaluate(() => window.particleTest.setBarGradient(0));
      const bare = await still('grid-unshaded');

      // The grid is lit over the whole span measured.
      expect(Math.min(...bare)).toBeGreaterThan(10);
      for (let strip = 0; strip < 14; strip++) {
        const top = 184 + 8 * strip;
        // The same as the gradient laid over it, strip by strip...
        expect(Math.abs(shaded[strip]! - laidOver[strip]!), `strip at ${top} px`).toBeLessThan(0.04 * bare[strip]! + 0.5);
        // ...dimmed by the gradient's cover at the strip's middle inside the band (whose foot
        // falls between two strips), untouched below it.
        const cover = top < band ? 0.9 * (1 - (top + 4) / band) : 0;
        expect(shaded[strip]! / bare[strip]!, `strip at ${top} px`).toBeCloseTo(1 - cover, 1);
      }
      expect(errors).toEqual([]);
      await page.close();
    },
  );

  it('follows the size of its box at the pixel ratio capped at 2', async () => {
    const { page } = await openPage(3);
    await page.evaluate(() => window.particleTest.setBox(300, 200));
    await expect.poll(() => page.evaluate(() => window.particleTest.canvasSize())).toEqual([600, 400]);
    await page.evaluate(() => window.particleTest.setBox(500, 120));
    await expect.poll(() => page.evaluate(() => window.particleTest.canvasSize())).toEqual([1000, 240]);
    await page.close();

    const single = await openPage(1);
    await single.page.evaluate(() => window.particleTest.setBox(321, 123));
    await expect.poll(() => single.page.evaluate(() => window.particleTest.canvasSize())).toEqual([321, 123]);
    await single.page.close();
  });

  it('without WebGL logs the message and draws nothing', async () => {
    const noGl = await launchChromium(['--disable-webgl', '--disable-3d-apis']);
    try {
      const page = await noGl.newPage({ viewport: { width: 800, height: 600 } });
      const errors: string[] = [];
      page.on('console', (m) => {
        if (m.type() === 'error') errors.push(m.text());
      });
      await page.goto(url);
      await page.waitForFunction(() => document.body.dataset.ready === '1');
      await expect.poll(() => errors).toContain('ParticleOrb: WebGL not supported');
      await page.waitForTimeout(500);
      expect(await page.locator('canvas').count()).toBe(1);
      const empty = await picture(page, 'no-webgl');
      expect(empty.lit).toBe(0);
      expect(errors.filter((e) => e !== 'ParticleOrb: WebGL not supported')).toEqual([]);
      await page.close();
    } finally {
      await noGl.close();
    }
  });
});
