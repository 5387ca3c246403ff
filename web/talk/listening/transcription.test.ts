import { Blob as NodeBlob } from 'node:buffer';
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  classifyVoiceEmotion,
  createRecorder,
  postTranscription,
  preferredRecorderMime,
  SampleClip,
  transcribeEndpoint,
  transcriptionRequest,
  type TranscriptionDeps,
} from './transcription';

afterEach(() => {
  vi.unstubAllGlobals();
  localStorage.clear();
});

describe('recorder type', () => {
  it.each([
    [['audio/webm;codecs=opus', 'audio/webm', 'audio/mp4'], 'audio/webm;codecs=opus'],
    [['audio/ogg', 'audio/ogg;codecs=opus'], 'audio/ogg;codecs=opus'],
    [['audio/mp4'], undefined],
  ])('supported %j gives %s', (supported, expected) => {
    const Recorder = vi.fn(function (this: { options?: unknown }, _stream: unknown, options?: unknown) {
      this.options = options;
    }) as unknown as typeof MediaRecorder & { isTypeSupported: (t: string) => boolean };
    Recorder.isTypeSupported = (t) => supported.includes(t);
    vi.stubGlobal('MediaRecorder', Recorder);
    expect(preferredRecorderMime()).toBe(expected);
    const rec = createRecorder({} as MediaStream) as unknown as { options?: unknown };
    expect(rec.options).toEqual(expected ? { mimeType: expected } : undefined);
  });

  it('no recorder, or one that cannot be asked, gives none', () => {
    vi.stubGlobal('MediaRecorder', undefined);
    expect(preferredRecorderMime()).toBeUndefined();
    vi.stubGlobal('MediaRecorder', {
      isTypeSupported: () => {
        throw new Error('no');
      },
    });
    expect(preferredRecorderMime()).toBeUndefined();
  });
});

/** A context whose decode gives `duration` seconds at `rate`, or fails. */
function fakeContext(duration: number, rate = 48000, fail = false) {
  const channel = new Float32Array(Math.round(duration * rate)).fill(0.25);
  return {
    decodeAudioData: vi.fn(() =>
      fail ? Promise.reject(new DOMException('Unable to decode', 'EncodingError')) : Promise.resolve({ duration, sampleRate: rate, getChannelData: () => channel }),
    ),
  } as unknown as BaseAudioContext & { decodeAudioData: ReturnType<typeof vi.fn> };
}

/** An offline context that "renders" a ramp so the byte order of the body can be checked. */
function stubOfflineContext(): { created: [number, number, number][] } {
  const record = { created: [] as [number, number, number][] };
  class Offline {
    destination = {};
    constructor(
      private channels: number,
      private frames: number,
      private rate: number,
    ) {
      record.created.push([channels, frames, rate]);
    }
    createBufferSource() {
      return { buffer: null, connect: () => {}, start: () => {} };
    }
    startRendering() {
      const data = new Float32Array(this.frames).map((_, i) => i / this.frames - 0.5);
      return Promise.resolve({ getChannelData: () => data });
    }
  }
  vi.stubGlobal('OfflineAudioContext', Offline);
  return record;
}

/** jsdom's Blob cannot be read back; Node's can, as a browser's can. */
function blob(parts: (string | Uint8Array)[], options?: { type?: string }): Blob {
  return new NodeBlob(parts, options) as unknown as Blob;
}

describe('transcription request', () => {
  it('sends an Opus/WebM/Ogg clip byte for byte and decodes the samples beside it', async () => {
    const ctx = fakeContext(0.5);
    const clip = blob([new Uint8Array([0x1a, 0x45, 0xdf, 0xa3, 1, 2, 3])], { type: 'audio/webm;codecs=opus' });
    const got: [number, number][] = [];
    const req = await transcriptionRequest(clip, 'audio/webm;codecs=opus', ctx, (s, rate) => got.push([s.length, rate]));
    expect(req).toEqual({ method: 'POST', headers: { 'Content-Type': 'audio/webm;codecs=opus' }, body: clip });
    await vi.waitFor(() => expect(got).toEqual([[24000, 48000]]));
  });

  it('a failed background decode is silent and the upload goes on', async () => {
    const cb = vi.fn();
    const req = await transcriptionRequest(blob(['x']), 'AUDIO/OGG', fakeContext(1, 48000, true), cb);
    expect(req.headers['Content-Type']).toBe('AUDIO/OGG');
    await new Promise((r) => setTimeout(r, 10));
    expect(cb).not.toHaveBeenCalled();
  });

  it.each(['audio/mp4', ''])('a %j clip goes as raw little-endian 16 kHz mono floats', async (mime) => {
    const offline = stubOfflineContext();
    const cb = vi.fn();
    const req = await transcriptionRequest(blob(['m4a']), mime, fakeContext(0.25003), cb);
    expect(offline.created).toEqual([[1, Math.ceil(0.25003 * 16000), 16000]]);
    expect(req.headers['Content-Type']).toBe('application/octet-stream');
    const body = req.body as ArrayBuffer;
    expect(body.byteLength).toBe(4001 * 4);
    const view = new DataView(body);
    expect(view.getFloat32(0, true)).toBe(-0.5);
    expect(view.getFloat32(4000 * 4, true)).toBeCloseTo(4000 / 4001 - 0.5, 6);
    expect(cb).toHaveBeenCalledWith(expect.any(Float32Array), 16000);
  });

  it("a clip of the microphone's samples goes as raw little-endian floats, and they give the emotion", async () => {
    const offline = stubOfflineContext();
    const samples = Float32Array.from([0.5, -0.25, 0.125]);
    const cb = vi.fn();
    const ctx = fakeContext(1);
    const req = await transcriptionRequest(new SampleClip(samples), 'application/octet-stream', ctx, cb);
    expect(offline.created).toEqual([]);
    expect(ctx.decodeAudioData).not.toHaveBeenCalled();
    expect(req.headers).toEqual({ 'Content-Type': 'application/octet-stream' });
    const view = new DataView(req.body as ArrayBuffer);
    expect([0, 4, 8].map((at) => view.getFloat32(at, true))).toEqual([0.5, -0.25, 0.125]);
    await vi.waitFor(() => expect(cb).toHaveBeenCalledWith(samples, 16000));
  });

  it('a clip that cannot be decoded for the raw form throws before anything is sent', async () => {
    stubOfflineContext();
    await expect(transcriptionRequest(blob(['?']), 'audio/mp4', fakeContext(1, 48000, true))).rejects.toThrow('Unable to decode');
  });
});

