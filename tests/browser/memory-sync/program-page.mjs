// The desktop program's page of the sync contract cases: the memory-sync entry and a runner
// that runs the cases named in cases.txt (one name a line, in the same folder) on the program's
// own store, through its bridge and SQL service, against the backend its /config.json names,
// and reports "case-ok <name>", "case-failed <name>: <why>" and "cases-done" through the probe
// service. The program serves the folder at /__test__/files/ (VORA_TEST_FILES).
// Usage: node tests/browser/memory-sync/program-page.mjs <output dir>
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import process from 'node:process';
import { bundle } from '../../../bench/memory-store-page.mjs';

const out = path.resolve(process.argv[2] ?? '');
mkdirSync(out, { recursive: true });
const runner = `
(async () => {
  const report = (line) => window.__VORA_HOST__.invoke("plugin:vora-test|report", { line: String(line) });
  try {
    const names = (await (await fetch("/__test__/files/cases.txt")).text()).split("\\n").filter(Boolean);
    await window.__sync.runInProgram(names, report);
  } catch (e) {
    await report("cases-error " + e);
  }
})();
`;
writeFileSync(path.join(out, 'sync.js'), `${await bundle('tests/browser/memory-sync/entry.ts', 'VoraSyncCases')}\n${runner}`);
writeFileSync(
  path.join(out, 'sync.html'),
  '<!doctype html><html><head><meta charset="utf-8"><title>sync cases</title></head><body><script src="/__test__/files/sync.js"></script></body></html>\n',
);
