import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { openMicInput, type VisibilityDocument } from './capture';
import type { CaptureCommand } from './preroll';
import { RAW_CONTENT_TYPE } from './transcription';

const MIC_RATE = 16000;

/** An audio graph node that only remembers whether it is connected. */
class FakeNode {
  connected = false;
  connect<T>(next: T): T {
    this.connected = true;
    return next;
  }
  disconnect(): void {
    this.connected = false;
  }
}

/** Every context made, the page's first; the rest are capture contexts at the microphone's rate. */
let contexts: FakeContext[] = [];
/** Whether a capture context runs once made (else it stays suspended until told). */
let capturesRun = true;

/** An analyser whose samples are the frame numbers 0..fftSize-1 plus its context's `mark`. */
class FakeAnalyser extends FakeNode {
  fftSize = 2048;
  constructor(readonly mark: number) {
    super();
  }
  getFloatTimeDomainData(buffer: Float32Array): void {
    for (let i = 0; i < Math.min(buffer.length, this.fftSize); i++) buffer[i] = this.mark + i;
  }
}

class FakeContext extends EventTarget {
  state: AudioContextState;
  readonly sampleRate: number;
  readonly destination = new FakeNode();
  readonly audioWorklet = { addModule: () => Promise.resolve() };
  readonly sources: FakeNode[] = [];
  constructor(options?: { sampleRate?: number }) {
    super();
    this.sampleRate = options?.sampleRate ?? 48000;
    this.state = this.sampleRate === MIC_RATE && !capturesRun ? 'suspended' : 'running';
    contexts.push(this);
  }
  createMediaStreamSource(): FakeNode {
    const node = new FakeNode();
    this.sources.push(node);
    return node;
  }
  createAnalyser() {
    return new FakeAnalyser(this.sampleRate === MIC_RATE ? 10_000 : 0);
  }
  resume(): Promise<void> {
    if (this.sampleRate !== MIC_RATE || capturesRun) this.set('running');
    return Promise.resolve();
  }
  close(): Promise<void> {
    this.state = 'closed';
    return Promise.resolve();
  }
  set(state: AudioContextState): void {
    this.state = state;
    this.dispatchEvent(new Event('statechange'));
  }
}

/** The worklet node: a stop command hands over the clip's last (empty) piece at once. */
class FakeWorkletNode extends FakeNode {
  readonly port = {
    onmessage: null as ((event: { data: unknown }) => void) | null,
    postMessage: (command: CaptureCommand) => {
      if (command.type === 'stop') this.port.onmessage?.({ data: { type: 'clip', id: command.id, chunks: [new Float32Array(160)], frames: 160, final: true } });
    },
  };
  constructor(readonly context: FakeContext) {
    super();
  }
}

class FakeDocument extends EventTarget {
  visibilityState: DocumentVisibilityState = 'visible';
  set(state: DocumentVisibilityState): void {
    this.visibilityState = state;
    this.dispatchEvent(new Event('visibilitychange'));
  }
}

class FakeTrack {
  stopped = false;
  getSettings = () => ({ sampleRate: MIC_RATE });
  stop(): void {
    this.stopped = true;
  }
}

