// The page's one audio context: plays the synthesised reply pieces (Web Audio, or an HTML audio
// element when the context does not run), follows the push-to-talk volume while a clip plays
// and feeds a level to the particle body. The microphone analysis shares the context, unless it
// runs on one of its own: the context then rests (suspended) while nothing plays.

import { detectAudioPlatform, NO_AUDIO_PLATFORM, type AudioPlatform } from './platform';
import { readWav, wavBuffer } from './wav';

export interface VolumeHolder {
  current: number;
}

export interface PlayOptions {
  signal?: AbortSignal;
  /** Called with a level from 0 to 1 while a clip plays, and 0 when it ends. */
  onAmplitude?: (level: number) => void;
  /** The volume, read again on every tick; 1 when absent. */
  volumeRef?: VolumeHolder;
}

/** How one clip went, kept in the engine's play log (newest last). */
export interface ClipRecord {
  id: number;
  path: 'webaudio' | 'html';
  bytes: number;
  /** Decoded length in ms (Web Audio), or the element's once known. */
  durationMs?: number;
  startedAt?: number;
  endedAt?: number;
  end?: 'ended' | 'aborted' | 'guard' | 'error' | 'blocked' | 'undecodable';
}

const TICK_MS = 120;
const GUARD_EXTRA_MS = 500;
const RESUME_WAIT_MS = 400;
/** How long a resting context stays running after a clip, for the reply's next piece. */
export const REST_AFTER_MS = 3000;
/** How long a resting context woken ahead of a reply waits for it. */
export const WAKE_MS = 10_000;
/** How long an element may take to learn its length before the clip is given up. */
const LOAD_GUARD_MS = 10_000;
const PLAY_LOG_LIMIT = 100;

type ContextConstructor = new () => AudioContext;

function copyOf(bytes: Uint8Array): ArrayBuffer {
  const copy = new Uint8Array(bytes.byteLength);
  copy.set(bytes);
  return copy.buffer;
}

function level(): number {
  return 0.25 + Math.random() * 0.25;
}

export class AudioEngine {
  readonly platform: AudioPlatform;
  _ctx: AudioContext | null = null;
  _unlocked = false;
  /** The last clips played, for diagnostics and tests. */
  readonly playLog: ClipRecord[] = [];
  private readonly win: Window | undefined;
  private nextClip = 1;
  private resting = false;
  private playing = 0;
  private restTimer: ReturnType<typeof setTimeout> | undefined;

  constructor(platform?: AudioPlatform, win: Window | undefined = typeof window === 'undefined' ? undefined : window) {
    this.win = win;
    this.platform = platform ?? (win ? detectAudioPlatform(win) : { ...NO_AUDIO_PLATFORM });
  }

  /** Prepares playback inside a user gesture: a silent frame and a resume, once per engine. */
  unlock(): void {
    if (this._unlocked) return;
    this._unlocked = true;
    try {
      const ctx = this._getOrCreateContext();
      if (!ctx) return;
      const buffer = ctx.createBuffer(1, 1, 22050);
      const source = ctx.createBufferSource();
      source.buffer = buffer;
      source.connect(ctx.destination);
      source.start(0);
      ctx.resume().catch(() => {});
    } catch {
      // a browser that refuses here plays through the element later
    }
  }

  createContext(): AudioContext | null {
    return this._getOrCreateContext();
  }

  getContext(): AudioContext | null {
    return this._ctx;
  }

  /**
   * Whether the context may rest: suspended while nothing plays (from `REST_AFTER_MS` after the
   * last clip), since a running context is rendered all the time even when silent. Playing
   * resumes it. Off, it runs again.
   */
  setResting(resting: boolean): void {
    this.resting = resting;
    clearTimeout(this.restTimer);
    if (resting) this.restSoon(0);
    else if (this._ctx?.state === 'suspended') this._ctx.resume().catch(() => {});
  }

  /** Runs a resting context ahead of a reply, so that its first piece does not wait for it. */
  wake(): void {
    if (!this.resting || this.playing > 0) return;
    if (this._ctx?.state === 'suspended') this._ctx.resume().catch(() => {});
    this.restSoon(WAKE_MS);
  }

  private restSoon(delayMs: number): void {
    clearTimeout(this.restTimer);
    if (!this.resting || this.playing > 0) return;
    this.restTimer = setTimeout(() => {
      const ctx = this._ctx;
      if (this.resting && this.playing === 0 && ctx?.state === 'running') ctx.suspend().catch(() => {});
    }, delayMs);
  }

