// The microphone on the page's audio context, or on one at the microphone's own rate: the level
// analyser, and recorders whose clips begin with the pre-roll.
//
// - Where the browser records a type that is sent as recorded (Opus, WebM, Ogg), the recorder
//   records the microphone through a delay of the pre-roll's length, so a clip started at the
//   onset holds the moment before it; the last moment of a clip arrives that much later.
// - Otherwise the clip is taken from the microphone's own samples: a capture worklet keeps the
//   last moments in a ring buffer on the audio thread and hands over each clip, resampled to
//   16 kHz there as it came, to be sent raw. Nothing is encoded or decoded on the way, and
//   nothing waits for a recorder to start or to finish its file.
// - A browser without audio worklets records the microphone as it is (no pre-roll).

import captureWorkletUrl from './capture.worklet.ts?worker&url';
import { CAPTURE_PROCESSOR, joinChunks, PREROLL_MS, type CaptureCommand, type CapturedClip } from './preroll';
import { createRecorder, isPassThroughType, preferredRecorderMime, RAW_CONTENT_TYPE, RAW_SAMPLE_RATE, SampleClip } from './transcription';
import type { ClipRecorder, LevelSource, MicInput } from './types';

const modules = new WeakMap<BaseAudioContext, Promise<void>>();

/** Marks the end of a clip on the page's timeline, for whoever measures the voice loop. */
function markStop(): void {
  try {
    performance.mark('vora:recorder-stop');
  } catch {
    // a page without marks measures nothing
  }
}

function loadCaptureModule(ctx: AudioContext): Promise<void> {
  let loading = modules.get(ctx);
  if (!loading) {
    loading = ctx.audioWorklet.addModule(captureWorkletUrl);
    modules.set(ctx, loading);
  }
  return loading;
}

/** The samples of one open clip as its pieces come, and who waits for its end. */
interface ClipPieces {
  chunks: Float32Array[];
  frames: number;
  done: ((samples: Float32Array | null) => void) | null;
}

/** The capture worklet on one input: clips by number, their pieces gathered as they come. */
class CaptureTap {
  failed = false;
  private nextId = 1;
  private readonly clips = new Map<number, ClipPieces>();
  private readonly node: Promise<AudioWorkletNode | null>;

  constructor(ctx: AudioContext, source: AudioNode) {
    this.node = loadCaptureModule(ctx).then(
      () => {
        const node = new AudioWorkletNode(ctx, CAPTURE_PROCESSOR, {
          numberOfInputs: 1,
          numberOfOutputs: 1,
          channelCount: 1,
          channelCountMode: 'explicit',
          processorOptions: { clipRate: RAW_SAMPLE_RATE },
        });
        node.port.onmessage = (event: MessageEvent<CapturedClip>) => this.receive(event.data);
        source.connect(node);
        // Its output is silent; connected, it is rendered in every engine.
        node.connect(ctx.destination);
        return node;
      },
      (err: unknown) => {
        this.failed = true;
        console.warn('[vad] the capture worklet did not load; clips start at their onset', err);
        return null;
      },
    );
  }

  /** A clip is open or its last piece is awaited. */
  get busy(): boolean {
    return this.clips.size > 0;
  }

  private send(command: CaptureCommand): void {
    void this.node.then((node) => node?.port.postMessage(command));
  }

  private receive(piece: CapturedClip): void {
    const clip = this.clips.get(piece.id);
    if (!clip) return;
    clip.chunks.push(...piece.chunks);
    clip.frames += piece.frames;
    if (piece.final) this.end(piece.id);
  }

  private end(id: number): void {
    const clip = this.clips.get(id);
    if (!clip) return;
    this.clips.delete(id);
    clip.done?.(joinChunks(clip.chunks, clip.frames));
  }

  start(leadMs: number): number {
    const id = this.nextId++;
    this.clips.set(id, { chunks: [], frames: 0, done: null });
    this.send({ type: 'start', id, leadMs });
    return id;
  }

