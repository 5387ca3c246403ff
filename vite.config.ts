import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

// The front end lives under web/; the build goes to dist/, which the desktop program embeds
// and the web deployment serves. VORA_* variables are build-time settings (VORA_API_BASE).
export default defineConfig({
  root: 'web',
  envDir: '..',
  envPrefix: ['VITE_', 'VORA_'],
  publicDir: 'shell/public',
  plugins: [react(), tailwindcss()],
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    target: 'es2022',
    sourcemap: false,
  },
});