  /** The context, asked to resume when suspended (waiting at most 400 ms), or null. */
  async ensureRunning(): Promise<AudioContext | null> {
    if (!this.platform.supportsWebAudio) return null;
    const ctx = this._getOrCreateContext();
    if (!ctx || ctx.state === 'closed') return null;
    if (ctx.state === 'suspended') {
      let timer: ReturnType<typeof setTimeout> | undefined;
      await Promise.race([
        ctx.resume().catch(() => {}),
        new Promise<void>((resolve) => (timer = setTimeout(resolve, RESUME_WAIT_MS))),
      ]);
      clearTimeout(timer);
    }
    return ctx;
  }

  async close(): Promise<void> {
    const ctx = this._ctx;
    this._ctx = null;
    this._unlocked = false;
    if (ctx && ctx.state !== 'closed') {
      try {
        await ctx.close();
      } catch {
        // already going away
      }
    }
  }

  /** Plays one encoded clip to its end; resolves when it ends, fails or is aborted. Never rejects. */
  async playBytes(bytes: Uint8Array, options: PlayOptions = {}): Promise<void> {
    if (options.signal?.aborted) return;
    this.playing++;
    clearTimeout(this.restTimer);
    try {
      const ctx = await this.ensureRunning();
      if (ctx && ctx.state === 'running') await this._playViaWebAudio(ctx, bytes, options);
      else await this._playViaHtmlAudio(bytes, options);
    } catch (error) {
      console.warn('[AudioEngine] playback failed:', error);
    } finally {
      this.playing--;
      this.restSoon(REST_AFTER_MS);
    }
  }

  /** Decodes standard base64 and plays the clip. */
  async play(base64: string, options: PlayOptions = {}): Promise<void> {
    if (options.signal?.aborted) return;
    const bytes = this._decodeBase64(base64);
    if (!bytes) {
      console.warn('[AudioEngine] base64 decode failed');
      return;
    }
    await this.playBytes(bytes, options);
  }

  bestRecordingMime(): string {
    return this.platform.bestRecordingMime;
  }

  _getOrCreateContext(): AudioContext | null {
    if (this._ctx && this._ctx.state !== 'closed') return this._ctx;
    const w = this.win as (Window & { webkitAudioContext?: ContextConstructor; AudioContext?: ContextConstructor }) | undefined;
    const Ctor = w?.webkitAudioContext ?? w?.AudioContext;
    if (!Ctor) return null;
    this._ctx = new Ctor();
    return this._ctx;
  }

  _decodeBase64(base64: string): Uint8Array | null {
    try {
      const binary = atob(base64);
      const bytes = new Uint8Array(binary.length);
      for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
      return bytes;
    } catch {
      return null;
    }
  }

  _clampVolume(volume: number | undefined): number {
    if (volume === undefined || Number.isNaN(volume)) return 1;
    return Math.min(1, Math.max(0, volume));
  }

  private record(path: ClipRecord['path'], bytes: number): ClipRecord {
    const clip: ClipRecord = { id: this.nextClip++, path, bytes };
    this.playLog.push(clip);
    if (this.playLog.length > PLAY_LOG_LIMIT) this.playLog.shift();
    return clip;
  }

  async _playViaWebAudio(ctx: AudioContext, bytes: Uint8Array, options: PlayOptions): Promise<void> {
    const { signal, onAmplitude, volumeRef } = options;
    if (signal?.aborted) return;
    const clip = this.record('webaudio', bytes.byteLength);
    let decoded: AudioBuffer;
    let threw = false;
    try {
      // Uncompressed WAV is read as it is; anything else goes through the engine's decoder.
      const wav = readWav(bytes);
      const direct = wav ? wavBuffer(ctx, wav) : null;
      decoded =
        direct ??
        (await new Promise<AudioBuffer>((resolve, reject) => {
          let answer: Promise<AudioBuffer> | undefined;
          try {
            // decodeAudioData detaches the buffer it is given, so it gets a copy.
            answer = ctx.decodeAudioData(copyOf(bytes), resolve, reject) as Promise<AudioBuffer> | undefined;
          } catch (error) {
            threw = true;
            reject(error);
            return;
          }
          answer?.then(resolve, reject);
        }));
    } catch (error) {
      console.warn(threw ? '[AudioEngine] decodeAudioData threw synchronously:' : '[AudioEngine] decodeAudioData failed:', error);
      clip.end = 'undecodable';
      return;
    }
    if (signal?.aborted) {
      clip.end = 'aborted';
      return;
    }

    const gain = ctx.createGain();
    gain.gain.value = this._clampVolume(volumeRef?.current);
    gain.connect(ctx.destination);
    const source = ctx.createBufferSource();
    source.buffer = decoded;
    source.connect(gain);
    clip.durationMs = decoded.duration * 1000;

    await new Promise<void>((resolve) => {
      let done = false;
      const finish = (how: NonNullable<ClipRecord['end']>) => {
        if (done) return;
        done = true;
        clip.end = how;
        clip.endedAt = performance.now();
        try {
          source.onended = null;
          source.stop();
        } catch {
          // never started or already stopped
        }
        clearInterval(tick);
        clearTimeout(guard);
        signal?.removeEventListener('abort', onAbort);
        try {
          source.disconnect();
          gain.disconnect();
        } catch {
          // already disconnected
        }
        onAmplitude?.(0);
        resolve();
      };
      const onAbort = () => finish('aborted');
      source.onended = () => finish('ended');
      signal?.addEventListener('abort', onAbort);
      const tick = setInterval(() => {
        gain.gain.value = this._clampVolume(volumeRef?.current);
        // A context that the system suspended mid-clip is asked to run again; the guard ends
        // the clip should it stay suspended.
        if (ctx.state === 'suspended') ctx.resume().catch(() => {});
        onAmplitude?.(level());
      }, TICK_MS);
      const guard = setTimeout(() => finish('guard'), Math.ceil(decoded.duration * 1000) + GUARD_EXTRA_MS);
      try {
        source.start(0);
      } catch (error) {
        console.warn('[AudioEngine] start failed:', error);
        finish('error');
        return;
      }
      clip.startedAt = performance.now();
    });
  }