describe('sending', () => {
  function deps(statuses: number[]) {
    const sent: { path: string; init: RequestInit }[] = [];
    const logs: string[] = [];
    let announced = 0;
    const d: TranscriptionDeps = {
      fetch: (path, init) => {
        sent.push({ path, init });
        return Promise.resolve(new Response('{"text":"hi"}', { status: statuses.shift() ?? 200 }));
      },
      storage: localStorage,
      announce: () => announced++,
      log: (_l, m) => logs.push(m),
    };
    return { d, sent, logs, announced: () => announced };
  }
  const request = { method: 'POST' as const, headers: { 'Content-Type': 'audio/webm' }, body: blob(['clip']) };

  it('chooses the endpoint by the stored access token', () => {
    expect(transcribeEndpoint(localStorage)).toBe('/api/transcribe-free');
    localStorage.setItem('vora_token', 't');
    expect(transcribeEndpoint(localStorage)).toBe('/api/transcribe');
  });

  it.each([
    ['signed in', true],
    ['signed out', false],
  ])('%s: a final 401 signs out and sends the same request once to the free path', async (_n, signedIn) => {
    if (signedIn) {
      localStorage.setItem('vora_token', 'a');
      localStorage.setItem('vora_refresh_token', 'r');
      localStorage.setItem('vorame_token', 'm');
    }
    const { d, sent, logs, announced } = deps([401, 200]);
    const res = await postTranscription(request, d);
    expect(res.status).toBe(200);
    expect(sent.map((s) => s.path)).toEqual([signedIn ? '/api/transcribe' : '/api/transcribe-free', '/api/transcribe-free']);
    expect(sent[1]!.init.body).toBe(request.body);
    expect(sent[1]!.init.headers).toEqual({ 'Content-Type': 'audio/webm' });
    expect(['vora_token', 'vora_refresh_token', 'vorame_token'].map((k) => localStorage.getItem(k))).toEqual([null, null, null]);
    expect(announced()).toBe(1);
    expect(logs).toEqual(['[talk] stt', '[talk] stt 401 — clearing token, retrying /api/transcribe-free', '[talk] stt(free)']);
  });

  it('other statuses come back as they are, sent once; a second 401 is returned', async () => {
    const failed = deps([500]);
    expect((await postTranscription(request, failed.d)).status).toBe(500);
    expect(failed.sent).toHaveLength(1);
    const twice = deps([401, 401]);
    expect((await postTranscription(request, twice.d)).status).toBe(401);
    expect(twice.sent).toHaveLength(2);
  });
});

describe('voice emotion', () => {
  /** n samples at level `level` (a square wave) crossing zero `crossings` times in all. */
  function wave(n: number, level: number, crossings: number): Float64Array {
    const out = new Float64Array(n);
    const period = crossings ? n / (crossings + 1) : Infinity;
    for (let i = 0; i < n; i++) out[i] = Math.floor(i / period) % 2 ? -level : level;
    return out;
  }

  it.each([
    // level, crossings per 1,000 samples, emotion
    [0.5, 500, 0, 'calm'], // under 100 samples: calm whatever the content
    [0, 0, 1000, 'calm'],
    [0.0149, 100, 1000, 'calm'],
    [0.015, 41, 1000, 'curious'],
    [0.039, 40, 1000, 'melancholy'],
    [0.04, 51, 1000, 'playful'], // 0.04 falls into the rows below 0.08
    [0.04, 50, 1000, 'warm'], // a rate of exactly 0.05 is warm
    [0.0799, 10, 1000, 'warm'],
    [0.08, 61, 1000, 'excited'],
    [0.08, 60, 1000, 'energized'],
  ])('level %f, %i crossings in %i samples: %s', (level, crossings, n, emotion) => {
    const samples = n ? wave(n, level, crossings) : wave(99, level, 40);
    expect(classifyVoiceEmotion(samples)).toBe(emotion);
  });

  it('the same voice gives the same emotion at 16 kHz and at 48 kHz', () => {
    // 1,000 crossings a second, level 0.1: above 0.06 per 16 kHz sample.
    const at16 = wave(16000, 0.1, 1000);
    const at48 = wave(48000, 0.1, 1000);
    expect(classifyVoiceEmotion(at16, 16000)).toBe('excited');
    expect(classifyVoiceEmotion(at48, 48000)).toBe('excited');
    expect(classifyVoiceEmotion(wave(48000, 0.1, 700), 48000)).toBe('energized');
  });
});
