import path from 'node:path';
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

// A test-only page that mounts the particle body alone, for the browser tests and the
// benchmark. Built into the folder they name (never into the production dist).
export default defineConfig({
  root: import.meta.dirname,
  base: './',
  logLevel: 'warn',
  plugins: [react(), tailwindcss()],
  build: {
    outDir: process.env.PARTICLE_PAGE_OUT ?? path.resolve(import.meta.dirname, '../../../build/particle-body-page'),
    emptyOutDir: true,
    target: 'es2022',
  },
});
