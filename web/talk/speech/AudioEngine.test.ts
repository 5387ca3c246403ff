import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AudioEngine, REST_AFTER_MS, WAKE_MS } from './AudioEngine';
import { NO_AUDIO_PLATFORM } from './platform';

/** A scripted stand-in for the browser's audio context; sources end only when told. */
class FakeContext {
  static resume: () => Promise<void> = () => Promise.resolve();
  static decode: (data: ArrayBuffer) => Promise<{ duration: number }> = () => Promise.resolve({ duration: 0.2 });
  static made: FakeContext[] = [];
  state: AudioContextState = 'running';
  sampleRate = 44100;
  destination = {};
  gains: Array<{ gain: { value: number } }> = [];
  sources: Array<{ onended: (() => void) | null; stopped: boolean; started: boolean }> = [];
  decoded: ArrayBuffer[] = [];
  constructor() {
    FakeContext.made.push(this);
  }
  resume() {
    return FakeContext.resume().then(() => {
      if (this.state === 'suspended') this.state = 'running';
    });
  }
  suspend() {
    this.state = 'suspended';
    return Promise.resolve();
  }
  close() {
    this.state = 'closed';
    return Promise.resolve();
  }
  decodeAudioData(data: ArrayBuffer) {
    this.decoded.push(data);
    return FakeContext.decode(data);
  }
  createBuffer(_channels: number, length: number, rate: number) {
    return { duration: length / rate, copyToChannel() {} };
  }
  createGain() {
    const gain = { gain: { value: -1 }, connect() {}, disconnect() {} };
    this.gains.push(gain);
    return gain;
  }
  createBufferSource() {
    const source = {
      buffer: null as unknown,
      onended: null as (() => void) | null,
      stopped: false,
      started: false,
      connect() {},
      disconnect() {},
      start() {
        source.started = true;
      },
      stop() {
        source.stopped = true;
      },
    };
    this.sources.push(source);
    return source;
  }
}

const platform = { ...NO_AUDIO_PLATFORM, supportsWebAudio: true };
const fakeWindow = () => ({ AudioContext: FakeContext, document }) as unknown as Window;
const bytes = () => new Uint8Array([1, 2, 3, 4]);

beforeEach(() => {
  vi.useFakeTimers();
  FakeContext.made = [];
  FakeContext.resume = () => Promise.resolve();
  FakeContext.decode = () => Promise.resolve({ duration: 0.2 });
});
afterEach(() => vi.useRealTimers());

