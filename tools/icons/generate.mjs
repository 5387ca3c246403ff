// Generates the site's icons and preview image from the one source image, vora-logo.svg:
//   web/shell/public/vora-logo.svg           the wordmark itself (copied)
//   web/shell/public/vora-app-icon-1024.png  1024² application icon
//   web/shell/public/apple-touch-icon.png    512² home-screen icon
//   web/shell/public/favicon.ico             ICO of six PNG images, 16 to 256 px
//   web/shell/public/og-image.png            1200×630 social preview
// Rendering uses Debian's Chromium (playwright-core) so the SVG is drawn by a real engine.
// icons.lock.json records the hashes of the source and the outputs; a unit test checks it.
//
//   node tools/icons/generate.mjs
import { createHash } from 'node:crypto';
import { copyFileSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';

const here = import.meta.dirname;
const root = path.resolve(here, '../..');
const out = path.join(root, 'web/shell/public');
const source = path.join(here, 'vora-logo.svg');
const logo = readFileSync(source, 'utf8');
const logoUri = `data:image/svg+xml;base64,${Buffer.from(logo).toString('base64')}`;

export const FAVICON_SIZES = [16, 24, 32, 48, 64, 256];

// A rounded black tile with the wordmark across its middle; the corners stay transparent.
function iconHtml(size) {
  return `<!doctype html><html><body style="margin:0;background:transparent">
<div style="width:${size}px;height:${size}px;border-radius:${size * 0.22}px;
  background:radial-gradient(circle at 50% 40%,#1d1b2e 0%,#000 70%);display:flex;align-items:center;justify-content:center">
  <img src="${logoUri}" style="width:${size * 0.78}px;height:auto"></div></body></html>`;
}

function previewHtml() {
  return `<!doctype html><html><body style="margin:0;background:transparent">
<div style="width:1200px;height:630px;border-radius:16px;background:radial-gradient(ellipse at 50% 45%,#231f3d 0%,#000 65%);
  display:flex;align-items:center;justify-content:center">
  <img src="${logoUri}" style="width:520px;height:auto"></div></body></html>`;
}

async function render(page, html, width, height) {
  await page.setViewportSize({ width, height });
  await page.setContent(html);
  await page.waitForFunction(() => [...document.images].every((img) => img.complete));
  return page.screenshot({ omitBackground: true, clip: { x: 0, y: 0, width, height } });
}

// ICO container whose entries are PNG streams (allowed since Windows Vista).
function ico(pngs) {
  const header = Buffer.alloc(6);
  header.writeUInt16LE(0, 0);
  header.writeUInt16LE(1, 2);
  header.writeUInt16LE(pngs.length, 4);
  const entries = [];
  let offset = 6 + 16 * pngs.length;
  for (const { size, data } of pngs) {
    const entry = Buffer.alloc(16);
    entry.writeUInt8(size >= 256 ? 0 : size, 0);
    entry.writeUInt8(size >= 256 ? 0 : size, 1);
    entry.writeUInt8(0, 2);
    entry.writeUInt8(0, 3);
    entry.writeUInt16LE(1, 4);
    entry.writeUInt16LE(32, 6);
    entry.writeUInt32LE(data.length, 8);
    entry.writeUInt32LE(offset, 12);
    offset += data.length;
    entries.push(entry);
  }
  return Buffer.concat([header, ...entries, ...pngs.map((p) => p.data)]);
}

const sha256 = (data) => createHash('sha256').update(data).digest('hex');

async function main() {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking'],
  });
  try {
    const page = await browser.newPage({ deviceScaleFactor: 1 });
    const files = {
      'vora-app-icon-1024.png': await render(page, iconHtml(1024), 1024, 1024),
      'apple-touch-icon.png': await render(page, iconHtml(512), 512, 512),
      'og-image.png': await render(page, previewHtml(), 1200, 630),
    };
    const pngs = [];
    for (const size of FAVICON_SIZES) pngs.push({ size, data: await render(page, iconHtml(size), size, size) });
    files['favicon.ico'] = ico(pngs);

    for (const [name, data] of Object.entries(files)) writeFileSync(path.join(out, name), data);
    copyFileSync(source, path.join(out, 'vora-logo.svg'));
    files['vora-logo.svg'] = Buffer.from(logo);

    const lock = { source: sha256(logo), outputs: {} };
    for (const name of Object.keys(files).sort()) lock.outputs[name] = sha256(files[name]);
    writeFileSync(path.join(here, 'icons.lock.json'), `${JSON.stringify(lock, null, 2)}\n`);
    console.log(`icons written to ${path.relative(root, out)}`);
  } finally {
    await browser.close();
  }
}

await main();
