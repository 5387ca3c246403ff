import { availableParallelism } from 'node:os';
import { defineConfig } from 'vitest/config';

// Browser tests: Node drives Debian's Chromium (playwright-core) against the built web
// deployment served by the backend stand-in; see tests/browser/global-setup.ts.
export default defineConfig({
  test: {
    include: ['tests/browser/**/*.spec.ts'],
    environment: 'node',
    globalSetup: ['tests/browser/global-setup.ts'],
    // The files run side by side, each worker with a backend stand-in of its own
    // (workerStandinUrl() in tests/browser/support.ts names it). Each worker drives
    // its own Chromium, so four keep a busy 8-core machine from starving the pages' timers, and
    // on fewer cores (the count this process may run on) one per core: more Chromiums than
    // cores only slow every page down together. `--maxWorkers=N` runs another number.
    maxWorkers: Math.max(1, Math.min(4, availableParallelism())),
    // A hung test or hook fails by name at these limits; the runner's layer limit
    // (tests/harness/layers.sh) catches a hung global setup. They are no speed check: a test
    // that opens several pages and keeps their screenshots needs minutes on a loaded machine.
    testTimeout: 120_000,
    hookTimeout: 120_000,
    teardownTimeout: 20_000,
    // expect.poll waits on another process (Chromium, the stand-in): on a loaded machine one
    // second is not enough for a page to answer, so a poll gives up only at this bound.
    expect: { poll: { timeout: 15_000 } },
  },
});