  /**
   * The samples of clip `id`. With `whole`, once the worklet has handed over its last piece;
   * otherwise at once, with the pieces come so far (for a clip whose end is known to be quiet).
   */
  stop(id: number, whole: boolean): Promise<Float32Array | null> {
    const clip = this.clips.get(id);
    if (!clip) return Promise.resolve(null);
    const samples = new Promise<Float32Array | null>((resolve) => (clip.done = resolve));
    this.send({ type: 'stop', id });
    if (!whole) this.end(id);
    void this.node.then((node) => {
      if (!node) clip.done?.(null);
    });
    return samples;
  }

  close(): void {
    void this.node.then((node) => node?.disconnect());
    for (const clip of this.clips.values()) clip.done?.(null);
    this.clips.clear();
  }
}

/** A clip of the microphone's samples, handed over as raw 16 kHz floats. */
class SampleClipRecorder implements ClipRecorder {
  state: 'inactive' | 'recording' | 'paused' = 'inactive';
  readonly mimeType = RAW_CONTENT_TYPE;
  readonly lagMs = 0;
  ondataavailable: ((event: { data: Blob | SampleClip }) => void) | null = null;
  onstop: (() => void) | null = null;
  private id = 0;

  /** `settled` runs once the clip's samples are handed over. */
  constructor(
    private readonly tap: CaptureTap,
    private readonly leadMs: number,
    private readonly settled: () => void = () => {},
  ) {}

  start(): void {
    if (this.state === 'recording') return;
    this.state = 'recording';
    this.id = this.tap.start(this.leadMs);
  }

  stop(): void {
    this.finish(true);
  }

  endQuiet(): void {
    this.finish(false);
  }

  private finish(whole: boolean): void {
    if (this.state !== 'recording') return;
    this.state = 'inactive';
    markStop();
    void this.tap.stop(this.id, whole).then((samples) => {
      this.ondataavailable?.({ data: new SampleClip(samples ?? new Float32Array(0)) });
      this.onstop?.();
      this.settled();
    });
  }
}

/** A media recorder of the delayed microphone: its audio runs `lagMs` behind. */
class DelayedRecorder implements ClipRecorder {
  readonly lagMs = PREROLL_MS;
  ondataavailable: ((event: { data: Blob | SampleClip }) => void) | null = null;
  onstop: (() => void) | null = null;
  private readonly recorder: MediaRecorder;

  constructor(stream: MediaStream, mimeType: string) {
    this.recorder = new MediaRecorder(stream, { mimeType });
    this.recorder.ondataavailable = (e) => this.ondataavailable?.(e);
    this.recorder.onstop = () => this.onstop?.();
  }

  get state(): RecordingState {
    return this.recorder.state;
  }

  get mimeType(): string {
    return this.recorder.mimeType;
  }

  start(): void {
    this.recorder.start();
  }

  stop(): void {
    if (this.recorder.state === 'recording') markStop();
    this.recorder.stop();
  }
}

/**
 * The context the capture worklet runs in: `ctx` when it runs at the microphone's rate, else
 * one of its own at that rate; null where there are no audio worklets.
 */
function captureContext(ctx: AudioContext, stream: MediaStream): AudioContext | null {
  if (!ctx.audioWorklet || typeof AudioWorkletNode === 'undefined') return null;
  const rate = stream.getAudioTracks?.()[0]?.getSettings?.().sampleRate;
  if (!rate || rate === ctx.sampleRate) return ctx;
  try {
    return new AudioContext({ sampleRate: rate });
  } catch {
    return ctx;
  }
}

/** The page's visibility, as the input follows it. */
export type VisibilityDocument = Pick<Document, 'visibilityState' | 'addEventListener' | 'removeEventListener'>;

/**
 * The microphone `stream` on `ctx`: its analyser (fftSize 512) and its clip recorders.
 * `restPage(true)` says that nothing of the microphone is on `ctx` any more, so the page's
 * context may rest while nothing plays; `restPage(false)` that it is needed again.
 */
