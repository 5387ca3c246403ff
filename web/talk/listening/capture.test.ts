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

class FakeContext {
  state: AudioContextState = 'running';
  readonly sampleRate: number;
  readonly destination = new FakeNode();
  readonly audioWorklet = { addModule: () => Promise.resolve() };
  readonly sources: FakeNode[] = [];
  constructor(options?: { sampleRate?: number }) {
    this.sampleRate = options?.sampleRate ?? 44100;
    contexts.push(this);
  }
  createMediaStreamSource(): FakeNode {
    const node = new FakeNode();
    this.sources.push(node);
    return node;
  }
  createAnalyser() {
    return Object.assign(new FakeNode(), { fftSize: 2048 });
  }
  resume(): Promise<void> {
    this.state = 'running';
    return Promise.resolve();
  }
  close(): Promise<void> {
    this.state = 'closed';
    return Promise.resolve();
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
  const input = openMicInput(page as unknown as AudioContext, stream as unknown as MediaStream, RAW_CONTENT_TYPE, doc as unknown as VisibilityDocument);
  return { page, stream, input };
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
    vi.stubGlobal('AudioContext', FakeContext);
    vi.stubGlobal('AudioWorkletNode', FakeWorkletNode);
  });
  afterEach(() => vi.unstubAllGlobals());

  it('closes at rest while hidden and opens again when shown, the page context untouched', async () => {
    const doc = new FakeDocument();
    const { page, stream } = open(doc);
    await flush();
    expect(openCaptures()).toHaveLength(1);

    doc.set('hidden');
    expect(openCaptures()).toHaveLength(0);
    expect(contexts[1]!.sources.every((s) => !s.connected)).toBe(true);
    // The capture's own copy of the microphone ends (the engine keeps a pipeline for each
    // live consumer); the page's stream and context listen on.
    expect(stream.clones.map((t) => t.stopped)).toEqual([true]);
    expect(stream.track.stopped).toBe(false);
    expect(page.state).toBe('running');

    doc.set('visible');
    expect(openCaptures()).toHaveLength(1);
    expect(stream.clones.map((t) => t.stopped)).toEqual([true, false]);
    // Shown and hidden again: still no more than one capture context at a time.
    doc.set('hidden');
    doc.set('visible');
    expect(openCaptures()).toHaveLength(1);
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
    const { input, stream } = open(doc);
    await flush();
    input.close();
    expect(openCaptures()).toHaveLength(0);
    expect(stream.clones.every((t) => t.stopped)).toBe(true);
    doc.set('hidden');
    doc.set('visible');
    expect(openCaptures()).toHaveLength(0);
  });
});
