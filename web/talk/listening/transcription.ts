// The clip upload: the recorder format, the two request forms (the clip as recorded, or raw
// 16 kHz mono float samples), the endpoint choice with its fallback on a rejected token, and the
// coarse emotion of the speaker's voice.

import { authFetch } from '../../shell/api/client';
import { ACCESS_TOKEN_KEY, REFRESH_TOKEN_KEY, VORAME_TOKEN_KEY } from '../../shell/api/tokens';

const RECORDER_TYPES = ['audio/webm;codecs=opus', 'audio/webm', 'audio/ogg;codecs=opus', 'audio/ogg'] as const;
export const RAW_SAMPLE_RATE = 16_000;
export const RAW_CONTENT_TYPE = 'application/octet-stream';
export const TRANSCRIBE_PATH = '/api/transcribe';
export const TRANSCRIBE_FREE_PATH = '/api/transcribe-free';

/** The recording type for every recorder of the talk page, or undefined for the browser's default. */
export function preferredRecorderMime(): string | undefined {
  try {
    const Recorder = (globalThis as { MediaRecorder?: typeof MediaRecorder }).MediaRecorder;
    if (!Recorder || typeof Recorder.isTypeSupported !== 'function') return undefined;
    return RECORDER_TYPES.find((type) => Recorder.isTypeSupported(type));
  } catch {
    return undefined;
  }
}

/** A media recorder on the stream in the preferred type; callers start it without a time slice. */
export function createRecorder(stream: MediaStream): MediaRecorder {
  const mimeType = preferredRecorderMime();
  return mimeType ? new MediaRecorder(stream, { mimeType }) : new MediaRecorder(stream);
}

/** True for types sent as recorded: Opus, WebM or Ogg anywhere in the type. */
export function isPassThroughType(mime: string): boolean {
  return /opus|webm|ogg/i.test(mime);
}

/** The blob decoded, mixed down to one channel and resampled to 16 kHz. */
export async function decodeToPcm16k(blob: Blob, ctx: BaseAudioContext): Promise<Float32Array> {
  const decoded = await ctx.decodeAudioData(await blob.arrayBuffer());
  const frames = Math.max(1, Math.ceil(decoded.duration * RAW_SAMPLE_RATE));
  const offline = new OfflineAudioContext(1, frames, RAW_SAMPLE_RATE);
  const source = offline.createBufferSource();
  source.buffer = decoded;
  source.connect(offline.destination);
  source.start(0);
  const rendered = await offline.startRendering();
  return rendered.getChannelData(0);
}

/**
 * A clip taken from the microphone's own samples, already at 16 kHz: it goes up as raw floats
 * with nothing read back (in WebKitGTK a blob of the same bytes costs a trip to the network
 * process to make and another to read).
 */
export class SampleClip {
  readonly type = RAW_CONTENT_TYPE;
  constructor(readonly samples: Float32Array) {}
  get size(): number {
    return this.samples.length * 4;
  }
}

export interface TranscriptionRequest {
  method: 'POST';
  headers: { 'Content-Type': string };
  /** A Blob or an ArrayBuffer: both can be sent again unchanged. */
  body: Blob | ArrayBuffer;
}

/** Samples handed to the emotion classifier with their rate. */
export type SamplesCallback = (samples: Float32Array, sampleRate: number) => void;

const LITTLE_ENDIAN = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;

/** The samples as the raw body: consecutive 32-bit floats, little-endian. */
export function littleEndianFloats(samples: Float32Array): ArrayBuffer {
  if (LITTLE_ENDIAN) return samples.slice().buffer;
  const out = new ArrayBuffer(samples.length * 4);
  const view = new DataView(out);
  for (let i = 0; i < samples.length; i++) view.setFloat32(i * 4, samples[i]!, true);
  return out;
}

/**
 * The request for one clip. Opus/WebM/Ogg clips go as recorded, at once; the samples for the
 * emotion are decoded beside the upload (a failure there is ignored). A clip of the
 * microphone's samples goes as raw floats at once, its emotion worked out once the upload has
 * left. Other types are decoded to raw 16 kHz floats first; a decoding failure there throws.
 */
