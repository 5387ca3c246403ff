import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// Front-end unit tests: *.test.ts(x) beside the code they test.
export default defineConfig({
  plugins: [react()],
  test: {
    include: ['web/**/*.test.{ts,tsx}'],
    environment: 'jsdom',
    setupFiles: ['web/test-setup.ts'],
    restoreMocks: true,
  },
});
