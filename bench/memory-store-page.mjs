// Builds the store benchmark's page for the desktop program: the real store, crypto and
// device modules (tests/browser/memory-store/entry.ts) and a runner that reports through the
// probe service. The program serves the folder at /__test__/files/ (VORA_TEST_FILES).
// Usage: node bench/memory-store-page.mjs <output dir>
// Also exports bundle() for the Chromium half (and any other test page's entry).
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { build } from 'vite';

const root = path.resolve(import.meta.dirname, '..');

export async function bundle(entry = 'tests/browser/memory-store/entry.ts', name = 'VoraMemoryTest') {
  const built = await build({
    configFile: false,
    root,
    logLevel: 'silent',
    define: { 'process.env.NODE_ENV': JSON.stringify('production') },
    build: {
      write: false,
      minify: false,
      emptyOutDir: false,
      lib: { entry: path.join(root, entry), name, formats: ['iife'], fileName: 'memory' },
    },
  });
  return (Array.isArray(built) ? built : [built]).flatMap((o) => o.output).find((c) => c.type === 'chunk').code;
}

// Runs the benchmark with ?count=&rounds= and reports "store-writes <ms>..." and
// "store-reads <ms>..." (or "store-error <reason>").
const runner = `
(async () => {
  const host = window.__VORA_HOST__;
  const report = (line) => host.invoke("plugin:vora-test|report", { line: String(line) });
  const params = new URLSearchParams(location.search);
  try {
    const r = await window.__memory.bench(Number(params.get("count") || 1000), Number(params.get("rounds") || 5));
    await report("store-writes " + r.writeMs.map((v) => v.toFixed(3)).join(" "));
    await report("store-reads " + r.readMs.map((v) => v.toFixed(3)).join(" "));
  } catch (e) {
    await report("store-error " + e);
  }
})();
`;

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
  const out = path.resolve(process.argv[2]);
  mkdirSync(out, { recursive: true });
  writeFileSync(path.join(out, 'store.js'), `${await bundle()}\n${runner}`);
  writeFileSync(
    path.join(out, 'store.html'),
    '<!doctype html><html><head><meta charset="utf-8"><title>store bench</title></head><body><script src="/__test__/files/store.js"></script></body></html>\n',
  );
}