  async _playViaHtmlAudio(bytes: Uint8Array, options: PlayOptions): Promise<void> {
    const { signal, onAmplitude, volumeRef } = options;
    if (signal?.aborted) return;
    const doc = this.win?.document;
    if (!doc) return;
    const clip = this.record('html', bytes.byteLength);
    const url = URL.createObjectURL(new Blob([copyOf(bytes)], { type: 'audio/mpeg' }));
    const audio = doc.createElement('audio');
    audio.preload = 'auto';
    audio.src = url;
    audio.volume = this._clampVolume(volumeRef?.current);

    await new Promise<void>((resolve) => {
      let done = false;
      let tick: ReturnType<typeof setInterval> | undefined;
      let guard: ReturnType<typeof setTimeout> | undefined;
      const finish = (how: NonNullable<ClipRecord['end']>) => {
        if (done) return;
        done = true;
        clip.end = how;
        clip.endedAt = performance.now();
        audio.onplaying = null;
        audio.onended = null;
        audio.onerror = null;
        audio.onloadedmetadata = null;
        signal?.removeEventListener('abort', onAbort);
        clearInterval(tick);
        clearTimeout(guard);
        onAmplitude?.(0);
        try {
          audio.pause();
          audio.removeAttribute('src');
          audio.load();
        } catch {
          // the element is gone either way
        }
        URL.revokeObjectURL(url);
        resolve();
      };
      const onAbort = () => finish('aborted');
      // The same guard as the Web Audio path: an element that stalls without "ended" or
      // "error" must not hold the reply's speech forever. It is armed once the length is known
      // and re-armed when playing starts.
      const armGuard = () => {
        const seconds = audio.duration;
        if (!Number.isFinite(seconds)) return;
        clip.durationMs = seconds * 1000;
        clearTimeout(guard);
        guard = setTimeout(() => finish('guard'), Math.ceil(seconds * 1000) + GUARD_EXTRA_MS);
      };
      signal?.addEventListener('abort', onAbort);
      guard = setTimeout(() => finish('guard'), LOAD_GUARD_MS);
      audio.onended = () => finish('ended');
      audio.onerror = (event) => {
        const err = audio.error;
        const detail = err ? `code=${err.code}: ${err.message}` : String(event);
        console.warn(`[AudioEngine] HTMLAudio error: ${detail}`);
        finish('error');
      };
      audio.onloadedmetadata = armGuard;
      audio.onplaying = () => {
        if (done || tick !== undefined) return;
        clip.startedAt = performance.now();
        armGuard();
        tick = setInterval(() => {
          audio.volume = this._clampVolume(volumeRef?.current);
          onAmplitude?.(level());
        }, TICK_MS);
      };
      let started: Promise<void> | undefined;
      try {
        started = audio.play();
      } catch (error) {
        console.warn('[AudioEngine] play() blocked:', error);
        finish('blocked');
        return;
      }
      started?.catch((reason: unknown) => {
        if (done) return;
        console.warn('[AudioEngine] play() blocked:', reason);
        finish('blocked');
      });
    });
  }
}

let pageEngine: AudioEngine | null = null;

/** The page's engine, created on the first call. */
export function pageAudioEngine(): AudioEngine {
  pageEngine ??= new AudioEngine();
  return pageEngine;
}

/** The page's engine when one exists; never creates one. */
export function currentAudioEngine(): AudioEngine | null {
  return pageEngine;
}

/** Forgets the page's engine, closing its context (the page is being torn down; tests). */
export async function closePageAudioEngine(): Promise<void> {
  const engine = pageEngine;
  pageEngine = null;
  await engine?.close();
}