export function openMicInput(
  ctx: AudioContext,
  stream: MediaStream,
  recorderType: string | undefined = preferredRecorderMime(),
  doc: VisibilityDocument | null = typeof document === 'undefined' ? null : document,
  restPage: (resting: boolean) => void = () => {},
): MicInput {
  if (recorderType && isPassThroughType(recorderType)) {
    const { source, analyser } = levelOn(ctx, stream);
    const delay = ctx.createDelay(1);
    delay.delayTime.value = PREROLL_MS / 1000;
    const delayed = ctx.createMediaStreamDestination();
    delayed.channelCount = 1;
    source.connect(delay).connect(delayed);
    return {
      analyser,
      context: ctx,
      createRecorder: () => new DelayedRecorder(delayed.stream, recorderType),
      close() {
        source.disconnect();
        delay.disconnect();
      },
    };
  }

  // The samples are taken at the microphone's own rate: an engine that resamples a stream into
  // the context's rate (WebKitGTK) smears the gaps of a capture that fell behind into the words.
  const own = captureContext(ctx, stream);
  if (!own || own === ctx) {
    const { source, analyser } = levelOn(ctx, stream);
    const tap = own ? new CaptureTap(own, source) : null;
    return {
      analyser,
      context: ctx,
      createRecorder(extraLeadMs = 0) {
        if (!tap || tap.failed) return createRecorder(stream) as unknown as ClipRecorder;
        if (ctx.state === 'suspended') ctx.resume().catch(() => {});
        return new SampleClipRecorder(tap, PREROLL_MS + Math.max(0, extraLeadMs));
      },
      close() {
        tap?.close();
        source.disconnect();
      },
    };
  }
  return ownRateInput(ctx, own, stream, doc, restPage);
}

/** The microphone's level on `ctx`: its source and an analyser of fftSize 512. */
function levelOn(ctx: AudioContext, stream: MediaStream): { source: MediaStreamAudioSourceNode; analyser: AnalyserNode } {
  const source = ctx.createMediaStreamSource(stream);
  const analyser = ctx.createAnalyser();
  analyser.fftSize = LEVEL_FRAMES;
  source.connect(analyser);
  return { source, analyser };
}

const LEVEL_FRAMES = 512;

/**
 * The microphone's level on one context, fed by a copy of the stream: the engine runs a capture
 * pipeline for each live consumer of a track, and only stopping the copy's tracks ends it
 * (disconnecting or closing the context does not).
 */
interface Copy {
  ctx: AudioContext;
  source: AudioNode;
  analyser: AnalyserNode;
  tracks: MediaStreamTrack[];
}

function openCopy(ctx: AudioContext, stream: MediaStream): Copy {
  const copy = typeof stream.clone === 'function' ? stream.clone() : stream;
  const { source, analyser } = levelOn(ctx, copy);
  return { ctx, source, analyser, tracks: copy === stream ? [] : copy.getTracks() };
}

function endCopy(copy: Copy): void {
  copy.source.disconnect();
  for (const track of copy.tracks) track.stop();
}

/** The capture context's copy with its capture worklet. */
interface OwnTap extends Copy {
  tap: CaptureTap;
}

function openOwnTap(ctx: AudioContext, stream: MediaStream, onState: () => void): OwnTap {
  const copy = openCopy(ctx, stream);
  ctx.addEventListener?.('statechange', onState);
  if (ctx.state === 'suspended') ctx.resume().then(onState, () => {});
  return { ...copy, tap: new CaptureTap(ctx, copy.source) };
}

function closeOwnTap(own: OwnTap, onState: () => void): void {
  own.ctx.removeEventListener?.('statechange', onState);
  own.tap.close();
  endCopy(own);
  own.ctx.close().catch(() => {});
}

