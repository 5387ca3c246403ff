// @vitest-environment node
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';

const root = path.resolve(import.meta.dirname, '../../..');
const publicDir = path.join(root, 'web/shell/public');
const read = (name: string) => readFileSync(path.join(publicDir, name));
const sha256 = (data: Buffer) => createHash('sha256').update(data).digest('hex');

const PNG_SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

/** Width, height and colour type from a PNG's IHDR chunk. */
function pngHeader(data: Buffer) {
  expect(data.subarray(0, 8).equals(PNG_SIGNATURE)).toBe(true);
  expect(data.toString('latin1', 12, 16)).toBe('IHDR');
  return { width: data.readUInt32BE(16), height: data.readUInt32BE(20), colorType: data.readUInt8(25) };
}

describe('generated icons', () => {
  it.each([
    ['apple-touch-icon.png', 512, 512],
    ['vora-app-icon-1024.png', 1024, 1024],
    ['og-image.png', 1200, 630],
  ])('%s is a %ix%i PNG with alpha', (name, width, height) => {
    // colour type 6: truecolour with alpha
    expect(pngHeader(read(name))).toEqual({ width, height, colorType: 6 });
  });

  it('favicon.ico holds six 32-bit PNG images at 16, 24, 32, 48, 64 and 256 px', () => {
    const ico = read('favicon.ico');
    expect(ico.readUInt16LE(0)).toBe(0);
    expect(ico.readUInt16LE(2)).toBe(1);
    const count = ico.readUInt16LE(4);
    const sizes: number[] = [];
    for (let i = 0; i < count; i++) {
      const entry = 6 + 16 * i;
      const declared = ico.readUInt8(entry) || 256;
      expect(ico.readUInt16LE(entry + 6)).toBe(32);
      const length = ico.readUInt32LE(entry + 8);
      const offset = ico.readUInt32LE(entry + 12);
      const png = pngHeader(ico.subarray(offset, offset + length));
      expect(png).toEqual({ width: declared, height: declared, colorType: 6 });
      sizes.push(declared);
    }
    expect(sizes).toEqual([16, 24, 32, 48, 64, 256]);
  });

  it('the wordmark is white paths on a transparent 234 by 110 view box', () => {
    const svg = read('vora-logo.svg').toString('utf8');
    expect(svg).toMatch(/viewBox="0 0 234 110"/);
    expect(svg).toMatch(/<path /);
    expect(svg).toMatch(/"#fff"/);
    expect(svg).not.toMatch(/<rect|<image/);
  });

  it('outputs were generated from the current source image (run node tools/icons/generate.mjs)', () => {
    const lock = JSON.parse(readFileSync(path.join(root, 'tools/icons/icons.lock.json'), 'utf8')) as {
      source: string;
      outputs: Record<string, string>;
    };
    expect(sha256(readFileSync(path.join(root, 'tools/icons/vora-logo.svg')))).toBe(lock.source);
    for (const [name, hash] of Object.entries(lock.outputs)) expect(sha256(read(name)), name).toBe(hash);
  });
});

describe('manifest and page document', () => {
  it('manifest.json names the app, starts on /talk and offers the wordmark icon', () => {
    expect(JSON.parse(read('manifest.json').toString('utf8'))).toEqual({
      name: 'Vora',
      short_name: 'Vora',
      description: 'Your AI companion',
      start_url: '/talk',
      display: 'standalone',
      background_color: '#000000',
      theme_color: '#000000',
      orientation: 'portrait',
      icons: [{ src: '/vora-logo.svg', sizes: 'any', type: 'image/svg+xml', purpose: 'any maskable' }],
    });
  });

  it('index.html puts the overlay script after the root element', () => {
    const html = readFileSync(path.join(root, 'web/index.html'), 'utf8');
    const body = html.slice(html.indexOf('<body>'));
    expect(body.indexOf('<div id="root"></div>')).toBeGreaterThan(-1);
    expect(body.indexOf('<script>')).toBeGreaterThan(body.indexOf('<div id="root"></div>'));
    expect(html).toContain('maximum-scale=1.0, user-scalable=no, viewport-fit=cover');
    expect(html).toContain('<link rel="manifest" href="/manifest.json" />');
  });
});
