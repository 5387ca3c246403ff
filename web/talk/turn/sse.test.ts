import { describe, expect, it } from 'vitest';
import { readEventStream, StreamWatchdogError } from './sse';
import { ManualClock, PushStream, settle } from './testKit';

const enc = (s: string) => new TextEncoder().encode(s);

/** Feeds the chunks one read at a time and collects the payloads. */
async function readChunks(chunks: (string | Uint8Array)[], close = true) {
  const clock = new ManualClock();
  const src = new PushStream();
  const got: string[] = [];
  const done = readEventStream(src.stream, { clock, signal: new AbortController().signal, onWatchdog: () => {} }, (p) => {
    got.push(p);
  });
  for (const c of chunks) {
    src.write(c);
    await settle(3);
  }
  if (close) src.close();
  return { result: await done, got, src };
}

describe('readEventStream', () => {
  const euro = enc('data: {"text":"€ é"}\n'); // a three-byte and a two-byte character
  it.each<[string, (string | Uint8Array)[], string[]]>([
    ['a line split over two reads arrives whole', ['data: {"te', 'xt":"hi"}\n'], ['{"text":"hi"}']],
    ['multi-byte characters split across reads', [euro.slice(0, 16), euro.slice(16, 19), euro.slice(19)], ['{"text":"€ é"}']],
    ['comments, event names and blanks are ignored', [': hi\nevent: x\n\ndata:nospace\ndata: 1\n'], ['1']],
    ['CRLF line endings', ['data: {"a":1}\r\ndata: [DONE]\r\ndata: late\r\n'], ['{"a":1}']],
    ['only one trailing CR is removed', ['data: x\r\r\n'], ['x\r']],
    ['a last line without a line feed is read at the end', ['data: a\ndata: b'], ['a', 'b']],
  ])('%s', async (_n, chunks, payloads) => {
    const { got } = await readChunks(chunks);
    expect(got).toEqual(payloads);
  });

  it('"[DONE]" ends reading although the connection stays open', async () => {
    const { result, got, src } = await readChunks(['data: a\ndata: [DONE]\ndata: b\n'], false);
    expect(result).toBe('done');
    expect(got).toEqual(['a']);
    expect(src.cancelled).toBe(true);
  });

  it('a handler that throws skips its line only', async () => {
    const clock = new ManualClock();
    const src = new PushStream();
    const got: string[] = [];
    const done = readEventStream(src.stream, { clock, signal: new AbortController().signal, onWatchdog: () => {} }, (p) => {
      got.push(p);
      JSON.parse(p);
    });
    src.write('data: not json\ndata: {"ok":1}\n');
    src.close();
    expect(await done).toBe('ended');
    expect(got).toEqual(['not json', '{"ok":1}']);
  });

  it('the watchdog restarts on every read and fires after 30 s without bytes', async () => {
    const clock = new ManualClock();
    const src = new PushStream();
    let fired = 0;
    const done = readEventStream(src.stream, { clock, signal: new AbortController().signal, onWatchdog: () => fired++ }, () => {});
    const outcome = done.then(
      () => 'resolved',
      (e: unknown) => e,
    );
    clock.advance(29_000);
    src.write('data: a\n');
    await settle(3);
    clock.advance(29_000);
    expect(fired).toBe(0);
    clock.advance(1_000);
    expect(fired).toBe(1);
    expect(await outcome).toBeInstanceOf(StreamWatchdogError);
    expect(clock.pending).toBe(0);
  });

  it('an abort ends reading with an AbortError, not a watchdog error', async () => {
    const clock = new ManualClock();
    const src = new PushStream();
    const ctrl = new AbortController();
    const done = readEventStream(src.stream, { clock, signal: ctrl.signal, onWatchdog: () => {} }, () => {});
    ctrl.abort();
    await expect(done).rejects.toMatchObject({ name: 'AbortError' });
    expect(clock.pending).toBe(0);
  });
});