/**
 * The input whose clips come from a capture context of its own at the microphone's rate.
 *
 * Each context the microphone feeds is a graph the engine renders all the time, with its own
 * microphone pipeline. So while the page is shown the microphone feeds only the capture
 * context: the level is read there too, and the page's context (`restPage`) may rest while
 * nothing plays. While the page is hidden and no clip is open, the capture context is closed
 * (nothing is drawn or shown then) and the level is read on the page's context instead; the
 * capture context opens again when the page is shown, or at once for a clip begun meanwhile
 * (whose pre-roll then holds only what came since). The page's copy stays until the capture
 * context runs, so the level is never left unread.
 */
function ownRateInput(page: AudioContext, first: AudioContext, stream: MediaStream, doc: VisibilityDocument | null, restPage: (resting: boolean) => void): MicInput {
  const rate = first.sampleRate;
  // The context made at the microphone's rate serves the first capture (or is closed at once
  // for a hidden page); later ones are new.
  let spare: AudioContext | null = first;
  let own: OwnTap | null = null;
  let near: Copy | null = null;
  let closed = false;
  const hidden = () => doc?.visibilityState === 'hidden';
  const ownRuns = () => own !== null && own.ctx.state === 'running';

  // The page's copy is read while the page is hidden or the capture context does not run.
  const settle = () => {
    if (closed) return;
    if (hidden() || !ownRuns()) {
      if (near) return;
      near = openCopy(page, stream);
      restPage(false);
    } else if (near) {
      endCopy(near);
      near = null;
      restPage(true);
    }
  };
  const wake = (): OwnTap | null => {
    if (closed) return null;
    if (!own) {
      try {
        const ctx = spare ?? new AudioContext({ sampleRate: rate });
        spare = null;
        own = openOwnTap(ctx, stream, settle);
      } catch {
        return null;
      }
    }
    settle();
    return own;
  };
  const rest = () => {
    if (!own || !hidden() || own.tap.busy) return;
    settle();
    closeOwnTap(own, settle);
    own = null;
  };
  const onVisibility = () => (hidden() ? rest() : wake());
  doc?.addEventListener('visibilitychange', onVisibility);
  settle();
  if (!hidden()) wake();
  else {
    spare = null;
    first.close().catch(() => {});
  }

  const scratch = new Float32Array(LEVEL_FRAMES);
  const analyser: LevelSource = {
    fftSize: LEVEL_FRAMES,
    getFloatTimeDomainData(buffer) {
      if (near && !ownRuns()) {
        near.analyser.getFloatTimeDomainData(buffer);
        return;
      }
      if (!own) return;
      // The capture context's samples spanning what the page's analyser would hold (512 frames
      // at the page's rate), stretched over the buffer: the level covers the same moment
      // whichever context it is read on.
      own.analyser.getFloatTimeDomainData(scratch);
      stretchNewest(scratch, Math.round((LEVEL_FRAMES * own.ctx.sampleRate) / page.sampleRate), buffer);
    },
  };

  return {
    analyser,
    get context() {
      return own?.ctx ?? page;
    },
    createRecorder(extraLeadMs = 0) {
      const current = wake();
      if (!current || current.tap.failed) return createRecorder(stream) as unknown as ClipRecorder;
      if (current.ctx.state === 'suspended') current.ctx.resume().catch(() => {});
      return new SampleClipRecorder(current.tap, PREROLL_MS + Math.max(0, extraLeadMs), rest);
    },
    close() {
      closed = true;
      doc?.removeEventListener('visibilitychange', onVisibility);
      if (own) closeOwnTap(own, settle);
      own = null;
      if (near) endCopy(near);
      near = null;
      restPage(false);
    },
  };
}

/** The newest `count` of `from`'s samples (all, if fewer), stretched over `to`. */
function stretchNewest(from: Float32Array, count: number, to: Float32Array): void {
  const n = Math.max(1, Math.min(from.length, count));
  const skip = from.length - n;
  for (let i = 0; i < to.length; i++) to[i] = from[skip + Math.floor((i * n) / to.length)]!;
}
