// Voice activity detection: the 33 ms loop that measures the microphone against an adaptive
// noise floor, cuts each utterance into a clip from its onset (with the pre-roll before it) to
// 1,100 ms of quiet, sends the clip and starts a turn with its text; and the return to listening
// after a turn, which re-measures the floor. While push-to-talk owns the microphone the loop
// goes on measuring but starts no clip, and a clip it was recording becomes the press's own.

import type { SampleClip } from './transcription';
import { createEndWait, isRecording, MIN_CLIP_BYTES, type Shared } from './shared';
import { TICK_MS, type ClipRecorder } from './types';

export const SILENCE_MS = 1100;
export const CALIBRATION_MS = 900;
const CALIBRATION_SKIP_FLOOR = 0.015;
const ONSET_MIN = 0.03;
const ONSET_FACTOR = 2.5;
const MIN_CLIP_MS = 250;
const REMEASURE_READS = 18;
const REMEASURE_NO_ANALYSER_MS = 600;
/** A re-measured floor never rises above this: a reply's echo or the user's first words are not noise. */
export const REMEASURE_FLOOR_CAP = 0.02;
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

/**
 * A voice-detected clip has ended: sent when it qualifies and the companion still listens; its
 * text starts a turn when the companion listens still when it comes.
 */
async function sendClip(shared: Shared, blob: Blob | SampleClip, rec: ClipRecorder, onsetAt: number): Promise<void> {
  const { deps, state } = shared;
  const { turns, clock } = deps;
  const duration = clock.now() - onsetAt;
  const ctx = state.ctx;
  if (blob.size < MIN_CLIP_BYTES || duration < MIN_CLIP_MS || shared.voiceState() !== 'listening' || !ctx) return;
  let text: string;
  try {
    const answer = deps.transcribe(blob, rec.mimeType, ctx, shared.onSamples);
    shared.prepareTurn();
    const res = await answer;
    if (!res.ok) {
      deps.log('warn', `[vad] transcribe ${res.status}`);
      shared.setBanner({ key: 'transcribeFailed', status: res.status });
      return;
    }
    text = await shared.textOf(res);
  } catch (err) {
    deps.log('error', '[transcribe] error:', err);
    shared.setBanner({ key: 'transcriptionUnreachable' });
    return;
  }
  if (!text || shared.voiceState() !== 'listening') return;
  shared.setBanner(null);
  turns.setVoiceState('thinking');
  turns.setTranscript(text);
  deps.track('message_sent');
  await shared.runTurnQuietly(text);
}

/** After a reply: the level read 18 times, 33 ms apart, raises the floor (a wait without a microphone). */
async function remeasure(shared: Shared): Promise<void> {
  const { state } = shared;
  const analyser = state.input?.analyser;
  if (!analyser) {
    await shared.sleep(REMEASURE_NO_ANALYSER_MS);
    return;
  }
  const buffer = new Float32Array(analyser.fftSize || 512);
  const reads: number[] = [];
  for (let i = 0; i < REMEASURE_READS; i++) {
    await shared.sleep(TICK_MS);
    const current = state.input?.analyser;
    if (!current) break;
    current.getFloatTimeDomainData(buffer);
    reads.push(rootMeanSquare(buffer));
  }
  state.noiseFloor = remeasuredFloor(state.noiseFloor, reads);
}

export interface VoiceDetection {
  runListeningLoop(): void;
  /** Cancels the pending tick and silence timer and stops the clip being recorded. */
  stopListening(): void;
  returnToListening(): Promise<void>;
  /** Ends the clip being recorded (muting); it follows the clip rules. */
  stopRecorder(): void;
  /**
   * A push-to-talk press takes over the clip being recorded, so the words before the press stay
   * in one clip with the rest: it ends when the press ends, and `onEnd` gets it instead of the
   * clip rules. Null when no clip is being recorded.
   */
  takeClip(onEnd: (clip: Blob | SampleClip, rec: ClipRecorder) => void): ClipRecorder | null;
}

