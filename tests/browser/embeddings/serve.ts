// Node side of the embeddings browser tests and the recall benchmark: builds the test page with
// the project's Vite configuration (so the worker and the ONNX Runtime WebAssembly come out as
// hashed assets, as in the product), writes the tiny model, and serves both on 127.0.0.1 as
// the page's own origin, with a switch to take the model host down.

import { spawnSync } from 'node:child_process';
import { createReadStream, existsSync, statSync } from 'node:fs';
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import path from 'node:path';
import { build } from 'vite';

const root = path.resolve(import.meta.dirname, '../../..');
const buildDir = path.resolve(root, process.env.BUILD_DIR ?? 'build');
export const MODEL_PATH = '/models/Xenova/all-MiniLM-L6-v2/resolve/main/';

/** Builds the test page into BUILD_DIR/embeddings-e2e and writes the tiny model beside it. */
export async function buildEmbeddingsPage(): Promise<string> {
  const outDir = path.join(buildDir, 'embeddings-e2e');
  await build({
    configFile: path.join(root, 'vite.config.ts'),
    root: import.meta.dirname,
    publicDir: false,
    logLevel: 'silent',
    build: { outDir, emptyOutDir: true },
  });
  const modelDir = path.join(outDir, MODEL_PATH);
  const made = spawnSync('/usr/bin/python3', [path.join(root, 'tests/fixtures/tiny-embedder/make_tiny_embedder.py'), modelDir], {
    encoding: 'utf8',
  });
  if (made.status !== 0) throw new Error(`the tiny model could not be made: ${made.stderr}`);
  return outDir;
}

/** How the server answers model requests. */
export type ModelHost = 'up' | 'down' | 'stalled';

const TYPES: Record<string, string> = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.wasm': 'application/wasm',
  '.json': 'application/json',
};

export interface TestServer {
  origin: string;
  /** Model files: served, answered 404, or held open without an answer. */
  modelHost: ModelHost;
  /** When set, the worker script answers 404. */
  workerMissing: boolean;
  /** Paths requested so far. */
  requests: string[];
  close(): Promise<void>;
}

export async function serveEmbeddingsPage(dir: string): Promise<TestServer> {
  const held = new Set<http.ServerResponse>();
  const state: TestServer = {
    origin: '',
    modelHost: 'up',
    workerMissing: false,
    requests: [],
    close: async () => {
      for (const response of held) response.destroy();
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
    },
  };
  const server = http.createServer((req, res) => {
    const pathname = decodeURIComponent(new URL(req.url ?? '/', 'http://localhost').pathname);
    state.requests.push(pathname);
    if (pathname.startsWith('/models/') && state.modelHost !== 'up') {
      if (state.modelHost === 'stalled') {
        held.add(res);
        return;
      }
      res.writeHead(404).end();
      return;
    }
    if (state.workerMissing && /^\/assets\/embeddings\.worker-/.test(pathname)) {
      res.writeHead(404).end();
      return;
    }
    const file = path.join(dir, pathname === '/' ? 'index.html' : pathname);
    if (!file.startsWith(dir) || !existsSync(file) || !statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, {
      'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream',
      'content-length': statSync(file).size,
    });
    createReadStream(file).pipe(res);
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  state.origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  return state;
}
