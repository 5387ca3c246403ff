import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { cityListsPlugin } from './web/pages/account/shared/cityListsPlugin';
import { compactCatalogsPlugin } from './web/shell/i18n/catalogsPlugin';

// Front-end unit tests: *.test.ts(x) beside the code they test. The catalogs are read in the
// form the build gives them.
export default defineConfig({
  plugins: [react(), cityListsPlugin(), compactCatalogsPlugin()],
  test: {
    include: ['web/**/*.test.{ts,tsx}'],
    environment: 'jsdom',
    setupFiles: ['web/test-setup.ts'],
    restoreMocks: true,
    // A test or hook that never settles (a request retried forever) fails by name at these
    // limits instead of holding up the layer. They are no speed check: with every core busy a
    // test that renders a page or imports a large module can take tens of seconds.
    testTimeout: 60_000,
    hookTimeout: 60_000,
    teardownTimeout: 10_000,
  },
});
