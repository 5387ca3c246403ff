import { availableParallelism } from 'node:os';
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { cityListsPlugin } from './web/pages/account/shared/cityListsPlugin';
import { compactCatalogsPlugin } from './web/shell/i18n/catalogsPlugin';

const PROCESS_OF_ITS_OWN = ['web/pages/tools/wellbeing/journal.test.ts'];

// Front-end unit tests: *.test.ts(x) under web/, beside the code they test. The catalogs are read
// in the form the build gives them.
export default defineConfig({
  plugins: [react(), cityListsPlugin(), compactCatalogsPlugin()],
  test: {
    // Files run in worker threads, which start far faster than processes; a file that sets the
    // time zone (process.env.TZ, which threads of one process share) gets a process of its own.
    projects: [
      { extends: true, test: { name: 'unit', pool: 'threads', include: ['web/**/*.test.{ts,tsx}'], exclude: PROCESS_OF_ITS_OWN } },
      { extends: true, test: { name: 'unit-process', pool: 'forks', include: PROCESS_OF_ITS_OWN } },
    ],
    environment: 'jsdom',
    setupFiles: ['web/test-setup.ts'],
    restoreMocks: true,
    // One file per core this process may run on. Vitest's own default leaves a core to its
    // main process, which only collects results: on two cores that halved the layer's speed.
    maxWorkers: availableParallelism(),
    // A test or hook that never settles (a request retried forever) fails by name at these
    // limits instead of holding up the layer. They are no speed check: with every core busy a
    // test that renders a page or imports a large module can take tens of seconds.
    testTimeout: 60_000,
    hookTimeout: 60_000,
    teardownTimeout: 10_000,
  },
});
