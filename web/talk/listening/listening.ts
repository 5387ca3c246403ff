// The ear of the companion: the open microphone, the voice activity loop that cuts utterances
// into clips, push-to-talk with its one-slot queue, the two kinds of pause, mute, interrupting a
// reply, the return to listening after a turn, the microphone screens and feedback dictation.
//
// All state is held here as plain values (the synchronous copies every timer and recorder event
// reads); the page renders from `getSnapshot`. Every outside facility arrives through
// `ListeningDeps`, so the whole machine runs under a test clock with a scripted analyser.

import { classifyVoiceEmotion, type SamplesCallback, type VoiceEmotion } from './transcription';
import { isInteractiveTarget } from './keys';

export type VoiceState = 'idle' | 'listening' | 'thinking' | 'speaking';

/** What listening uses of the turn controller (the controller itself satisfies it). */
export interface ListeningTurns {
  runTalkTurn(text: string): Promise<void>;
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
  ondataavailable: ((event: { data: Blob }) => void) | null;
  onstop: (() => void) | null;
  start(): void;
  stop(): void;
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
  /** The page's audio engine: `unlock` for autoplay, `context` creates or returns its context. */
  audio: { unlock(): void; context(): ListeningContext };
  /** A media-stream source on the context feeding a new analyser (fftSize 512), nothing else. */
  createAnalyser(ctx: ListeningContext, stream: MediaStream): LevelSource;
  createRecorder(stream: MediaStream): ClipRecorder;
  /** Builds the clip's request and sends it (`transcriptionRequest` + `postTranscription`). */
  transcribe(blob: Blob, mime: string, ctx: ListeningContext, onSamples?: SamplesCallback): Promise<Response>;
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
  pttActive: boolean;
  queued: string | null;
  banner: Banner;
  dictating: boolean;
}

export const MIC_CONSTRAINTS: MediaTrackConstraints = {
  echoCancellation: true,
  noiseSuppression: true,
  autoGainControl: true,
  channelCount: 1,
  sampleRate: 16000,
};

export const TICK_MS = 33;
export const SILENCE_MS = 1100;
export const CALIBRATION_MS = 900;
const CALIBRATION_SKIP_FLOOR = 0.015;
const ONSET_MIN = 0.03;
const ONSET_FACTOR = 2.5;
const MIN_CLIP_BYTES = 500;
const MIN_CLIP_MS = 250;
const REMEASURE_READS = 18;
const REMEASURE_NO_ANALYSER_MS = 600;
/** A re-measured floor never rises above this: a reply's echo or the user's first words are not noise. */
export const REMEASURE_FLOOR_CAP = 0.02;
const PTT_VOLUME = 0.12;
const QUEUE_POLL_MS = 200;
const DICTATION_THRESHOLD = 0.025;
const DICTATION_END_MS = 1200;
/** Longest gap between ticks that the level averages give weight to (a hidden tab ticks at 1 Hz). */
const MAX_TICK_GAP_MS = 2000;

export function rootMeanSquare(buffer: ArrayLike<number>): number {
  let sum = 0;
  for (let i = 0; i < buffer.length; i++) sum += buffer[i]! * buffer[i]!;
  return buffer.length ? Math.sqrt(sum / buffer.length) : 0;
}

export function onsetThreshold(floor: number): number {
  return Math.max(ONSET_MIN, ONSET_FACTOR * floor);
}

/**
 * Moves `floor` toward `level` by the weight one 33 ms tick gives (`keep` stays of the old
 * floor), scaled to the real time since the last tick, so the averages hold in throttled timers.
 */
function averaged(floor: number, level: number, keep: number, elapsedMs: number): number {
  const k = Math.pow(keep, Math.min(elapsedMs, MAX_TICK_GAP_MS) / TICK_MS);
  return k * floor + (1 - k) * level;
}

/**
 * The floor after a reply, from levels read just after playback: the median of the readings that
 * are not speech, capped, and only ever raising the floor.
 */