describe('Web Audio playback', () => {
  it('follows the volume on every tick, reports a level while playing and 0 at the end', async () => {
    const engine = new AudioEngine(platform, fakeWindow());
    const volumeRef = { current: 1 };
    const levels: number[] = [];
    let done = false;
    const played = engine.playBytes(bytes(), { volumeRef, onAmplitude: (l) => levels.push(l) }).then(() => (done = true));
    await vi.advanceTimersByTimeAsync(0);
    const ctx = FakeContext.made[0]!;
    expect(ctx.gains[0]!.gain.value).toBe(1);
    volumeRef.current = 0.12; // push-to-talk held
    await vi.advanceTimersByTimeAsync(120);
    expect(ctx.gains[0]!.gain.value).toBe(0.12);
    volumeRef.current = 7;
    await vi.advanceTimersByTimeAsync(120);
    expect(ctx.gains[0]!.gain.value).toBe(1); // clamped
    expect(levels.every((l) => l >= 0.25 && l < 0.5)).toBe(true);
    ctx.sources[0]!.onended!();
    await played;
    expect(done).toBe(true);
    expect(levels.at(-1)).toBe(0);
    expect(engine.playLog.at(-1)).toMatchObject({ path: 'webaudio', end: 'ended' });
  });

  it('decodes a copy of the bytes, so the caller keeps them', async () => {
    const engine = new AudioEngine(platform, fakeWindow());
    const clip = bytes();
    const played = engine.playBytes(clip);
    await vi.advanceTimersByTimeAsync(0);
    const ctx = FakeContext.made[0]!;
    expect(ctx.decoded[0]).not.toBe(clip.buffer);
    expect([...new Uint8Array(ctx.decoded[0]!)]).toEqual([1, 2, 3, 4]);
    ctx.sources[0]!.onended!();
    await played;
  });

  it('plays uncompressed WAV without the decoder, for the length it holds', async () => {
    const engine = new AudioEngine(platform, fakeWindow());
    // RIFF/WAVE, 16-bit mono at 22,050 Hz, 11,025 frames (half a second).
    const header = new DataView(new ArrayBuffer(44));
    [...'RIFF'].forEach((c, i) => header.setUint8(i, c.charCodeAt(0)));
    header.setUint32(4, 36 + 22050, true);
    [...'WAVEfmt '].forEach((c, i) => header.setUint8(8 + i, c.charCodeAt(0)));
    header.setUint32(16, 16, true);
    header.setUint16(20, 1, true);
    header.setUint16(22, 1, true);
    header.setUint32(24, 22050, true);
    header.setUint32(28, 44100, true);
    header.setUint16(32, 2, true);
    header.setUint16(34, 16, true);
    [...'data'].forEach((c, i) => header.setUint8(36 + i, c.charCodeAt(0)));
    header.setUint32(40, 22050, true);
    const clip = new Uint8Array(44 + 22050);
    clip.set(new Uint8Array(header.buffer));
    const played = engine.playBytes(clip);
    await vi.advanceTimersByTimeAsync(0);
    const ctx = FakeContext.made[0]!;
    expect(ctx.decoded).toHaveLength(0);
    expect(ctx.sources[0]!.started).toBe(true);
    expect(engine.playLog.at(-1)?.durationMs).toBeCloseTo(500, 0);
    ctx.sources[0]!.onended!();
    await played;
  });

  it('a clip whose end never comes is finished by the guard 500 ms after its length', async () => {
    FakeContext.decode = () => Promise.resolve({ duration: 0.2501 });
    const engine = new AudioEngine(platform, fakeWindow());
    let done = false;
    void engine.playBytes(bytes()).then(() => (done = true));
    await vi.advanceTimersByTimeAsync(750);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1); // ceil(250.1) + 500 = 751
    expect(done).toBe(true);
    expect(FakeContext.made[0]!.sources[0]!.stopped).toBe(true);
    expect(engine.playLog.at(-1)?.end).toBe('guard');
  });

  it('an abort stops the source at once; an already aborted signal plays nothing', async () => {
    const engine = new AudioEngine(platform, fakeWindow());
    const controller = new AbortController();
    const played = engine.playBytes(bytes(), { signal: controller.signal });
    await vi.advanceTimersByTimeAsync(0);
    controller.abort();
    await played;
    expect(FakeContext.made[0]!.sources[0]!.stopped).toBe(true);
    await engine.playBytes(bytes(), { signal: controller.signal });
    expect(FakeContext.made[0]!.sources).toHaveLength(1);
  });

  it.each([
    ['rejects', () => Promise.reject(new Error('bad data')), '[AudioEngine] decodeAudioData failed:'],
    [
      'throws',
      () => {
        throw new Error('bad call');
      },
      '[AudioEngine] decodeAudioData threw synchronously:',
    ],
  ])('a clip whose decoding %s is skipped with a warning', async (_name, decode, warning) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    FakeContext.decode = decode as typeof FakeContext.decode;
    const engine = new AudioEngine(platform, fakeWindow());
    await engine.playBytes(bytes());
    expect(warn.mock.calls[0]?.[0]).toBe(warning);
    expect(FakeContext.made[0]!.sources).toHaveLength(0);
  });
});

describe('the context', () => {
  it('a suspended context that does not resume within 400 ms sends the clip to the audio element', async () => {
    FakeContext.resume = () => new Promise(() => {});
    const engine = new AudioEngine(platform, fakeWindow());
    (engine.createContext() as unknown as FakeContext).state = 'suspended';
    const html = vi.spyOn(engine, '_playViaHtmlAudio').mockResolvedValue();
    const played = engine.playBytes(bytes());
    await vi.advanceTimersByTimeAsync(399);
    expect(html).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    await played;
    expect(html).toHaveBeenCalledOnce();
  });

  it('unlock acts once; close forgets the context and the unlocked flag; no Web Audio gives no context', async () => {
    const engine = new AudioEngine(platform, fakeWindow());
    engine.unlock();
    engine.unlock();
    expect(FakeContext.made).toHaveLength(1);
    expect(FakeContext.made[0]!.sources).toHaveLength(1);
    await engine.close();
    expect(engine.getContext()).toBeNull();
    expect(engine._unlocked).toBe(false);
    expect(engine.createContext()).not.toBe(FakeContext.made[0]);
    await expect(new AudioEngine(NO_AUDIO_PLATFORM, fakeWindow()).ensureRunning()).resolves.toBeNull();
  });

  it('play decodes standard base64 and refuses text that is not base64', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const engine = new AudioEngine(platform, fakeWindow());
    const spy = vi.spyOn(engine, 'playBytes').mockResolvedValue();
    await engine.play('AQIDBA==');
    expect(spy).toHaveBeenCalledWith(new Uint8Array([1, 2, 3, 4]), {});
    await engine.play('not base64!');
    expect(warn).toHaveBeenCalledWith('[AudioEngine] base64 decode failed');
    expect(spy).toHaveBeenCalledOnce();
  });
});

