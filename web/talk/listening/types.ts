// What the listening machine is made of and what it offers: the facilities it is given
// (`ListeningDeps`), the snapshot the page renders, and the operations of `Listening`.

import type { SampleClip, SamplesCallback, VoiceEmotion } from './transcription';

export type VoiceState = 'idle' | 'listening' | 'thinking' | 'speaking';

/** What listening uses of the turn controller (the controller itself satisfies it). */
export interface ListeningTurns {
  runTalkTurn(text: string): Promise<void>;
  /** An utterance has ended and goes to be recognised: the turn may read what it needs meanwhile. */
  prepareTurn?(): void;
  /** Aborts the current turn's reply stream and speech queue. */
  interruptTurn(): boolean;
  getVoiceState(): VoiceState;
  setVoiceState(vs: VoiceState): void;
  setTranscript(text: string): void;
  /** The last voice emotion; the controller sends it with the next request and colours the body. */
  setVoiceEmotion(label: VoiceEmotion): void;
}

export interface LevelSource {
  readonly fftSize: number;
  getFloatTimeDomainData(buffer: Float32Array<ArrayBuffer>): void;
}

export interface ClipRecorder {
  readonly state: 'inactive' | 'recording' | 'paused';
  readonly mimeType: string;
  /**
   * How far the recorded audio runs behind the microphone, in ms (0 when absent): a stop that
   * must keep the last words (push-to-talk's release) waits this long.
   */
  readonly lagMs?: number;
  /** The recorded bytes, or (a recorder of the microphone's samples) the clip's samples. */
  ondataavailable: ((event: { data: Blob | SampleClip }) => void) | null;
  onstop: (() => void) | null;
  start(): void;
  stop(): void;
  /**
   * Ends a clip whose last moments are known to be quiet (the end of an utterance): the
   * recorder may leave out what has not reached it yet rather than wait for it. `stop` where
   * absent.
   */
  endQuiet?(): void;
}

/** The open microphone as listening uses it: its level and its clips. */
export interface MicInput {
  /** The level of the microphone: an analyser of fftSize 512. */
  readonly analyser: LevelSource;
  /** The context the level is read on now, kept running while listening. */
  readonly context?: ListeningContext;
  /**
   * A recorder of one clip. Every clip begins with the pre-roll, the audio of the moment before
   * `start`, reaching `extraLeadMs` further back where the recorder can.
   */
  createRecorder(extraLeadMs?: number): ClipRecorder;
  /** Disconnects what the input built on the context (the stream's tracks are the caller's). */
  close(): void;
}

/** The page's audio context as listening uses it. */
export interface ListeningContext {
  readonly state: string;
  resume(): Promise<void>;
  close(): Promise<void>;
}

export interface ListeningClock {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export interface ListeningDeps {
  turns: ListeningTurns;
  clock: ListeningClock;
  getUserMedia(constraints: MediaStreamConstraints): Promise<MediaStream>;
  /**
   * The page's audio engine: `unlock` for autoplay, `context` creates or returns its context,
   * `wake` runs it ahead of a reply where it rests (an utterance went to be recognised).
   */
  audio: { unlock(): void; context(): ListeningContext; wake?(): void };
  /** The microphone stream on the context: its analyser and its clip recorders. */
  openInput(ctx: ListeningContext, stream: MediaStream): MicInput;
  /** Builds the clip's request and sends it (`transcriptionRequest` + `postTranscription`). */
  transcribe(clip: Blob | SampleClip, mime: string, ctx: ListeningContext, onSamples?: SamplesCallback): Promise<Response>;
  host: { isShell(): boolean; invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown> };
  track(event: string, props?: Record<string, unknown>): void;
  /** Takes the chat session id and starts purging old exchanges (not awaited). */
  startSession(): void;
  log(level: 'info' | 'warn' | 'error', message: string, detail?: unknown): void;
}

export type Banner = { key: 'transcribeFailed'; status: number } | { key: 'transcriptionUnreachable' } | null;

export interface ListeningSnapshot {
  started: boolean;
  paused: boolean;
  /** What the mute button shows (the saved flag while Space is held). */
  muted: boolean;
  micReady: boolean;
  micScreen: 'host' | 'browser' | null;
  /** No microphone was found (rather than access refused). */
  micMissing: boolean;
  pttActive: boolean;
  queued: string | null;
  banner: Banner;
  dictating: boolean;
}

export interface Listening {
  startListening(): Promise<void>;
  toggleListening(): Promise<void>;
  pauseListening(): void;
  resumeListening(): Promise<void>;
  runListeningLoop(): void;
  stopListening(): void;
  returnToListening(): Promise<void>;
  toggleMute(): void;
  interruptSpeech(): void;
  retryMicrophone(): Promise<void>;
  /** The browser form's Try again: the screen hides and the next tap starts again. */
  dismissMicScreen(): void;
  openMicSettings(): void;
  /** The page's tap layer. */
  tap(): Promise<void>;
  /** The voice-state pill's primary action. */
  primary(): Promise<void>;
  toggleDictation(onText: (text: string) => void): Promise<void>;
  stopDictation(): void;
  /** Space push-to-talk and M mute on `target`; returns the detach. */
  attachKeys(target: Pick<Window, 'addEventListener' | 'removeEventListener'>): () => void;
  teardown(): void;
  clearBanner(): void;
  getSnapshot(): ListeningSnapshot;
  subscribe(listener: () => void): () => void;
  /** Plain mutable values: the level the body shows and the playback volume. */
  readonly levels: { amplitude: number; volume: number };
  /** The playback volume as a ref, for the speech queue's `volumeRef`. */
  readonly volumeRef: { readonly current: number };
  lastVoiceEmotion(): VoiceEmotion;
  noiseFloor(): number;
}

export const MIC_CONSTRAINTS: MediaTrackConstraints = {
  echoCancellation: true,
  noiseSuppression: true,
  autoGainControl: true,
  channelCount: 1,
  sampleRate: 16000,
};

export const TICK_MS = 33;