export function createVoiceDetection(shared: Shared): VoiceDetection {
  const { deps, state, levels } = shared;
  const { turns, clock } = deps;

  // One run at a time, identified by its number.
  let run = 0;
  let runActive = false;
  let tickTimer: unknown = null;
  let inSpeech = false;
  const silence = createEndWait(clock);
  let recorder: ClipRecorder | null = null;
  /** Clips a push-to-talk press took over, with who gets each when it ends. */
  const taken = new WeakMap<ClipRecorder, (clip: Blob | SampleClip, rec: ClipRecorder) => void>();

  function cancelTick(): void {
    if (tickTimer !== null) clock.clearTimeout(tickTimer);
    tickTimer = null;
    runActive = false;
  }

  function stopRecorder(): void {
    if (isRecording(recorder)) recorder.stop();
  }

  /** The silence after an utterance has lasted: its clip ends without waiting for the quiet. */
  function endOfSpeech(): void {
    inSpeech = false;
    silence.cancel();
    if (!isRecording(recorder)) return;
    if (recorder.endQuiet) recorder.endQuiet();
    else recorder.stop();
  }

  function stopListening(): void {
    cancelTick();
    inSpeech = false;
    silence.cancel();
    stopRecorder();
  }

  /** A loud tick `sinceQuietMs` after the last one measured: the onset of an utterance. */
  function onset(now: number, sinceQuietMs: number): void {
    inSpeech = true;
    shared.stopNativeSpeech();
    // A held Space records the utterance itself: the speech flag still follows the voice, so
    // the loop starts its next clip only after a quiet spell once the press has ended.
    if (state.muted || state.pttActive || !state.stream || !state.input || isRecording(recorder)) return;
    // The voice began at some moment after the previous tick: the clip reaches back past it.
    recorder = shared.record((clip, rec) => {
      if (recorder === rec) recorder = null;
      const owner = taken.get(rec);
      if (owner) owner(clip, rec);
      else void sendClip(shared, clip, rec, now);
    }, sinceQuietMs);
  }

  function takeClip(onEnd: (clip: Blob | SampleClip, rec: ClipRecorder) => void): ClipRecorder | null {
    if (!isRecording(recorder)) return null;
    const rec = recorder;
    taken.set(rec, onEnd);
    recorder = null;
    return rec;
  }

  /** One tick of run `myRun`: measure, calibrate or detect, and schedule the next. */
  function tick(myRun: number, buffer: Float32Array<ArrayBuffer>, calibration: { calibrate: boolean; start: number | null }, last: { at: number }): void {
    tickTimer = null;
    if (myRun !== run) return;
    const analyser = state.input?.analyser;
    if (state.paused || shared.voiceState() !== 'listening' || !analyser) {
      levels.amplitude = 0;
      runActive = false;
      return;
    }
    shared.resumeIfSuspended();
    analyser.getFloatTimeDomainData(buffer);
    const level = rootMeanSquare(buffer);
    levels.amplitude = level;
    const now = clock.now();
    const elapsed = now - last.at;
    last.at = now;
    const next = () => (tickTimer = clock.setTimeout(() => tick(myRun, buffer, calibration, last), TICK_MS));
    // The silence timer may be held back in a hidden tab; the deadline still ends the clip.
    if (silence.over(now)) endOfSpeech();

    calibration.start ??= now;
    if (calibration.calibrate && now - calibration.start < CALIBRATION_MS) {
      // After the first measurement, someone talking during a calibration is not room noise.
      if (!state.floorMeasured || level <= onsetThreshold(state.noiseFloor)) {
        state.noiseFloor = averaged(state.noiseFloor, level, 0.9, elapsed);
      }
      next();
      return;
    }
    state.floorMeasured = true;

    if (level > onsetThreshold(state.noiseFloor)) {
      silence.cancel();
      if (!inSpeech) onset(now, elapsed);
    } else {
      state.noiseFloor = averaged(state.noiseFloor, level, 0.98, elapsed);
      if (inSpeech) silence.begin(now, SILENCE_MS, endOfSpeech);
    }
    next();
  }

  function runListeningLoop(): void {
    const analyser = state.input?.analyser;
    if (state.paused || shared.voiceState() !== 'listening' || !analyser) return;
    const text = shared.takeQueued();
    if (text !== null) {
      void shared.runTurnQuietly(text);
      return;
    }
    if (runActive) return;
    runActive = true;
    const myRun = ++run;
    inSpeech = false;
    const buffer = new Float32Array(analyser.fftSize || 512);
    const calibration = { calibrate: state.noiseFloor <= CALIBRATION_SKIP_FLOOR, start: null };
    const last = { at: clock.now() };
    tickTimer = clock.setTimeout(() => tick(myRun, buffer, calibration, last), TICK_MS);
  }

  async function returnToListening(): Promise<void> {
    levels.amplitude = 0;
    // A turn that ran while paused leaves the companion paused, and it reads so; so does a turn
    // typed while the microphone screen shows, as nothing can be heard.
    turns.setVoiceState(state.paused || state.micScreen ? 'idle' : 'listening');
    turns.setTranscript('');
    await remeasure(shared);
    if (state.paused || shared.voiceState() !== 'listening') return;
    const text = shared.takeQueued();
    if (text !== null) {
      await shared.runTurnQuietly(text);
      return;
    }
    runListeningLoop();
  }

  return { runListeningLoop, stopListening, returnToListening, stopRecorder, takeClip };
}
