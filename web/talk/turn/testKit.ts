// Test doubles for the turn controller: a manual clock, a stream the test writes into, and a
// full set of recording services.

import { vi } from 'vitest';
import type { Clock, SpeechTurn, TalkServices } from './types';

export class ManualClock implements Clock {
  private t = 0;
  private seq = 0;
  private timers = new Map<number, { at: number; fn: () => void }>();

  now(): number {
    return this.t;
  }
  setTimeout(fn: () => void, ms: number): unknown {
    const id = ++this.seq;
    this.timers.set(id, { at: this.t + ms, fn });
    return id;
  }
  clearTimeout(handle: unknown): void {
    this.timers.delete(handle as number);
  }
  get pending(): number {
    return this.timers.size;
  }
  /** Moves time on, firing due timers in order. */
  advance(ms: number): void {
    const end = this.t + ms;
    for (;;) {
      const due = [...this.timers].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
      if (!due) break;
      this.timers.delete(due[0]);
      this.t = due[1].at;
      due[1].fn();
    }
    this.t = end;
  }
}

/** Lets pending promise callbacks run. */
export async function settle(rounds = 20): Promise<void> {
  for (let i = 0; i < rounds; i++) await Promise.resolve();
  await new Promise((r) => setTimeout(r, 0));
}

export class PushStream {
  readonly stream: ReadableStream<Uint8Array>;
  private ctrl!: ReadableStreamDefaultController<Uint8Array>;
  cancelled = false;
  constructor() {
    this.stream = new ReadableStream<Uint8Array>({
      start: (c) => {
        this.ctrl = c;
      },
      cancel: () => {
        this.cancelled = true;
      },
    });
  }
  write(chunk: string | Uint8Array): void {
    if (this.cancelled) return;
    this.ctrl.enqueue(typeof chunk === 'string' ? new TextEncoder().encode(chunk) : chunk);
  }
  close(): void {
    try {
      this.ctrl.close();
    } catch {
      // already cancelled by the reader
    }
  }
}

export function sseResponse(lines: string[], status = 200): Response {
  return new Response(lines.join(''), { status, headers: { 'Content-Type': 'text/event-stream' } });
}

export const data = (obj: unknown) => `data: ${JSON.stringify(obj)}\n`;

export interface FakeSpeech extends SpeechTurn {
  pushed: string[];
  flushed: boolean;
  aborted: boolean;
  release(): void;
}

export function fakeSpeechPort() {
  const turns: FakeSpeech[] = [];
  const port = {
    beginTurn(): SpeechTurn {
      const abort = new AbortController();
      let release!: () => void;
      const done = new Promise<void>((r) => (release = r));
      const t: FakeSpeech = {
        pushed: [],
        flushed: false,
        aborted: false,
        signal: abort.signal,
        push: (s) => void t.pushed.push(s),
        flush: () => void (t.flushed = true),
        drained: () => done,
        abort: () => {
          t.aborted = true;
          abort.abort();
          release();
        },
        release: () => release(),
      };
      turns.push(t);
      return t;
    },
  };
  return { port, turns };
}

export function memoryStorage() {
  const map = new Map<string, string>();
  return {
    map,
    getItem: (k: string) => map.get(k) ?? null,
    setItem: (k: string, v: string) => void map.set(k, v),
    removeItem: (k: string) => void map.delete(k),
    keys: () => [...map.keys()],
  };
}

type FetchHandler = (path: string, init: RequestInit | undefined) => Promise<Response> | Response;

/** Services with recording fakes; `overrides` replace any of them. */
export function fakeServices(fetchHandler: FetchHandler, overrides: Partial<TalkServices> = {}) {
  const clock = new ManualClock();
  const speech = fakeSpeechPort();
  const storage = memoryStorage();
  const emitted: [string, unknown][] = [];
  const logs: [string, string, unknown][] = [];
  const requests: { path: string; body: unknown }[] = [];
  let token: string | null = null;
  const authFetch = vi.fn(async (path: string, init?: RequestInit) => {
    let body: unknown = undefined;
    if (typeof init?.body === 'string') body = JSON.parse(init.body);
    requests.push({ path, body });
    const signal = init?.signal;
    if (signal?.aborted) throw new DOMException('aborted', 'AbortError');
    const answer = Promise.resolve(fetchHandler(path, init));
    if (!signal) return answer;
    return new Promise<Response>((resolve, reject) => {
      signal.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
      answer.then(resolve, reject);
    });
  });
  const memory = {
    recentExchanges: vi.fn(async () => [] as { userMessage: string; assistantMessage: string }[]),
    buildPatternContext: vi.fn(async () => ''),
    wantsRecall: vi.fn(() => false),
    embedText: vi.fn(async () => [0.1, 0.2]),
    recallSimilar: vi.fn(async () => [] as string[]),
    getProfile: vi.fn(async () => ({}) as Record<string, unknown>),
    setProfileField: vi.fn(async () => {}),
    saveExchange: vi.fn(async () => 'ex-1'),
    saveEmbedding: vi.fn(async () => {}),
    scheduleSyncContextPush: vi.fn(() => {}),
    extractMemory: vi.fn(async () => {}),
    maybeReflect: vi.fn(async () => {}),
  };
  const listening = { stopListening: vi.fn(), returnToListening: vi.fn() };
  const services: TalkServices = {
    authFetch,
    apiFetch: authFetch,
    host: { isShell: () => false, emit: async (e, p) => void emitted.push([e, p]) },
    clock,
    storage,
    accessToken: () => token,
    signOut: vi.fn(() => {
      token = null;
    }),
    memory,
    meta: { get: async () => '', set: async () => {} },
    speech: speech.port,
    listening,
    localModel: { localModelId: () => null, streamLocalCompanionReply: async function* () {} },
    dataVizPositions: (spec: unknown) => {
      const s = spec as { n?: number };
      return new Float32Array(3 * (s.n ?? 64));
    },
    sessionId: () => 'sess-1',
    language: () => 'en',
    pageHidden: () => false,
    pushEndpoint: async () => null,
    openUrl: vi.fn(),
    writeClipboard: vi.fn(async () => {}),
    log: (level, message, detail) => void logs.push([level, message, detail]),
    ...overrides,
  };
  return {
    services,
    clock,
    speech,
    storage,
    emitted,
    logs,
    requests,
    memory,
    listening,
    authFetch,
    signIn: (t = 'tok') => {
      token = t;
    },
  };
}
