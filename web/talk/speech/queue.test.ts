import { afterEach, describe, expect, it, vi } from 'vitest';
import type { AudioEngine, PlayOptions } from './AudioEngine';
import {
  beginSpeechTurn,
  createSpeechPort,
  currentSpeechTurn,
  interruptCurrentSpeech,
  SpeechTurn,
  type SpeechTurnOptions,
} from './queue';
import { resetSpeechMode, speechModeForPage } from './mode';
import { installFakeBridge, uninstallFakeBridge } from '../../shell/bridge/fake';

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

/** Synthesis whose answers the test releases one by one, and an engine that logs each clip. */
function rig(extra: Partial<SpeechTurnOptions> = {}) {
  const requested: string[] = [];
  const answers = new Map<string, ReturnType<typeof deferred<Uint8Array | null>>>();
  const log: string[] = [];
  const playing: Array<{ text: string; options: PlayOptions; end: () => void }> = [];
  const fetchSpeech = vi.fn((text: string, _tag: string) => {
    requested.push(text);
    const d = deferred<Uint8Array | null>();
    answers.set(text, d);
    return d.promise;
  });
  const engine = {
    playBytes: vi.fn((bytes: Uint8Array, options: PlayOptions) => {
      const text = new TextDecoder().decode(bytes);
      log.push(`start ${text}`);
      return new Promise<void>((resolve) => {
        const end = () => {
          log.push(`end ${text}`);
          resolve();
        };
        options.signal?.addEventListener('abort', end);
        playing.push({ text, options, end });
      });
    }),
  } as unknown as AudioEngine;
  const ended = vi.fn();
  const started = vi.fn();
  const turn = new SpeechTurn({
    generation: 7,
    mode: 'web',
    languageTag: 'de-DE',
    fetchSpeech,
    engine: () => engine,
    onSpeakingEnded: ended,
    onSpeakingStarted: started,
    ...extra,
  });
  const answer = async (text: string, bytes: Uint8Array | null = new TextEncoder().encode(text)) => {
    answers.get(text)!.resolve(bytes);
    await flush();
  };
  const finishClip = async () => {
    playing.shift()!.end();
    await flush();
  };
  return { turn, requested, log, fetchSpeech, answer, finishClip, ended, started, playing };
}

afterEach(() => {
  uninstallFakeBridge();
  resetSpeechMode();
});

describe('the speech of one turn', () => {
  it('starts every synthesis at once and plays in cut order whatever order the answers come in', async () => {
    const r = rig();
    r.turn.push('Hello there. ');
    r.turn.push('How are you? ');
    r.turn.push('Fine');
    r.turn.end();
    await flush();
    expect(r.requested).toEqual(['Hello there.', 'How are you?', 'Fine']);
    expect(r.fetchSpeech.mock.calls.every(([, tag]) => tag === 'de-DE')).toBe(true);

    await r.answer('Fine');
    await r.answer('How are you?');
    expect(r.log).toEqual([]); // the first piece is not there yet
    await r.answer('Hello there.');
    expect(r.log).toEqual(['start Hello there.']);
    expect(r.started).toHaveBeenCalledWith(7);
    await r.finishClip();
    await r.finishClip();
    expect(r.ended).not.toHaveBeenCalled();
    await r.finishClip();
    await r.turn.finished;
    expect(r.log).toEqual([
      'start Hello there.', 'end Hello there.',
      'start How are you?', 'end How are you?',
      'start Fine', 'end Fine',
    ]);
    expect(r.ended).toHaveBeenCalledExactlyOnceWith(7, { interrupted: false });
  });

  it('cuts at most one piece per delta and speaks what is left whole at the end', async () => {
    const r = rig();
    r.turn.push('One sentence here. Two sentences here. Three here. ');
    expect(r.turn.pending).toBe('Two sentences here. Three here. ');
    r.turn.push('And');
    expect(r.turn.pending).toBe('Three here. And');
    r.turn.end();
    await flush();
    expect(r.requested).toEqual(['One sentence here.', 'Two sentences here.', 'Three here. And']);
  });

  it('sends no blank remainder for synthesis and skips a piece whose synthesis failed', async () => {
    const r = rig();
    r.turn.push('First piece here. ');
    r.turn.push('Second piece here. ');
    r.turn.push('  \n');
    r.turn.end();
    await flush();
    expect(r.requested).toEqual(['First piece here.', 'Second piece here.']);
    await r.answer('First piece here.', null);
    await r.answer('Second piece here.');
    expect(r.log).toEqual(['start Second piece here.']);
    await r.finishClip();
    await r.turn.finished;
    expect(r.ended).toHaveBeenCalledWith(7, { interrupted: false });
  });

  it('an interruption silences the playing clip and nothing queued plays, late answers included', async () => {
    const r = rig();
    r.turn.push('Piece number one. ');
    r.turn.push('Piece number two. ');
    r.turn.push('Three');
    await flush();
    await r.answer('Piece number one.');
    expect(r.log).toEqual(['start Piece number one.']);
    r.turn.interrupt();
    expect(r.log).toEqual(['start Piece number one.', 'end Piece number one.']);
    expect(r.ended).toHaveBeenCalledExactlyOnceWith(7, { interrupted: true });
    await r.answer('Piece number two.');
    r.turn.push('More text arrives. ');
    r.turn.end();
    await flush();
    await r.turn.finished;
    expect(r.log).toEqual(['start Piece number one.', 'end Piece number one.']);
    expect(r.requested).toEqual(['Piece number one.', 'Piece number two.']);
    expect(r.turn.interrupted).toBe(true);
    expect(r.ended).toHaveBeenCalledTimes(1);
  });

  it('passes the volume holder and amplitude setter to the engine; an interruption writes level 0', async () => {
    const volumeRef = { current: 0.12 };
    const onAmplitude = vi.fn();
    const r = rig({ volumeRef, onAmplitude });
    r.turn.push('Hello there. ');
    await flush();
    await r.answer('Hello there.');
    expect(r.playing[0]!.options.volumeRef).toBe(volumeRef);
    expect(r.playing[0]!.options.onAmplitude).toBe(onAmplitude);
    r.turn.interrupt();
    expect(onAmplitude).toHaveBeenLastCalledWith(0);
  });

  it('plays nothing while the page has no audio engine, and the turn still drains', async () => {
    const r = rig({ engine: () => null });
    r.turn.push('Hello there. ');
    r.turn.end();
    await flush();
    await r.answer('Hello there.');
    await r.turn.finished;
    expect(r.started).not.toHaveBeenCalled();
    expect(r.ended).toHaveBeenCalledWith(7, { interrupted: false });
  });

  it('a new turn interrupts the speech of the previous one', async () => {
    const ended = vi.fn();
    const fetchSpeech = () => Promise.resolve(null);
    const first = beginSpeechTurn({ generation: 1, mode: 'web', fetchSpeech, onSpeakingEnded: ended });
    const second = beginSpeechTurn({ generation: 2, mode: 'web', fetchSpeech, onSpeakingEnded: ended });
    expect(first.interrupted).toBe(true);
    expect(ended).toHaveBeenCalledWith(1, { interrupted: true });
    expect(currentSpeechTurn()).toBe(second);
    interruptCurrentSpeech();
    expect(second.interrupted).toBe(true);
  });
});

