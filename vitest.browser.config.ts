import { defineConfig } from 'vitest/config';

// Browser tests: Node drives Debian's Chromium (playwright-core) against the built web
// deployment served by the backend stand-in; see tests/browser/setup.ts.
export default defineConfig({
  test: {
    include: ['tests/browser/**/*.spec.ts'],
    environment: 'node',
    globalSetup: ['tests/browser/global-setup.ts'],
    // A hung test or hook fails by name at these limits; the runner's layer limit
    // (tests/harness/layers.sh) catches a hung global setup.
    testTimeout: 60_000,
    hookTimeout: 60_000,
    teardownTimeout: 20_000,
    fileParallelism: false,
  },
});
