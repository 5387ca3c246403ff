import { describe, expect, it } from 'vitest';
import { baseName, FILE_CONTEXT_CHARS, frameSize, pickTextFileNative, readTextStart } from './attachments';

describe('attachments', () => {
  it.each([
    [1920, 1080, 1280, { width: 1280, height: 720 }],
    [1000, 750, 1280, { width: 1000, height: 750 }],
    [2560, 1441, 1920, { width: 1920, height: 1081 }],
  ])('a %ix%i frame capped at %i is %j', (w, h, cap, size) => {
    expect(frameSize(w, h, cap)).toEqual(size);
  });

  it.each([
    ['C:\\Docs\\notes.md', 'notes.md'],
    ['/home/ana/plan.txt', 'plan.txt'],
    ['mixed/dir\\file.csv', 'file.csv'],
  ])('%s is named %s', (path, name) => expect(baseName(path)).toBe(name));

  it.each([
    ['ascii', 'a'.repeat(20000)],
    ['three-byte', '€'.repeat(20000)],
    ['astral', '😀'.repeat(9000)],
    ['mixed', 'a€😀'.repeat(5000)],
  ])('a long %s file gives its first 8,000 units from a capped read', async (_, text) => {
    const file = new Blob([text]);
    expect(await readTextStart(file)).toBe(text.slice(0, FILE_CONTEXT_CHARS));
  });

  it('the host read is cut, and a refused read or an odd answer changes nothing', async () => {
    const ok = await pickTextFileNative(async (cmd) => (cmd === 'plugin:dialog|open' ? '/tmp/a.txt' : 'z'.repeat(9000)));
    expect(ok).toEqual({ name: 'a.txt', content: 'z'.repeat(8000) });
    const bytes = await pickTextFileNative(async (cmd) => (cmd === 'plugin:dialog|open' ? '/tmp/b.txt' : [104, 105]));
    expect(bytes).toEqual({ name: 'b.txt', content: 'hi' });
    expect(
      await pickTextFileNative(async (cmd) => {
        if (cmd === 'plugin:dialog|open') return '/tmp/c.txt';
        throw new Error('forbidden path');
      }),
    ).toBeNull();
    expect(await pickTextFileNative(async () => ['a', 'b'])).toBeNull();
  });
});
