import { defineConfig, loadEnv } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { createRequire } from 'node:module';
import path from 'node:path';
import { cityListsPlugin } from './web/pages/account/shared/cityListsPlugin';
import { compactCatalogsPlugin } from './web/shell/i18n/catalogsPlugin';
import { siteFilesPlugin } from './web/site/sitePlugin';
import { compressedCopiesPlugin } from './web/shell/compressedCopies';
import { prerenderPlugin } from './web/site/prerender/plugin';

// ONNX Runtime Web's WebAssembly binaries, which its package does not export: the embeddings
// worker imports them as "onnxruntime-web/<file>.wasm?url" so that they ship as our own assets.
const ortDist = path.dirname(createRequire(import.meta.url).resolve('onnxruntime-web'));

// The front end lives under web/; the build goes to dist/, which the desktop program embeds
// and the web deployment serves. VORA_* variables are build-time settings (VORA_API_BASE).
export default defineConfig(({ mode }) => ({
  root: 'web',
  envDir: '..',
  envPrefix: ['VITE_', 'VORA_'],
  publicDir: 'shell/public',
  // The city lists are cut into a chunk per country. The site files (robots, sitemap, llms, app
  // association, SMS consent) are written from the site settings (VORA_SITE_URL, ...); a release
  // build (VORA_RELEASE=1) checks them first. The public site's static pages are then rendered to
  // HTML files; the compressed copies come last, of the final files.
  plugins: [
    react(),
    tailwindcss(),
    cityListsPlugin(),
    compactCatalogsPlugin(),
    siteFilesPlugin(loadEnv(mode, path.resolve(import.meta.dirname), 'VORA_')),
    prerenderPlugin(path.resolve(import.meta.dirname, 'web')),
    compressedCopiesPlugin(),
  ],
  resolve: {
    alias: [
      { find: /^onnxruntime-web\/(ort-wasm[\w.-]*\.wasm)/, replacement: `${ortDist}/$1` },
      // The wallet SDK's only use of jsonwebtoken is decode, which runs in the browser this way.
      { find: /^jsonwebtoken$/, replacement: path.resolve(import.meta.dirname, 'web/pages/civic/wallet/jwtDecode.ts') },
    ],
  },
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    target: 'es2022',
    sourcemap: false,
  },
}));

