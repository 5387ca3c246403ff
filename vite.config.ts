import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { createRequire } from 'node:module';
import path from 'node:path';

// ONNX Runtime Web's WebAssembly binaries, which its package does not export: the embeddings
// worker imports them as "onnxruntime-web/<file>.wasm?url" so that they ship as our own assets.
const ortDist = path.dirname(createRequire(import.meta.url).resolve('onnxruntime-web'));

// The front end lives under web/; the build goes to dist/, which the desktop program embeds
// and the web deployment serves. VORA_* variables are build-time settings (VORA_API_BASE).
export default defineConfig({
  root: 'web',
  envDir: '..',
  envPrefix: ['VITE_', 'VORA_'],
  publicDir: 'shell/public',
  plugins: [react(), tailwindcss()],
  resolve: {
    alias: [{ find: /^onnxruntime-web\/(ort-wasm[\w.-]*\.wasm)/, replacement: `${ortDist}/$1` }],
  },
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    target: 'es2022',
    sourcemap: false,
  },
});
