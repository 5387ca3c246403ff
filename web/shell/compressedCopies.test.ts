// @vitest-environment node
import { randomBytes } from 'node:crypto';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { brotliDecompressSync, gunzipSync } from 'node:zlib';
import { afterEach, describe, expect, it } from 'vitest';
import { SMALLEST_COPIED, writeCompressedCopies } from './compressedCopies';

const dirs: string[] = [];
afterEach(() => {
  for (const dir of dirs.splice(0)) rmSync(dir, { recursive: true, force: true });
});

describe('compressed copies of the build', () => {
  it('copies the text files that shrink, each copy decoding to the file, and nothing else', async () => {
    const dir = mkdtempSync(path.join(tmpdir(), 'copies-'));
    dirs.push(dir);
    mkdirSync(path.join(dir, 'assets'));
    const script = Buffer.from('export const a = "repeated text";\n'.repeat(200));
    const files: Record<string, Buffer> = {
      'assets/index-abc.js': script,
      'assets/index-abc.css': Buffer.from('.a{color:red}\n'.repeat(100)),
      'index.html': Buffer.from(`<!doctype html>${'<p>text</p>'.repeat(200)}`),
      'vora-logo.svg': Buffer.from(`<svg>${'<path d="M0 0"/>'.repeat(100)}</svg>`),
      'small.json': Buffer.from('{"a":1}'.padEnd(SMALLEST_COPIED - 1, ' ')),
      // Compresses to more than it is: no copy.
      'noise.json': randomBytes(4096),
      'og-image.png': Buffer.from('x'.repeat(4096)),
      'assets/model.wasm': Buffer.from('x'.repeat(4096)),
    };
    for (const [name, bytes] of Object.entries(files)) writeFileSync(path.join(dir, name), bytes);

    await writeCompressedCopies(dir);

    const copied = ['assets/index-abc.js', 'assets/index-abc.css', 'index.html', 'vora-logo.svg'];
    const listed = readdirSync(dir, { recursive: true, encoding: 'utf8' })
      .filter((name) => /\.(br|gz)$/.test(name))
      .sort();
    expect(listed).toEqual(copied.flatMap((name) => [`${name}.br`, `${name}.gz`]).sort());
    for (const name of copied) {
      const original = files[name]!;
      expect(brotliDecompressSync(readFileSync(path.join(dir, `${name}.br`))).equals(original), name).toBe(true);
      expect(gunzipSync(readFileSync(path.join(dir, `${name}.gz`))).equals(original), name).toBe(true);
    }
    // A second run (another build into the same folder) writes the same bytes and copies no copy.
    const before = readFileSync(path.join(dir, 'index.html.br'));
    await writeCompressedCopies(dir);
    expect(readFileSync(path.join(dir, 'index.html.br')).equals(before)).toBe(true);
    expect(readdirSync(dir).filter((name) => name.endsWith('.br.br') || name.endsWith('.gz.gz'))).toEqual([]);
  });
});
