import path from 'node:path';
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// A test-only page that runs the listening machine with a minimal turn, for the browser tests
// and the benchmark. Built into the folder they name and served by the backend stand-in, so
// the page and the transcription endpoints share one origin.
export default defineConfig({
  root: import.meta.dirname,
  base: './',
  logLevel: 'warn',
  plugins: [react()],
  define: { 'import.meta.env.VORA_API_BASE': JSON.stringify('') },
  build: {
    outDir: process.env.LISTENING_PAGE_OUT ?? path.resolve(import.meta.dirname, '../../../build/listening-page'),
    emptyOutDir: true,
    target: 'es2022',
  },
});