export function remeasuredFloor(floor: number, levels: readonly number[]): number {
  const quiet = levels.filter((l) => l <= onsetThreshold(floor)).sort((a, b) => a - b);
  if (quiet.length * 2 < levels.length || quiet.length === 0) return floor;
  const mid = quiet.length >> 1;
  const median = quiet.length % 2 ? quiet[mid]! : (quiet[mid - 1]! + quiet[mid]!) / 2;
  return Math.max(floor, Math.min(median, REMEASURE_FLOOR_CAP));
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

export function createListening(deps: ListeningDeps): Listening {
  const { turns, clock, host } = deps;
  const levels = { amplitude: 0, volume: 1 };

  let started = false;
  // The visit's usage events go out at the first start only: a start again after a microphone
  // screen (Try again, or a tap once it is dismissed) is the same visit.
  let visitTracked = false;
  let paused = false;
  let pauseReleasedMic = false;
  let muted = false;
  let micScreen: 'host' | 'browser' | null = null;
  let stream: MediaStream | null = null;
  let ctx: ListeningContext | null = null;
  let analyser: LevelSource | null = null;
  let noiseFloor = 0.01;
  /** The first calibration of the page has run: later ones leave speech-like ticks out. */
  let floorMeasured = false;
  let lastEmotion: VoiceEmotion = 'calm';
  let banner: Banner = null;
  let resumePending = false;
  let opening: Promise<MediaStream> | null = null;

  // The loop: one run at a time, identified by its number.
  let run = 0;
  let runActive = false;
  let tickTimer: unknown = null;
  let inSpeech = false;
  let silenceTimer: unknown = null;
  let silenceDeadline: number | null = null;
  let listeningRecorder: ClipRecorder | null = null;

  // Push-to-talk.
  let pttActive = false;
  let pttRecorder: ClipRecorder | null = null;
  let savedMuted = false;
  let queued: string | null = null;
  let pollTimer: unknown = null;

  // Dictation.
  let dictating = false;
  let dictationTimer: unknown = null;
  let dictationEndTimer: unknown = null;
  let dictationEndDeadline: number | null = null;
  let dictationUtterance = false;
  let dictationRecorder: ClipRecorder | null = null;

  const listeners = new Set<() => void>();
  let snapshot = makeSnapshot();

  function makeSnapshot(): ListeningSnapshot {
    return {
      started,
      paused,
      muted: pttActive ? savedMuted : muted,
      micReady: analyser !== null,
      micScreen,
      pttActive,
      queued,
      banner,
      dictating,
    };
  }

  function changed(): void {
    snapshot = makeSnapshot();
    for (const l of [...listeners]) l();
  }

  const vs = () => turns.getVoiceState();

  function sleep(ms: number): Promise<void> {
    return new Promise((resolve) => clock.setTimeout(resolve, ms));
  }

  function stopNativeSpeech(): void {
    if (!host.isShell()) return;
    try {
      host.invoke('stop_speech').catch(() => {});
    } catch {
      // never stops listening
    }
  }

  /** A suspended context analyses silence: resume it rather than listen deaf. */
  function resumeIfSuspended(): void {
    if (!ctx || ctx.state !== 'suspended' || resumePending) return;
    resumePending = true;
    ctx
      .resume()
      .catch(() => {})
      .finally(() => {
        resumePending = false;
      });
  }

  function stopTracks(s: MediaStream | null): void {
    s?.getTracks().forEach((t) => t.stop());
  }

  function releaseMicrophone(): void {
    stopTracks(stream);
    stream = null;
    analyser = null;
  }

  function showMicScreen(form: 'host' | 'browser'): void {
    micScreen = form;
    changed();
  }

  function setBanner(next: Banner): void {
    banner = next;
    changed();
  }

  const onSamples: SamplesCallback = (samples, sampleRate) => {
    lastEmotion = classifyVoiceEmotion(samples, sampleRate);
    turns.setVoiceEmotion(lastEmotion);
  };

  function startRecorder(onEnd: (rec: ClipRecorder, chunks: Blob[]) => void): ClipRecorder {
    const rec = deps.createRecorder(stream!);
    const chunks: Blob[] = [];
    rec.ondataavailable = (e) => {
      if (e.data && e.data.size > 0) chunks.push(e.data);
    };
    rec.onstop = () => onEnd(rec, chunks);
    rec.start();
    return rec;
  }

  const isRecording = (rec: ClipRecorder | null): rec is ClipRecorder => rec !== null && rec.state === 'recording';

  async function textOf(res: Response): Promise<string> {
    const body = (await res.json()) as { text?: unknown };
    return typeof body?.text === 'string' ? body.text.trim() : '';
  }

  async function runTurnQuietly(text: string): Promise<void> {
    try {
      await turns.runTalkTurn(text);
    } catch {
      // the turn shows its own failure
    }
  }

  // ---- the voice activity loop ------------------------------------------------------------

  function cancelTick(): void {
    if (tickTimer !== null) clock.clearTimeout(tickTimer);
    tickTimer = null;
    runActive = false;
  }

  function cancelSilence(): void {
    if (silenceTimer !== null) clock.clearTimeout(silenceTimer);
    silenceTimer = null;
    silenceDeadline = null;
  }

  function endOfSpeech(): void {
    inSpeech = false;
    cancelSilence();
    if (isRecording(listeningRecorder)) listeningRecorder.stop();
  }

  function stopListening(): void {
    cancelTick();
    cancelSilence();
    inSpeech = false;
    if (isRecording(listeningRecorder)) listeningRecorder.stop();
  }

  function takeQueued(): string | null {
    const text = queued;
    if (text === null) return null;
    queued = null;
    changed();
    turns.setVoiceState('thinking');
    deps.track('message_sent');
    return text;
  }

  function runListeningLoop(): void {
    if (paused || vs() !== 'listening' || !analyser) return;
    const text = takeQueued();
    if (text !== null) {
      void runTurnQuietly(text);
      return;
    }
    if (runActive) return;
    runActive = true;
    const myRun = ++run;
    inSpeech = false;
    let onsetAt = 0;
    const calibrate = noiseFloor <= CALIBRATION_SKIP_FLOOR;
    let calibrationStart: number | null = null;
    const buffer = new Float32Array(analyser.fftSize || 512);
    let lastTick = clock.now();

    const tick = () => {
      tickTimer = null;
      if (myRun !== run) return;
      if (paused || vs() !== 'listening' || !analyser) {
        levels.amplitude = 0;
        runActive = false;
        return;
      }
      resumeIfSuspended();
      analyser.getFloatTimeDomainData(buffer);
      const level = rootMeanSquare(buffer);
      levels.amplitude = level;
      const now = clock.now();
      const elapsed = now - lastTick;
      lastTick = now;
      // The silence timer may be held back in a hidden tab; the deadline still ends the clip.
      if (silenceDeadline !== null && now >= silenceDeadline) endOfSpeech();

      calibrationStart ??= now;
      if (calibrate && now - calibrationStart < CALIBRATION_MS) {
        // After the first measurement, someone talking during a calibration is not room noise.
        if (!floorMeasured || level <= onsetThreshold(noiseFloor)) {
          noiseFloor = averaged(noiseFloor, level, 0.9, elapsed);
        }
        tickTimer = clock.setTimeout(tick, TICK_MS);
        return;
      }
      floorMeasured = true;

      if (level > onsetThreshold(noiseFloor)) {
        cancelSilence();
        if (!inSpeech) {
          inSpeech = true;
          onsetAt = now;
          stopNativeSpeech();
          if (!muted && stream && !isRecording(listeningRecorder)) {
            const onset = onsetAt;
            listeningRecorder = startRecorder((rec, chunks) => void endOfClip(rec, chunks, onset));
          }
        }
      } else {
        noiseFloor = averaged(noiseFloor, level, 0.98, elapsed);
        if (inSpeech && silenceTimer === null) {
          silenceDeadline = now + SILENCE_MS;
          silenceTimer = clock.setTimeout(endOfSpeech, SILENCE_MS);
        }
      }
      tickTimer = clock.setTimeout(tick, TICK_MS);
    };
    tickTimer = clock.setTimeout(tick, TICK_MS);
  }

  async function endOfClip(rec: ClipRecorder, chunks: Blob[], onsetAt: number): Promise<void> {
    if (listeningRecorder === rec) listeningRecorder = null;
    const blob = new Blob(chunks, { type: rec.mimeType });
    chunks.length = 0;
    const duration = clock.now() - onsetAt;
    if (blob.size < MIN_CLIP_BYTES || duration < MIN_CLIP_MS || vs() !== 'listening' || !ctx) return;
    let text: string;
    try {
      const res = await deps.transcribe(blob, rec.mimeType, ctx, onSamples);
      if (!res.ok) {
        deps.log('warn', `[vad] transcribe ${res.status}`);
        setBanner({ key: 'transcribeFailed', status: res.status });
        return;
      }
      text = await textOf(res);
    } catch (err) {
      deps.log('error', '[transcribe] error:', err);
      setBanner({ key: 'transcriptionUnreachable' });
      return;
    }
    if (!text || vs() !== 'listening') return;
    setBanner(null);
    turns.setVoiceState('thinking');
    turns.setTranscript(text);
    deps.track('message_sent');
    await runTurnQuietly(text);
  }

  // ---- starting, pausing, resuming ----------------------------------------------------------

  async function startListening(): Promise<void> {
    if (started) return;
    deps.audio.unlock();
    const firstStart = !visitTracked;
    visitTracked = true;
    if (firstStart) deps.track('page_view', { page: 'chat' });
    started = true;
    changed();
    try {
      deps.startSession();
    } catch {
      // background work fails silently
    }
    if (firstStart) deps.track('chat_started');

    if (host.isShell()) {
      let granted: unknown;
      try {
        granted = await host.invoke('request_mic_permission');
      } catch {
        granted = true; // a failed invocation counts as granted
      }
      if (granted === false) {
        showMicScreen('host');
        return;
      }
    }

    let s: MediaStream;
    try {
      s = await deps.getUserMedia({ audio: MIC_CONSTRAINTS });
    } catch (err) {
      deps.log('warn', 'Audio stream error, retrying:', err);
      try {
        s = await deps.getUserMedia({ audio: true });
      } catch (fatal) {
        deps.log('error', 'Fatal audio stream error:', fatal);
        showMicScreen(host.isShell() ? 'host' : 'browser');
        return;
      }
    }
    try {
      ctx = deps.audio.context();
      resumeIfSuspended();
      analyser = deps.createAnalyser(ctx, s);
      stream = s;
    } catch (fatal) {
      stopTracks(s);
      analyser = null;
      deps.log('error', 'Fatal audio stream error:', fatal);
      showMicScreen(host.isShell() ? 'host' : 'browser');
      return;
    }
    changed();
    turns.setVoiceState('listening');
    runListeningLoop();
  }

  /** Opens the microphone once, however many callers ask meanwhile. */
  function openMicrophone(): Promise<MediaStream> {
    opening ??= deps.getUserMedia({ audio: MIC_CONSTRAINTS }).finally(() => {
      opening = null;
    });
    return opening;
  }

  async function resumeListening(): Promise<void> {
    paused = false;
    pauseReleasedMic = false;
    changed();
    if (!stream || !analyser) {
      let s: MediaStream;
      try {
        s = await openMicrophone();
      } catch {
        showMicScreen('browser');
        return;
      }
      if (stream && stream !== s) {
        stopTracks(s); // a start opened its own meanwhile: never two streams side by side
      } else if (!stream) {
        try {
          ctx ??= deps.audio.context();
          analyser = deps.createAnalyser(ctx, s);
          stream = s;
        } catch {
          stopTracks(s);
          showMicScreen('browser');
          return;
        }
      }
      if (paused) {
        // Paused again while the microphone opened.
        if (pauseReleasedMic) releaseMicrophone();
        changed();
        return;
      }
      changed();
    }
    if (paused) return;
    const state = vs();
    // A turn that ran during the pause returns to listening by itself when it ends.
    if (state === 'thinking' || state === 'speaking') return;
    turns.setVoiceState('listening');
    runListeningLoop();
  }

  async function toggleListening(): Promise<void> {
    if (!started) return;
    const state = vs();
    if ((state === 'thinking' || state === 'speaking') && !paused) return;
    if (paused || state === 'idle') {
      await resumeListening();
      return;
    }
    paused = true;
    pauseReleasedMic = true;
    stopListening();
    releaseMicrophone();
    changed();
    turns.setVoiceState('idle');
  }

  function pauseListening(): void {
    paused = true;
    pauseReleasedMic = false;
    stopListening();
    changed();
    turns.setVoiceState('idle');
  }

  async function returnToListening(): Promise<void> {
    levels.amplitude = 0;
    // A turn that ran while paused leaves the companion paused, and it reads so.
    turns.setVoiceState(paused ? 'idle' : 'listening');
    turns.setTranscript('');
    if (analyser) {
      const buffer = new Float32Array(analyser.fftSize || 512);
      const reads: number[] = [];
      for (let i = 0; i < REMEASURE_READS; i++) {
        await sleep(TICK_MS);
        if (!analyser) break;
        analyser.getFloatTimeDomainData(buffer);
        reads.push(rootMeanSquare(buffer));
      }
      noiseFloor = remeasuredFloor(noiseFloor, reads);
    } else {
      await sleep(REMEASURE_NO_ANALYSER_MS);
    }
    if (paused || vs() !== 'listening') return;
    const text = takeQueued();
    if (text !== null) {
      await runTurnQuietly(text);
      return;
    }
    runListeningLoop();
  }

  function toggleMute(): void {
    if (pttActive) {
      // The press lifts mute for its length; the choice applies once Space is released.
      savedMuted = !savedMuted;
    } else {
      muted = !muted;
      if (muted && isRecording(listeningRecorder)) listeningRecorder.stop();
    }
    changed();
  }

  function interruptSpeech(): void {
    turns.interruptTurn();
    levels.amplitude = 0;
    stopNativeSpeech();
    turns.setVoiceState(paused ? 'idle' : 'listening');
    runListeningLoop();
  }

  async function retryMicrophone(): Promise<void> {
    micScreen = null;
    started = false;
    changed();
    await sleep(50);
    await startListening();
  }

  function dismissMicScreen(): void {
    micScreen = null;
    started = false;
    changed();
  }

  function openMicSettings(): void {
    try {
      host.invoke('open_mic_settings').catch(() => {});
    } catch {
      // ignored
    }
  }

  async function tap(): Promise<void> {
    if (!started) return startListening();
    if (vs() === 'speaking') return interruptSpeech();
    return toggleListening();
  }

  async function primary(): Promise<void> {
    if (!started) return startListening();
    return toggleListening();
  }

  // ---- push-to-talk -------------------------------------------------------------------------

  function stopPolling(): void {
    if (pollTimer !== null) clock.clearTimeout(pollTimer);
    pollTimer = null;
  }

  function pollQueue(): void {
    pollTimer = clock.setTimeout(() => {
      pollTimer = null;
      if (queued === null) return;
      if (vs() !== 'listening' || paused) {
        pollQueue();
        return;
      }
      const text = takeQueued();
      if (text !== null) void runTurnQuietly(text);
    }, QUEUE_POLL_MS);
  }

  function pttDown(): void {
    if (pttActive || !stream || !ctx) return;
    pttActive = true;
    savedMuted = muted;
    muted = false;
    levels.volume = PTT_VOLUME;
    try {
      pttRecorder = startRecorder((rec, chunks) => void pttEnd(rec, chunks));
    } catch (err) {
      pttActive = false;
      muted = savedMuted;
      levels.volume = 1;
      deps.log('error', '[ptt] transcribe error:', err);
    }
    changed();
  }

  async function pttEnd(rec: ClipRecorder, chunks: Blob[]): Promise<void> {
    if (pttRecorder === rec) pttRecorder = null;
    pttActive = false;
    levels.volume = 1;
    muted = savedMuted;
    changed();
    const blob = new Blob(chunks, { type: rec.mimeType });
    chunks.length = 0;
    if (blob.size < MIN_CLIP_BYTES || !ctx) return;
    let text: string;
    try {
      const res = await deps.transcribe(blob, rec.mimeType, ctx, onSamples);
      if (!res.ok) return;
      text = await textOf(res);
    } catch (err) {
      deps.log('error', '[ptt] transcribe error:', err);
      return;
    }
    if (!text) return;
    const state = vs();
    if (state === 'speaking' || state === 'thinking') {
      queued = text;
      changed();
      turns.setTranscript(text);
      stopPolling();
      pollQueue();
      return;
    }
    turns.setVoiceState('thinking');
    turns.setTranscript(text);
    deps.track('message_sent');
    await runTurnQuietly(text);
  }

  function onKeyDown(e: KeyboardEvent): void {
    if (!started) return;
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    if (isInteractiveTarget(e.target)) return;
    if (e.key === 'm' || e.key === 'M') {
      toggleMute();
      return;
    }
    if (e.code !== 'Space') return;
    e.preventDefault();
    if (e.repeat) return;
    pttDown();
  }

  function onKeyUp(e: KeyboardEvent): void {
    if (e.code !== 'Space' || !pttActive) return;
    if (isRecording(pttRecorder)) pttRecorder.stop();
  }

  function attachKeys(target: Pick<Window, 'addEventListener' | 'removeEventListener'>): () => void {
    target.addEventListener('keydown', onKeyDown as EventListener);
    target.addEventListener('keyup', onKeyUp as EventListener);
    return () => {
      target.removeEventListener('keydown', onKeyDown as EventListener);
      target.removeEventListener('keyup', onKeyUp as EventListener);
    };
  }

  // ---- dictation ----------------------------------------------------------------------------

  function cancelDictationEnd(): void {
    if (dictationEndTimer !== null) clock.clearTimeout(dictationEndTimer);
    dictationEndTimer = null;
    dictationEndDeadline = null;
  }

  function endDictationUtterance(): void {
    dictationUtterance = false;
    cancelDictationEnd();
    if (isRecording(dictationRecorder)) dictationRecorder.stop();
  }

  function stopDictation(): void {
    dictating = false;
    if (dictationTimer !== null) clock.clearTimeout(dictationTimer);
    dictationTimer = null;
    cancelDictationEnd();
    dictationUtterance = false;
    if (isRecording(dictationRecorder)) dictationRecorder.stop();
    dictationRecorder = null;
    changed();
  }

  async function toggleDictation(onText: (text: string) => void): Promise<void> {
    if (dictating) {
      stopDictation();
      return;
    }
    if (!stream || !ctx || !analyser) {
      try {
        const s = await openMicrophone();
        ctx ??= deps.audio.context();
        if (!stream) {
          analyser = deps.createAnalyser(ctx, s);
          stream = s;
        }
      } catch {
        return;
      }
    }
    dictating = true;
    changed();
    const buffer = new Float32Array(analyser!.fftSize || 512);
    const dictationCtx = ctx!;

    const send = async (rec: ClipRecorder, chunks: Blob[]) => {
      if (dictationRecorder === rec) dictationRecorder = null;
      const blob = new Blob(chunks, { type: rec.mimeType });
      chunks.length = 0;
      if (blob.size < MIN_CLIP_BYTES) return;
      try {
        const res = await deps.transcribe(blob, rec.mimeType, dictationCtx);
        if (!res.ok) return;
        const text = await textOf(res);
        if (text) onText(text);
      } catch {
        // dictation failures are silent
      }
    };

    const tick = () => {
      dictationTimer = null;
      if (!dictating || !analyser) return;
      analyser.getFloatTimeDomainData(buffer);
      const level = rootMeanSquare(buffer);
      const now = clock.now();
      if (dictationEndDeadline !== null && now >= dictationEndDeadline) endDictationUtterance();
      if (level > DICTATION_THRESHOLD) {
        cancelDictationEnd();
        if (!dictationUtterance) {
          dictationUtterance = true;
          if (stream && !isRecording(dictationRecorder)) {
            dictationRecorder = startRecorder((rec, chunks) => void send(rec, chunks));
          }
        }
      } else if (dictationUtterance && dictationEndTimer === null) {
        dictationEndDeadline = now + DICTATION_END_MS;
        dictationEndTimer = clock.setTimeout(endDictationUtterance, DICTATION_END_MS);
      }
      dictationTimer = clock.setTimeout(tick, TICK_MS);
    };
    dictationTimer = clock.setTimeout(tick, TICK_MS);
  }

  function teardown(): void {
    stopListening();
    stopPolling();
    if (dictating) stopDictation();
    releaseMicrophone();
    const c = ctx;
    ctx = null;
    try {
      c?.close().catch(() => {});
    } catch {
      // a failure to close is ignored
    }
    changed();
  }

  return {
    startListening,
    toggleListening,
    pauseListening,
    resumeListening,
    runListeningLoop,
    stopListening,
    returnToListening,
    toggleMute,
    interruptSpeech,
    retryMicrophone,
    dismissMicScreen,
    openMicSettings,
    tap,
    primary,
    toggleDictation,
    stopDictation,
    attachKeys,
    teardown,
    clearBanner: () => setBanner(null),
    getSnapshot: () => snapshot,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    levels,
    volumeRef: {
      get current() {
        return levels.volume;
      },
    },
    lastVoiceEmotion: () => lastEmotion,
    noiseFloor: () => noiseFloor,
  };
}

/** The dictated text appended to what the field holds, one space between. */
export function appendDictated(current: string, text: string): string {
  if (!current) return text;
  return /\s$/.test(current) ? current + text : `${current} ${text}`;
}
