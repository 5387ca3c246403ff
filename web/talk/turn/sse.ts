// The reply stream reader: server-sent "data: " lines over one streaming UTF-8 decoder, with an
// inactivity watchdog. "[DONE]" ends reading even while the connection stays open.

import type { Clock } from './types';

export const STREAM_WATCHDOG_MS = 30_000;
export const DONE_MARKER = '[DONE]';

/** Splits decoded text into complete lines; an unfinished last line waits for more. */
export class LineSplitter {
  private rest = '';

  push(text: string): string[] {
    const joined = this.rest + text;
    const parts = joined.split('\n');
    this.rest = parts.pop() ?? '';
    return parts.map(trimCr);
  }

  /** The unfinished last line at the end of the body (read like a complete one), if any. */
  end(): string[] {
    const rest = this.rest;
    this.rest = '';
    return rest ? [trimCr(rest)] : [];
  }
}

// One trailing carriage return belongs to a CRLF line ending, not to the line.
function trimCr(line: string): string {
  return line.endsWith('\r') ? line.slice(0, -1) : line;
}

/** The payload of a data line, or null for every other line (comments, event names, blanks). */
export function dataPayload(line: string): string | null {
  return line.startsWith('data: ') ? line.slice(6) : null;
}

export class StreamWatchdogError extends Error {
  constructor() {
    super('stream watchdog expired');
    this.name = 'StreamWatchdogError';
  }
}

export interface ReadStreamOptions {
  clock: Clock;
  watchdogMs?: number;
  /** Aborting ends the read with an AbortError. */
  signal: AbortSignal;
  /** Called once when the watchdog expires, before reading stops. */
  onWatchdog(): void;
}

function abortError(): Error {
  return new DOMException('The reply stream was aborted.', 'AbortError');
}

/**
 * Reads the body to its end or to "[DONE]", handing each data payload to `onData` in order and
 * awaiting it. Resolves "done" at the marker, "ended" when the body ends; rejects with
 * StreamWatchdogError when no bytes came for the watchdog's time, and with an AbortError when
 * `signal` aborts. A handler that throws skips its line.
 */
export async function readEventStream(
  body: ReadableStream<Uint8Array>,
  options: ReadStreamOptions,
  onData: (payload: string) => void | Promise<void>,
): Promise<'done' | 'ended'> {
  const { clock, signal } = options;
  const ms = options.watchdogMs ?? STREAM_WATCHDOG_MS;
  const reader = body.getReader();
  const decoder = new TextDecoder('utf-8');
  const lines = new LineSplitter();
  let expired = false;
  let timer: unknown = null;
  const stopTimer = () => {
    if (timer !== null) clock.clearTimeout(timer);
    timer = null;
  };
  const arm = () => {
    stopTimer();
    timer = clock.setTimeout(() => {
      timer = null;
      expired = true;
      options.onWatchdog();
      void reader.cancel().catch(() => {});
    }, ms);
  };
  const onAbort = () => {
    void reader.cancel().catch(() => {});
  };
  signal.addEventListener('abort', onAbort);
  const check = () => {
    if (expired) throw new StreamWatchdogError();
    if (signal.aborted) throw abortError();
  };
  try {
    check();
    arm();
    for (;;) {
      let chunk: ReadableStreamReadResult<Uint8Array>;
      try {
        chunk = await reader.read();
      } catch (err) {
        check();
        throw err;
      }
      check();
      if (chunk.done) {
        for (const line of [...lines.push(decoder.decode()), ...lines.end()]) {
          const payload = dataPayload(line);
          if (payload === DONE_MARKER) return 'done';
          if (payload !== null) await handle(onData, payload);
          check();
        }
        return 'ended';
      }
      if (chunk.value.byteLength > 0) arm();
      for (const line of lines.push(decoder.decode(chunk.value, { stream: true }))) {
        const payload = dataPayload(line);
        if (payload === null) continue;
        if (payload === DONE_MARKER) {
          void reader.cancel().catch(() => {});
          return 'done';
        }
        await handle(onData, payload);
        check();
      }
    }
  } finally {
    stopTimer();
    signal.removeEventListener('abort', onAbort);
  }
}

async function handle(onData: (payload: string) => void | Promise<void>, payload: string): Promise<void> {
  try {
    await onData(payload);
  } catch {
    // a malformed line or a failing handler skips the line; reading goes on
  }
}