describe('native speech', () => {
  it('on a host that says it speaks, each piece goes to speak_text and waits for its answer', async () => {
    const host = installFakeBridge({ answers: { get_speech_capabilities: { value: { native: true } } } });
    let release!: () => void;
    const answered = new Promise<void>((r) => (release = r));
    const turn = new SpeechTurn({ generation: 1 });
    const realInvoke = window.__VORA_HOST__!.invoke;
    // speak_text answers only when released, so the second piece has to wait.
    Object.defineProperty(window, '__VORA_HOST__', {
      configurable: true,
      value: {
        ...window.__VORA_HOST__,
        invoke: (cmd: string, args?: Record<string, unknown>) =>
          cmd === 'speak_text' ? realInvoke(cmd, args).catch(() => null).then(() => answered) : realInvoke(cmd, args),
      },
    });
    turn.push('Hello there. ');
    turn.push('And then more.');
    turn.end();
    await flush();
    expect(host.calls.filter((c) => c.cmd === 'speak_text').map((c) => c.args)).toEqual([{ text: 'Hello there.' }]);
    release();
    await turn.finished;
    expect(host.calls.filter((c) => c.cmd === 'speak_text').map((c) => c.args)).toEqual([
      { text: 'Hello there.' },
      { text: 'And then more.' },
    ]);
  });

  // A Mac user agent makes no difference: only the host's answer counts.
  it.each([
    ['a host without the capabilities command', undefined, 'web'],
    ['a host that answers native false', { value: { native: false } }, 'web'],
    ['a host that answers native true', { value: { native: true } }, 'native'],
    ['a host whose answer fails', { error: 'boom' }, 'web'],
  ] as const)('%s speaks through the matching path', async (_name, answer, mode) => {
    installFakeBridge({
      userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15',
      answers: answer ? { get_speech_capabilities: answer } : {},
    });
    await expect(speechModeForPage()).resolves.toBe(mode);
  });

  it('a browser speaks through the page without asking anyone', async () => {
    await expect(speechModeForPage()).resolves.toBe('web');
  });
});

describe('the speech port', () => {
  it('gives each generation its own turn, with the controller names for its calls', async () => {
    const played: string[] = [];
    const engine = {
      playBytes: (b: Uint8Array) => (played.push(new TextDecoder().decode(b)), Promise.resolve()),
    } as unknown as AudioEngine;
    const port = createSpeechPort({
      mode: 'web',
      engine: () => engine,
      fetchSpeech: (text) => Promise.resolve(new TextEncoder().encode(text)),
    });
    const first = port.beginTurn(1);
    const second = port.beginTurn(2);
    expect(first.signal.aborted).toBe(true);
    second.push('Well, I think that');
    second.flush();
    await second.drained();
    expect(played).toEqual(['Well, I think', 'that']);
    second.abort();
    expect(second.interrupted).toBe(true);
  });
});
