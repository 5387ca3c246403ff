// The state every listening mode shares, and the small operations they all use. Voice
// detection, push-to-talk, dictation and the microphone's lifecycle each keep their own timers
// and recorders; what they have in common (the open microphone, the flags the page shows, the
// queued utterance) is here, read and written synchronously by every timer and recorder event.

import { classifyVoiceEmotion, SampleClip, type SamplesCallback, type VoiceEmotion } from './transcription';
import type { Banner, ClipRecorder, ListeningClock, ListeningContext, ListeningDeps, ListeningSnapshot, MicInput, VoiceState } from './types';

/** Clips smaller than this hold no utterance. */
export const MIN_CLIP_BYTES = 500;

export interface ListeningState {
  started: boolean;
  paused: boolean;
  /** The last pause released the microphone. */
  pauseReleasedMic: boolean;
  muted: boolean;
  /** Space is held; `savedMuted` is the mute choice that returns when it is released. */
  pttActive: boolean;
  savedMuted: boolean;
  dictating: boolean;
  micScreen: 'host' | 'browser' | null;
  /** The microphone screen shows because there is no microphone, not because access was refused. */
  micMissing: boolean;
  banner: Banner;
  /** One push-to-talk text waiting for the companion to listen again. */
  queued: string | null;
  stream: MediaStream | null;
  ctx: ListeningContext | null;
  input: MicInput | null;
  noiseFloor: number;
  /** The first calibration of the page has run: later ones leave speech-like ticks out. */
  floorMeasured: boolean;
  lastEmotion: VoiceEmotion;
}

export interface Shared {
  readonly deps: ListeningDeps;
  readonly state: ListeningState;
  /** Plain mutable values: the level the body shows and the playback volume. */
  readonly levels: { amplitude: number; volume: number };
  /** Publishes a change of what the page shows. */
  changed(): void;
  snapshot(): ListeningSnapshot;
  subscribe(listener: () => void): () => void;
  voiceState(): VoiceState;
  sleep(ms: number): Promise<void>;
  /** Silences the host's own speech; never waits and never fails. */
  stopNativeSpeech(): void;
  setBanner(next: Banner): void;
  /** A suspended context analyses silence: asks it to resume rather than listen deaf. */
  resumeIfSuspended(): void;
  /** The emotion of a clip's samples becomes the last voice emotion. */
  readonly onSamples: SamplesCallback;
  /** Starts a recorder of the microphone; `onEnd` gets the clip once it stops. */
  record(onEnd: (clip: Blob | SampleClip, rec: ClipRecorder) => void, extraLeadMs?: number): ClipRecorder;
  /** The recognised text of a transcription answer, trimmed. */
  textOf(res: Response): Promise<string>;
  runTurnQuietly(text: string): Promise<void>;
  /** The clip's upload has left: the turn may read what it needs while the words are recognised. */
  prepareTurn(): void;
  /** Empties the queued-utterance slot and starts thinking about its text; null when empty. */
  takeQueued(): string | null;
  /** Stops the microphone's tracks and drops the stream and its input. */
  releaseMicrophone(): void;
}

export const isRecording = (rec: ClipRecorder | null): rec is ClipRecorder => rec !== null && rec.state === 'recording';

/**
 * The wait for the end of an utterance: a timer that also keeps when it is due, so a tick that
 * runs late (timers held back in a hidden tab) can end the utterance itself.
 */
export interface EndWait {
  /** Starts the wait at `now` unless one is under way; `end` runs once it has lasted `ms`. */
  begin(now: number, ms: number, end: () => void): void;
  cancel(): void;
  /** The wait is under way and has lasted by `now`. */
  over(now: number): boolean;
}

export function createEndWait(clock: ListeningClock): EndWait {
  let timer: unknown = null;
  let due: number | null = null;
  return {
    begin(now, ms, end) {
      if (timer !== null) return;
      due = now + ms;
      timer = clock.setTimeout(end, ms);
    },
    cancel() {
      if (timer !== null) clock.clearTimeout(timer);
      timer = null;
      due = null;
    },
    over: (now) => due !== null && now >= due,
  };
}