export async function transcriptionRequest(
  blob: Blob | SampleClip,
  mime: string,
  ctx: BaseAudioContext,
  onSamples?: SamplesCallback,
): Promise<TranscriptionRequest> {
  if (blob instanceof SampleClip) {
    const { samples } = blob;
    if (onSamples) setTimeout(() => onSamples(samples, RAW_SAMPLE_RATE), 0);
    return { method: 'POST', headers: { 'Content-Type': RAW_CONTENT_TYPE }, body: littleEndianFloats(samples) };
  }
  if (isPassThroughType(mime)) {
    if (onSamples) {
      blob
        .arrayBuffer()
        .then((bytes) => ctx.decodeAudioData(bytes))
        .then((audio) => onSamples(audio.getChannelData(0), audio.sampleRate))
        .catch(() => {
          // the emotion stays as it was
        });
    }
    return { method: 'POST', headers: { 'Content-Type': mime }, body: blob };
  }
  const samples = await decodeToPcm16k(blob, ctx);
  onSamples?.(samples, RAW_SAMPLE_RATE);
  return { method: 'POST', headers: { 'Content-Type': RAW_CONTENT_TYPE }, body: littleEndianFloats(samples) };
}

export interface TranscriptionDeps {
  fetch: (path: string, init: RequestInit) => Promise<Response>;
  storage: Pick<Storage, 'getItem' | 'removeItem'> | null;
  announce: () => void;
  log: (level: 'info' | 'warn', message: string, detail?: unknown) => void;
}

function defaultStorage(): Storage | null {
  try {
    return typeof window === 'undefined' ? null : window.localStorage;
  } catch {
    return null;
  }
}

export const defaultTranscriptionDeps: TranscriptionDeps = {
  fetch: (path, init) => authFetch(path, init),
  storage: defaultStorage(),
  announce: () => {
    if (typeof window !== 'undefined') window.dispatchEvent(new Event('storage'));
  },
  log: (level, message, detail) => console[level](message, detail),
};

/** "/api/transcribe" while an access token is stored, else "/api/transcribe-free". */
export function transcribeEndpoint(storage: TranscriptionDeps['storage'] = defaultStorage()): string {
  try {
    return storage?.getItem(ACCESS_TOKEN_KEY) ? TRANSCRIBE_PATH : TRANSCRIBE_FREE_PATH;
  } catch {
    return TRANSCRIBE_FREE_PATH;
  }
}

/**
 * Sends the clip; a final 401 on either path signs the user out (the three token keys) and sends
 * the same request once to the free path. Returns the last response; network failures throw.
 */
export async function postTranscription(
  request: TranscriptionRequest,
  deps: TranscriptionDeps = defaultTranscriptionDeps,
): Promise<Response> {
  const path = transcribeEndpoint(deps.storage);
  const init = (): RequestInit => ({ method: request.method, headers: { ...request.headers }, body: request.body });
  const first = await deps.fetch(path, init());
  deps.log('info', '[talk] stt', { path, status: first.status });
  if (first.status !== 401) return first;
  deps.log('warn', '[talk] stt 401 — clearing token, retrying /api/transcribe-free');
  try {
    deps.storage?.removeItem(ACCESS_TOKEN_KEY);
    deps.storage?.removeItem(REFRESH_TOKEN_KEY);
    deps.storage?.removeItem(VORAME_TOKEN_KEY);
  } catch {
    // nothing that could be removed
  }
  try {
    deps.announce();
  } catch {
    // a listener's failure does not stop the retry
  }
  const second = await deps.fetch(TRANSCRIBE_FREE_PATH, init());
  deps.log('info', '[talk] stt(free)', { status: second.status });
  return second;
}

export type VoiceEmotion = 'calm' | 'curious' | 'melancholy' | 'playful' | 'warm' | 'excited' | 'energized';

/**
 * The emotion of a buffer of samples at `sampleRate`. The zero-crossing rate is taken per second
 * and compared in units of 16 kHz samples, so a clip decoded at 44.1 or 48 kHz classifies the same
 * as its 16 kHz form.
 */
export function classifyVoiceEmotion(samples: ArrayLike<number>, sampleRate: number = RAW_SAMPLE_RATE): VoiceEmotion {
  const n = samples.length;
  if (n < 100) return 'calm';
  let sum = 0;
  let crossings = 0;
  let prevNonNegative = samples[0]! >= 0;
  sum += samples[0]! * samples[0]!;
  for (let i = 1; i < n; i++) {
    const v = samples[i]!;
    sum += v * v;
    const nonNegative = v >= 0;
    if (nonNegative !== prevNonNegative) crossings++;
    prevNonNegative = nonNegative;
  }
  const level = Math.sqrt(sum / n);
  const perSecond = (crossings * sampleRate) / n;
  const zcr = perSecond / RAW_SAMPLE_RATE;
  if (level < 0.015) return 'calm';
  if (level < 0.04) return zcr > 0.04 ? 'curious' : 'melancholy';
  if (level < 0.08) return zcr > 0.05 ? 'playful' : 'warm';
  return zcr > 0.06 ? 'excited' : 'energized';
}
