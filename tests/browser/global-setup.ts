import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import type { TestProject } from 'vitest/node';

declare module 'vitest' {
  export interface ProvidedContext {
    /** One stand-in per worker, by the worker's number (VITEST_POOL_ID) less one. */
    standinUrls: string[];
  }
}

const root = path.resolve(import.meta.dirname, '../..');
const buildDir = path.resolve(root, process.env.BUILD_DIR ?? 'build');

/** Starts the backend stand-in serving the test build of the web deployment (extra flags after). */
export async function startStandin(
  webRoot: string,
  extraArgs: string[] = [],
): Promise<{ url: string; process: ChildProcess }> {
  const binary = path.join(buildDir, 'vora-standin');
  if (!existsSync(binary)) throw new Error(`${binary} is missing: run make build first`);
  if (!existsSync(path.join(webRoot, 'index.html'))) throw new Error(`${webRoot} has no index.html`);
  const child = spawn(binary, ['--port', '0', '--web-root', webRoot, '--test-control', ...extraArgs], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const url = await new Promise<string>((resolve, reject) => {
    let seen = '';
    const timer = setTimeout(() => reject(new Error('stand-in did not start')), 10_000);
    child.stdout?.on('data', (chunk: Buffer) => {
      seen += chunk.toString();
      const match = /listening on (http:\/\/\S+)/.exec(seen);
      if (match?.[1]) {
        clearTimeout(timer);
        resolve(match[1]);
      }
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`stand-in exited with ${code}`));
    });
  });
  return { url, process: child };
}

/**
 * Starts one stand-in serving the test build for each worker: the files run side by side, and
 * each worker's files share only their own stand-in's records and scripted answers, one file
 * after another as they would share a single stand-in.
 */
export default async function setup(project: TestProject) {
  const workers = Math.max(1, project.config.maxWorkers || 1);
  const webRoot = path.join(buildDir, 'web-e2e');
  const started = await Promise.allSettled(Array.from({ length: workers }, () => startStandin(webRoot)));
  const standins = started.flatMap((s) => (s.status === 'fulfilled' ? [s.value] : []));
  const stop = () => {
    for (const standin of standins) standin.process.kill('SIGTERM');
  };
  const failed = started.find((s) => s.status === 'rejected');
  if (failed) {
    stop();
    throw failed.reason;
  }
  project.provide('standinUrls', standins.map((s) => s.url));
  return stop;
}