describe('a resting context', () => {
  it('is suspended while nothing plays, runs for each clip and stays running between pieces', async () => {
    const engine = new AudioEngine(platform, fakeWindow());
    const ctx = engine.createContext() as unknown as FakeContext;
    engine.setResting(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(ctx.state).toBe('suspended');

    // A reply's pieces: the context resumes for the first and is not suspended under any.
    for (let piece = 0; piece < 2; piece++) {
      const played = engine.playBytes(bytes());
      await vi.advanceTimersByTimeAsync(0);
      expect(ctx.state).toBe('running');
      ctx.sources.at(-1)!.onended?.();
      await played;
      await vi.advanceTimersByTimeAsync(REST_AFTER_MS - 1);
      expect(ctx.state).toBe('running');
    }
    FakeContext.decode = () => Promise.resolve({ duration: 10 });
    const long = engine.playBytes(bytes());
    await vi.advanceTimersByTimeAsync(REST_AFTER_MS * 2);
    expect(ctx.state).toBe('running');
    ctx.sources.at(-1)!.onended?.();
    await long;
    await vi.advanceTimersByTimeAsync(REST_AFTER_MS);
    expect(ctx.state).toBe('suspended');

    // Woken ahead of a reply, it runs until the reply has had time to come.
    engine.wake();
    await vi.advanceTimersByTimeAsync(WAKE_MS - 1);
    expect(ctx.state).toBe('running');
    await vi.advanceTimersByTimeAsync(1);
    expect(ctx.state).toBe('suspended');

    // No longer resting: it runs again, and stays running once a clip has played.
    engine.setResting(false);
    await vi.advanceTimersByTimeAsync(0);
    expect(ctx.state).toBe('running');
    const after = engine.playBytes(bytes());
    await vi.advanceTimersByTimeAsync(0);
    ctx.sources.at(-1)!.onended?.();
    await after;
    await vi.advanceTimersByTimeAsync(REST_AFTER_MS * 2);
    expect(ctx.state).toBe('running');
  });
});

describe('HTML audio playback', () => {
  it('an element that stalls without ending is finished by the same guard, and its URL is revoked', async () => {
    const revoke = vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {});
    vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:clip');
    let element!: HTMLAudioElement;
    const create = document.createElement.bind(document);
    vi.spyOn(document, 'createElement').mockImplementation((tag: string) => {
      const el = create(tag);
      if (tag === 'audio') {
        element = el as HTMLAudioElement;
        Object.defineProperty(el, 'duration', { value: 0.3 });
        Object.defineProperty(el, 'play', { value: () => Promise.resolve() });
        Object.defineProperty(el, 'pause', { value: () => {} });
        Object.defineProperty(el, 'load', { value: () => {} });
      }
      return el;
    });
    const engine = new AudioEngine(NO_AUDIO_PLATFORM, fakeWindow());
    const volumeRef = { current: 0.5 };
    let done = false;
    void engine.playBytes(bytes(), { volumeRef }).then(() => (done = true));
    await vi.advanceTimersByTimeAsync(0);
    element.onplaying!(new Event('playing'));
    volumeRef.current = 0.12;
    await vi.advanceTimersByTimeAsync(120);
    expect(element.volume).toBeCloseTo(0.12);
    await vi.advanceTimersByTimeAsync(679);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1); // 300 + 500 after it started playing
    expect(done).toBe(true);
    expect(revoke).toHaveBeenCalledWith('blob:clip');
    expect(engine.playLog.at(-1)).toMatchObject({ path: 'html', end: 'guard' });
  });
});
