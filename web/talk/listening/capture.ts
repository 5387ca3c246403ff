// The microphone on the page's audio context: the level analyser, and recorders whose clips
// begin with the pre-roll.
//
// - Where the browser records a type that is sent as recorded (Opus, WebM, Ogg), the recorder
//   records the microphone through a delay of the pre-roll's length, so a clip started at the
//   onset holds the moment before it; the last moment of a clip arrives that much later.
// - Otherwise the clip is taken from the microphone's own samples: a capture worklet keeps the
//   last moments in a ring buffer on the audio thread and hands over each clip, which is
//   resampled to 16 kHz and sent raw. Nothing is encoded or decoded on the way, and nothing
//   waits for a recorder to start or to finish its file.
// - A browser without audio worklets records the microphone as it is (no pre-roll).

import captureWorkletUrl from './capture.worklet.ts?worker&url';
import { CAPTURE_PROCESSOR, joinChunks, PREROLL_MS, type CaptureCommand, type CapturedClip } from './preroll';
import { resample } from './resample';
import { createRecorder, isPassThroughType, littleEndianFloats, preferredRecorderMime, RAW_CONTENT_TYPE, RAW_SAMPLE_RATE } from './transcription';
import type { ClipRecorder, MicInput } from './types';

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

/** The capture worklet on one input: clips by number, each answered once it stops. */
class CaptureTap {
  failed = false;
  private nextId = 1;
  private readonly waiting = new Map<number, (clip: CapturedClip | null) => void>();
  private readonly node: Promise<AudioWorkletNode | null>;

  constructor(ctx: AudioContext, source: AudioNode) {
    this.node = loadCaptureModule(ctx).then(
      () => {
        const node = new AudioWorkletNode(ctx, CAPTURE_PROCESSOR, {
          numberOfInputs: 1,
          numberOfOutputs: 1,
          channelCount: 1,
          channelCountMode: 'explicit',
        });
        node.port.onmessage = (event: MessageEvent<CapturedClip>) => {
          const clip = event.data;
          this.waiting.get(clip.id)?.(clip);
          this.waiting.delete(clip.id);
        };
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

  private send(command: CaptureCommand): void {
    void this.node.then((node) => node?.port.postMessage(command));
  }

  start(leadMs: number): number {
    const id = this.nextId++;
    this.send({ type: 'start', id, leadMs });
    return id;
  }

  stop(id: number): Promise<CapturedClip | null> {
    return new Promise((resolve) => {
      this.waiting.set(id, resolve);
      this.send({ type: 'stop', id });
      void this.node.then((node) => {
        if (!node) resolve(null);
      });
    });
  }

  close(): void {
    void this.node.then((node) => node?.disconnect());
    for (const resolve of this.waiting.values()) resolve(null);
    this.waiting.clear();
  }
}

/** A clip of the microphone's samples, handed over as raw 16 kHz floats. */
class SampleClipRecorder implements ClipRecorder {
  state: 'inactive' | 'recording' | 'paused' = 'inactive';
  readonly mimeType = RAW_CONTENT_TYPE;
  readonly lagMs = 0;
  ondataavailable: ((event: { data: Blob }) => void) | null = null;
  onstop: (() => void) | null = null;
  private id = 0;

  constructor(
    private readonly tap: CaptureTap,
    private readonly sampleRate: number,
    private readonly leadMs: number,
  ) {}

  start(): void {
    if (this.state === 'recording') return;
    this.state = 'recording';
    this.id = this.tap.start(this.leadMs);
  }

  stop(): void {
    if (this.state !== 'recording') return;
    this.state = 'inactive';
    markStop();
    void this.tap.stop(this.id).then((clip) => {
      const samples = clip ? resample(joinChunks(clip.chunks, clip.frames), this.sampleRate, RAW_SAMPLE_RATE) : new Float32Array(0);
      this.ondataavailable?.({ data: new Blob([littleEndianFloats(samples)], { type: RAW_CONTENT_TYPE }) });
      this.onstop?.();
    });
  }
}

/** A media recorder of the delayed microphone: its audio runs `lagMs` behind. */
class DelayedRecorder implements ClipRecorder {
  readonly lagMs = PREROLL_MS;
  ondataavailable: ((event: { data: Blob }) => void) | null = null;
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

/** The microphone `stream` on `ctx`: its analyser (fftSize 512) and its clip recorders. */
export function openMicInput(ctx: AudioContext, stream: MediaStream, recorderType: string | undefined = preferredRecorderMime()): MicInput {
  const source = ctx.createMediaStreamSource(stream);
  const analyser = ctx.createAnalyser();
  analyser.fftSize = 512;
  source.connect(analyser);

  if (recorderType && isPassThroughType(recorderType)) {
    const delay = ctx.createDelay(1);
    delay.delayTime.value = PREROLL_MS / 1000;
    const delayed = ctx.createMediaStreamDestination();
    delayed.channelCount = 1;
    source.connect(delay).connect(delayed);
    return {
      analyser,
      createRecorder: () => new DelayedRecorder(delayed.stream, recorderType),
      close() {
        source.disconnect();
        delay.disconnect();
      },
    };
  }

  const tap = ctx.audioWorklet && typeof AudioWorkletNode !== 'undefined' ? new CaptureTap(ctx, source) : null;
  return {
    analyser,
    createRecorder(extraLeadMs = 0) {
      if (!tap || tap.failed) return createRecorder(stream) as unknown as ClipRecorder;
      return new SampleClipRecorder(tap, ctx.sampleRate, PREROLL_MS + Math.max(0, extraLeadMs));
    },
    close() {
      tap?.close();
      source.disconnect();
    },
  };
}
