import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import type { TestProject } from 'vitest/node';

declare module 'vitest' {
  export interface ProvidedContext {
    standinUrl: string;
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

export default async function setup(project: TestProject) {
  const standin = await startStandin(path.join(buildDir, 'web-e2e'));
  project.provide('standinUrl', standin.url);
  return () => {
    standin.process.kill('SIGTERM');
  };
}