/** The microphone's stream; each clone has a track of its own, and `clones` holds them all. */
class FakeStream {
  readonly track = new FakeTrack();
  constructor(readonly clones: FakeTrack[] = []) {}
  getAudioTracks = () => [this.track];
  getTracks = () => [this.track];
  clone(): FakeStream {
    const copy = new FakeStream(this.clones);
    this.clones.push(copy.track);
    return copy;
  }
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
/** Capture contexts at the microphone's rate that are not closed. */
const openCaptures = () => contexts.filter((c) => c.sampleRate === MIC_RATE && c.state !== 'closed');

function open(doc: FakeDocument) {
  const page = new FakeContext();
  const stream = new FakeStream();
  const rests: boolean[] = [];
  const input = openMicInput(
    page as unknown as AudioContext,
    stream as unknown as MediaStream,
    RAW_CONTENT_TYPE,
    doc as unknown as VisibilityDocument,
    (resting) => rests.push(resting),
  );
  return { page, stream, input, rests };
}

/** The first sample of the level as read now: below 10,000 from the page's context. */
function levelFrom(input: ReturnType<typeof open>['input']): 'page' | 'capture' {
  const buffer = new Float32Array(512);
  input.analyser.getFloatTimeDomainData(buffer);
  return buffer[0]! >= 10_000 ? 'capture' : 'page';
}

/** Starts a clip and resolves with its samples' length once it is handed over. */
function recordClip(input: ReturnType<typeof open>['input']) {
  const rec = input.createRecorder();
  const done = new Promise<number>((resolve) => {
    rec.ondataavailable = (event) => resolve((event.data as Blob).size);
  });
  rec.start();
  return { rec, done };
}

/** Stops a clip of a hidden page: its samples come, then its capture context closes. */
async function stopAndExpectClosed(clip: ReturnType<typeof recordClip>): Promise<void> {
  clip.rec.stop();
  expect(await clip.done).toBeGreaterThan(0);
  await flush();
  expect(openCaptures()).toHaveLength(0);
}

describe('the capture context while the page is hidden', () => {
  beforeEach(() => {
    contexts = [];
    capturesRun = true;
    vi.stubGlobal('AudioContext', FakeContext);
    vi.stubGlobal('AudioWorkletNode', FakeWorkletNode);
  });
  afterEach(() => vi.unstubAllGlobals());

  it('shown, the microphone feeds only the capture context; hidden, only the page context', async () => {
    const doc = new FakeDocument();
    const { page, stream, input, rests } = open(doc);
    await flush();
    // The page's copy of the microphone ended once the capture context ran (the engine keeps
    // a pipeline for each live consumer): the level is read on the capture context, and the
    // page's context may rest.
    expect(openCaptures()).toHaveLength(1);
    expect(stream.clones.map((t) => t.stopped)).toEqual([true, false]);
    expect(page.sources.every((s) => !s.connected)).toBe(true);
    expect(levelFrom(input)).toBe('capture');
    expect(input.context).toBe(openCaptures()[0]);
    expect(rests.at(-1)).toBe(true);

    doc.set('hidden');
    expect(openCaptures()).toHaveLength(0);
    expect(contexts[1]!.sources.every((s) => !s.connected)).toBe(true);
    expect(stream.clones.map((t) => t.stopped)).toEqual([true, true, false]);
    expect(page.sources.at(-1)!.connected).toBe(true);
    expect(levelFrom(input)).toBe('page');
    expect(input.context).toBe(page);
    expect(rests.at(-1)).toBe(false);

    doc.set('visible');
    expect(openCaptures()).toHaveLength(1);
    expect(stream.clones.map((t) => t.stopped)).toEqual([true, true, true, false]);
    expect(levelFrom(input)).toBe('capture');
    expect(rests.at(-1)).toBe(true);
    // Shown and hidden again: still no more than one capture context at a time, and the
    // microphone's own stream is never stopped.
    doc.set('hidden');
    doc.set('visible');
    expect(openCaptures()).toHaveLength(1);
    expect(stream.clones.filter((t) => !t.stopped)).toHaveLength(1);
    expect(stream.track.stopped).toBe(false);
  });

  it('reads the page context until the capture context runs, over the same span of time', async () => {
    capturesRun = false;
    const doc = new FakeDocument();
    const { page, input, rests } = open(doc);
    await flush();
    expect(openCaptures()).toHaveLength(1);
    expect(levelFrom(input)).toBe('page');
    expect(page.sources.at(-1)!.connected).toBe(true);
    expect(rests).toEqual([false]);

    openCaptures()[0]!.set('running');
    expect(levelFrom(input)).toBe('capture');
    expect(page.sources.every((s) => !s.connected)).toBe(true);
    expect(rests).toEqual([false, true]);
    // 512 frames at the page's 48 kHz span the newest 171 at 16 kHz, stretched over the buffer.
    const buffer = new Float32Array(512);
    input.analyser.getFloatTimeDomainData(buffer);
    expect(buffer[0]).toBe(10_000 + 512 - 171);
    expect(buffer[511]).toBe(10_000 + 511);
    expect(new Set(buffer).size).toBe(171);

    // Suspended by the system, the capture context is the one asked to resume; meanwhile the
    // level is read on the page's context again.
    openCaptures()[0]!.set('suspended');
    expect(levelFrom(input)).toBe('page');
    expect(input.context).toBe(openCaptures()[0]);
    expect(rests.at(-1)).toBe(false);
  });

  it('stays open for a clip under way and closes once its samples are handed over', async () => {
    const doc = new FakeDocument();
    const { input } = open(doc);
    await flush();
    const clip = recordClip(input);
    await flush();

    doc.set('hidden');
    expect(openCaptures()).toHaveLength(1);
    await stopAndExpectClosed(clip);
  });

  it('opens for a clip begun while hidden, which is recorded and handed over', async () => {
    const doc = new FakeDocument();
    doc.visibilityState = 'hidden';
    const { input } = open(doc);
    expect(openCaptures()).toHaveLength(0);

    const clip = recordClip(input);
    expect(openCaptures()).toHaveLength(1);
    await flush();
    await stopAndExpectClosed(clip);
  });

  it('follows the page no more once the input is closed', async () => {
    const doc = new FakeDocument();
    const { input, stream, rests } = open(doc);
    await flush();
    input.close();
    expect(openCaptures()).toHaveLength(0);
    expect(stream.clones.every((t) => t.stopped)).toBe(true);
    expect(rests.at(-1)).toBe(false);
    doc.set('hidden');
    doc.set('visible');
    expect(openCaptures()).toHaveLength(0);
  });
});
