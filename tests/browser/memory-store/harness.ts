// Node side of the store's browser tests and benchmark: bundles the page entry with Vite, runs
// the real SQL service (vora-sql-bridge) as a child process, and opens pages whose fake host
// bridge forwards "plugin:sql|*" invokes to it.

import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { existsSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { build } from 'vite';

const root = path.resolve(import.meta.dirname, '../../..');
const buildDir = path.resolve(root, process.env.BUILD_DIR ?? 'build');

/** A test entry bundled as one classic script (the store's entry unless another is named). */
export async function bundleMemoryEntry(
  entry = path.join(import.meta.dirname, 'entry.ts'),
  name = 'VoraMemoryTest',
): Promise<string> {
  const result = await build({
    configFile: false,
    root,
    logLevel: 'silent',
    envDir: root,
    envPrefix: ['VITE_', 'VORA_'],
    // The shell's API module brings React along, which reads NODE_ENV.
    define: { 'process.env.NODE_ENV': JSON.stringify('production') },
    build: {
      write: false,
      minify: false,
      emptyOutDir: false,
      lib: { entry, name, formats: ['iife'], fileName: 'bundle' },
    },
  });
  const outputs = Array.isArray(result) ? result : [result];
  for (const output of outputs) {
    if ('output' in output) {
      const chunk = output.output.find((item) => item.type === 'chunk');
      if (chunk && 'code' in chunk) return chunk.code;
    }
  }
  throw new Error(`the test bundle of ${entry} has no code`);
}

export const memoryBackends = ['indexeddb', 'sqlite'] as const;
export type MemoryBackend = (typeof memoryBackends)[number];

/** Runs body on a fresh page of the given back end (SQLite gets its own service and database). */
export async function withMemoryPage<T>(
  browser: Browser,
  origin: string,
  bundle: string,
  backend: MemoryBackend,
  body: (memory: MemoryPage, bridge?: SqlBridge) => Promise<T>,
  bridge = backend === 'sqlite' ? new SqlBridge() : undefined,
): Promise<T> {
  const memory = await openMemoryPage(browser, origin, bundle, bridge);
  try {
    return await body(memory, bridge);
  } finally {
    await memory.close();
    await bridge?.close();
  }
}

export type BridgeAnswer = { ok: true; value: unknown } | { ok: false; error: string };

/** The real SQL service in a child process, spoken to line by line. */
export class SqlBridge {
  readonly calls: Array<{ cmd: string; args: Record<string, unknown> }> = [];
  private readonly child: ChildProcessWithoutNullStreams;
  private readonly waiting = new Map<number, (answer: BridgeAnswer) => void>();
  private nextId = 1;

  constructor(readonly directory: string = mkdtempSync(path.join(tmpdir(), 'vora-sql-'))) {
    const binary = path.join(buildDir, 'vora-sql-bridge');
    if (!existsSync(binary)) throw new Error(`${binary} is missing: build the vora-sql-bridge target first`);
    this.child = spawn(binary, [directory], { stdio: ['pipe', 'pipe', 'pipe'] });
    createInterface({ input: this.child.stdout }).on('line', (line) => {
      const answer = JSON.parse(line) as BridgeAnswer & { id: number };
      this.waiting.get(answer.id)?.(answer);
      this.waiting.delete(answer.id);
    });
  }

  call(cmd: string, args: Record<string, unknown> = {}): Promise<BridgeAnswer> {
    this.calls.push({ cmd, args });
    const id = this.nextId++;
    return new Promise((resolve) => {
      this.waiting.set(id, resolve);
      this.child.stdin.write(`${JSON.stringify({ id, cmd, args })}\n`);
    });
  }

  async close(): Promise<void> {
    this.child.stdin.end();
    await new Promise((resolve) => this.child.once('exit', resolve));
  }
}

/** In the page before anything runs: a frozen host bridge whose invokes go to Node. */
function installForwardingBridge(): void {
  type Forward = (cmd: string, args: unknown) => Promise<{ ok: boolean; value?: unknown; error?: string }>;
  const forward = (window as unknown as { __voraSqlInvoke: Forward }).__voraSqlInvoke;
  const bridge = Object.freeze({
    version: 1 as const,
    invoke: (cmd: string, args?: Record<string, unknown>) =>
      forward(cmd, args ?? {}).then((answer) => (answer.ok ? answer.value : Promise.reject(answer.error))),
    listen: () => Promise.resolve(() => undefined),
    emit: () => Promise.resolve(),
  });
  Object.defineProperty(window, '__VORA_HOST__', { value: bridge, writable: false, configurable: false });
}

export interface MemoryPage {
  context: BrowserContext;
  page: Page;
  console: string[];
  close(): Promise<void>;
}

/**
 * A fresh browser profile with a blank page on the stand-in's origin (a secure context) that
 * holds the memory bundle; with `bridge`, the page runs as inside the shell.
 */
export async function openMemoryPage(
  browser: Browser,
  origin: string,
  bundle: string,
  bridge?: SqlBridge,
  beforeBundle?: (page: Page) => Promise<void>,
): Promise<MemoryPage> {
  const context = await browser.newContext();
  if (bridge) {
    await context.exposeFunction('__voraSqlInvoke', (cmd: string, args: Record<string, unknown>) => bridge.call(cmd, args));
    await context.addInitScript(installForwardingBridge);
  }
  await context.route(`${origin}/__memory-store.html`, (route) =>
    route.fulfill({ contentType: 'text/html', body: '<!doctype html><title>memory store</title>' }),
  );
  const page = await context.newPage();
  const lines: string[] = [];
  page.on('console', (message) => lines.push(message.text()));
  page.on('pageerror', (error) => lines.push(`pageerror: ${error.message}`));
  await page.goto(`${origin}/__memory-store.html`);
  if (beforeBundle) await beforeBundle(page);
  await page.addScriptTag({ content: bundle });
  return { context, page, console: lines, close: () => context.close() };
}