export function stopTracks(stream: MediaStream | null): void {
  stream?.getTracks().forEach((t) => t.stop());
}

export function createShared(deps: ListeningDeps): Shared {
  const { turns, clock, host } = deps;
  const levels = { amplitude: 0, volume: 1 };
  const state: ListeningState = {
    started: false,
    paused: false,
    pauseReleasedMic: false,
    muted: false,
    pttActive: false,
    savedMuted: false,
    dictating: false,
    micScreen: null,
    micMissing: false,
    banner: null,
    queued: null,
    stream: null,
    ctx: null,
    input: null,
    noiseFloor: 0.01,
    floorMeasured: false,
    lastEmotion: 'calm',
  };
  const listeners = new Set<() => void>();

  function makeSnapshot(): ListeningSnapshot {
    return {
      started: state.started,
      paused: state.paused,
      muted: state.pttActive ? state.savedMuted : state.muted,
      micReady: state.input !== null,
      micScreen: state.micScreen,
      micMissing: state.micMissing,
      pttActive: state.pttActive,
      queued: state.queued,
      banner: state.banner,
      dictating: state.dictating,
    };
  }
  let snapshot = makeSnapshot();

  function changed(): void {
    snapshot = makeSnapshot();
    for (const l of [...listeners]) l();
  }

  let resumePending = false;

  return {
    deps,
    state,
    levels,
    changed,
    snapshot: () => snapshot,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    voiceState: () => turns.getVoiceState(),
    sleep: (ms) => new Promise((resolve) => clock.setTimeout(resolve, ms)),
    stopNativeSpeech() {
      if (!host.isShell()) return;
      try {
        host.invoke('stop_speech').catch(() => {});
      } catch {
        // never stops listening
      }
    },
    setBanner(next) {
      state.banner = next;
      changed();
    },
    resumeIfSuspended() {
      const ctx = state.input?.context ?? state.ctx;
      if (!ctx || ctx.state !== 'suspended' || resumePending) return;
      resumePending = true;
      ctx
        .resume()
        .catch(() => {})
        .finally(() => {
          resumePending = false;
        });
    },
    onSamples: (samples, sampleRate) => {
      state.lastEmotion = classifyVoiceEmotion(samples, sampleRate);
      turns.setVoiceEmotion(state.lastEmotion);
    },
    record(onEnd, extraLeadMs = 0) {
      const rec = state.input!.createRecorder(extraLeadMs);
      const chunks: Blob[] = [];
      let samples: SampleClip | null = null;
      rec.ondataavailable = (e) => {
        if (!e.data || e.data.size === 0) return;
        if (e.data instanceof SampleClip) samples = e.data;
        else chunks.push(e.data);
      };
      rec.onstop = () => onEnd(samples ?? new Blob(chunks.splice(0), { type: rec.mimeType }), rec);
      rec.start();
      return rec;
    },
    async textOf(res) {
      const body = (await res.json()) as { text?: unknown };
      return typeof body?.text === 'string' ? body.text.trim() : '';
    },
    prepareTurn() {
      deps.audio.wake?.();
      if (!turns.prepareTurn) return;
      clock.setTimeout(() => {
        try {
          turns.prepareTurn?.();
        } catch {
          // the turn reads for itself then
        }
      }, 0);
    },
    async runTurnQuietly(text) {
      try {
        await turns.runTalkTurn(text);
      } catch {
        // the turn shows its own failure
      }
    },
    takeQueued() {
      const text = state.queued;
      if (text === null) return null;
      state.queued = null;
      changed();
      turns.setVoiceState('thinking');
      deps.track('message_sent');
      return text;
    },
    releaseMicrophone() {
      stopTracks(state.stream);
      state.input?.close();
      state.stream = null;
      state.input = null;
    },
  };
}
