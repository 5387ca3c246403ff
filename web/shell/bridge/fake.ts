// A stand-in for the host's bridge, for unit tests and for browser tests that inject it before
// the page boots (Playwright: page.addInitScript(installFakeBridge, config)). installFakeBridge
// is self-contained on purpose: Playwright serialises it into the page, so it may not close
// over anything of this module.

/**
 * A command's answer: a value or an error text, after `delayMs` (timers, so fake clocks drive
 * it); `{ hang: true }` never answers.
 */
export type FakeAnswer = ({ value: unknown } | { error: string } | { hang: true }) & { delayMs?: number };

export interface FakeBridgeConfig {
  /** Answers per command; a command without one rejects with "Command <cmd> not found". */
  answers?: Record<string, FakeAnswer>;
  /** Replaces navigator.userAgent in the page (to pose as a given host platform). */
  userAgent?: string;
}

export interface FakeHostRecord {
  calls: Array<{ cmd: string; args: Record<string, unknown> }>;
  emitted: Array<{ event: string; payload: unknown }>;
  /** Sets or replaces the answer of a command. */
  answer(cmd: string, answer: FakeAnswer): void;
  /** Delivers an event from the host to the page's listeners. */
  deliver(event: string, payload?: unknown): void;
  /** How many listeners are registered for an event. */
  listeners(event: string): number;
}

declare global {
  interface Window {
    __VORA_FAKE_HOST__?: FakeHostRecord;
  }
}

export function installFakeBridge(config: FakeBridgeConfig = {}): FakeHostRecord {
  const answers: Record<string, FakeAnswer> = { ...(config.answers ?? {}) };
  const handlers = new Map<number, { event: string; handler: (e: { event: string; payload: unknown }) => void }>();
  let nextId = 1;
  const deliver = (event: string, payload?: unknown) => {
    for (const entry of [...handlers.values()]) {
      if (entry.event === event) entry.handler({ event, payload: payload === undefined ? null : payload });
    }
  };
  const record: FakeHostRecord = {
    calls: [],
    emitted: [],
    answer(cmd, answer) {
      answers[cmd] = answer;
    },
    deliver,
    listeners(event) {
      return [...handlers.values()].filter((entry) => entry.event === event).length;
    },
  };
  const bridge = Object.freeze({
    version: 1 as const,
    invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown> {
      const copy = JSON.parse(JSON.stringify(args ?? {})) as Record<string, unknown>;
      record.calls.push({ cmd, args: copy });
      const answer = answers[cmd];
      if (!answer) return Promise.reject(`Command ${cmd} not found`);
      if ('hang' in answer) return new Promise<unknown>(() => {});
      const settle = (): Promise<unknown> =>
        'error' in answer ? Promise.reject(answer.error) : Promise.resolve(JSON.parse(JSON.stringify(answer.value ?? null)) as unknown);
      if (!answer.delayMs) return settle();
      return new Promise<unknown>((resolve) => setTimeout(resolve, answer.delayMs)).then(settle);
    },
    listen(event: string, handler: (e: { event: string; payload: unknown }) => void): Promise<() => void> {
      const id = nextId++;
      handlers.set(id, { event, handler });
      return Promise.resolve(() => {
        handlers.delete(id);
      });
    },
    emit(event: string, payload?: unknown): Promise<void> {
      const value = payload === undefined ? null : (JSON.parse(JSON.stringify(payload)) as unknown);
      record.emitted.push({ event, payload: value });
      // Like the host, an emitted event also reaches the page's own listeners.
      deliver(event, value);
      return Promise.resolve();
    },
  });
  Object.defineProperty(window, '__VORA_HOST__', { value: bridge, writable: false, configurable: true });
  Object.defineProperty(window, '__VORA_FAKE_HOST__', { value: record, writable: false, configurable: true });
  if (config.userAgent !== undefined) {
    Object.defineProperty(window.navigator, 'userAgent', { value: config.userAgent, configurable: true });
  }
  return record;
}

/** Removes an installed fake bridge (unit tests). */
export function uninstallFakeBridge(): void {
  delete (window as { __VORA_HOST__?: unknown }).__VORA_HOST__;
  delete (window as { __VORA_FAKE_HOST__?: unknown }).__VORA_FAKE_HOST__;
}
