// @vitest-environment node
import { readFileSync } from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const source = readFileSync(path.resolve(import.meta.dirname, '../public/early-errors.js'), 'utf8');

interface Posted {
  url: string;
  init: { method: string; headers: Record<string, string>; body: string; keepalive: boolean };
}

function loadReporter({ idle }: { idle: boolean }) {
  const listeners: Record<string, (event: unknown) => void> = {};
  const posted: Posted[] = [];
  const idleCalls: Array<{ fn: () => void; options: unknown }> = [];
  const context: Record<string, unknown> = {
    window: { addEventListener: (type: string, fn: (event: unknown) => void) => (listeners[type] = fn) },
    location: { origin: 'https://vora.example', pathname: '/auth/callback', href: 'https://vora.example/auth/callback?token=secret' },
    navigator: { userAgent: 'TestAgent/1' },
    fetch: (url: string, init: Posted['init']) => {
      posted.push({ url, init });
      return Promise.resolve({});
    },
    setTimeout,
    Date,
    JSON,
  };
  if (idle) context.requestIdleCallback = (fn: () => void, options: unknown) => idleCalls.push({ fn, options });
  vm.runInNewContext(source, context);
  const batches = () => posted.map((p) => (JSON.parse(p.init.body) as { batch: Array<Record<string, unknown>> }).batch);
  return { listeners, posted, batches, idleCalls };
}

describe('early-errors.js', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('posts the start-up entry, then errors and rejections, after 200 ms without idle callbacks', () => {
    const reporter = loadReporter({ idle: false });
    reporter.listeners.error!({ message: 'boom', filename: 'https://vora.example/a.js', lineno: 3, colno: 9, error: { stack: 'Error: boom\n at a.js:3' } });
    reporter.listeners.unhandledrejection!({ reason: { message: 'nope', stack: 'Error: nope' } });
    reporter.listeners.unhandledrejection!({ reason: 'plain text' });
    reporter.listeners.unhandledrejection!({ reason: undefined });
    vi.advanceTimersByTime(199);
    expect(reporter.posted).toHaveLength(0);
    vi.advanceTimersByTime(1);

    expect(reporter.posted).toHaveLength(1);
    const { url, init } = reporter.posted[0]!;
    expect(url).toBe('/api/dev/log');
    expect(init).toMatchObject({ method: 'POST', headers: { 'content-type': 'application/json' }, keepalive: true });
    const batch = reporter.batches()[0]!;
    expect(batch.map((e) => [e.level, e.message])).toEqual([
      ['info', 'early-errors.js loaded on TestAgent/1'],
      ['error', 'boom [https://vora.example/a.js:3]'],
      ['error', 'nope'],
      ['error', 'plain text'],
      ['error', 'Unhandled promise rejection'],
    ]);
    expect(batch[0]!.ctx).toBeUndefined();
    expect(batch[1]).toMatchObject({ stack: 'Error: boom\n at a.js:3', ctx: { type: 'onerror', filename: 'https://vora.example/a.js', lineno: 3, colno: 9 } });
    expect(batch[2]).toMatchObject({ stack: 'Error: nope', ctx: { type: 'unhandledrejection' } });
    expect(typeof batch[1]!.ts).toBe('number');
  });

  it('sends origin and path only, never the query (a sign-in link carries a token)', () => {
    const reporter = loadReporter({ idle: false });
    vi.advanceTimersByTime(200);
    const entry = reporter.batches()[0]![0]!;
    expect(entry.url).toBe('https://vora.example/auth/callback');
    expect(reporter.posted[0]!.init.body).not.toContain('secret');
  });

  it('uses an idle callback within 500 ms when there is one; an empty queue sends nothing', () => {
    const reporter = loadReporter({ idle: true });
    expect(reporter.idleCalls).toHaveLength(1);
    expect(reporter.idleCalls[0]!.options).toEqual({ timeout: 500 });
    reporter.idleCalls[0]!.fn();
    expect(reporter.posted).toHaveLength(1);
    reporter.listeners.error!({ message: '', filename: '', lineno: 0, colno: 0, error: null });
    expect(reporter.idleCalls).toHaveLength(2);
    reporter.idleCalls[1]!.fn();
    expect(reporter.batches()[1]!.map((e) => e.message)).toEqual(['Script error']);
    reporter.idleCalls[1]!.fn();
    expect(reporter.posted).toHaveLength(2);
  });
});
