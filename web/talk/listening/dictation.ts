// Dictation into the feedback form: a second, simpler detector with a fixed threshold and no
// calibration. Each utterance (with the pre-roll before its onset) is transcribed and its text
// handed to the form. It runs beside listening, neither pausing it nor paused by it.

import { rootMeanSquare } from './detection';
import type { SampleClip } from './transcription';
import { createEndWait, isRecording, MIN_CLIP_BYTES, type Shared } from './shared';
import { TICK_MS, type ClipRecorder, type ListeningContext } from './types';

const DICTATION_THRESHOLD = 0.025;
const DICTATION_END_MS = 1200;

export interface Dictation {
  toggleDictation(onText: (text: string) => void): Promise<void>;
  stopDictation(): void;
}

/** The dictated text appended to what the field holds, one space between. */
export function appendDictated(current: string, text: string): string {
  if (!current) return text;
  return /\s$/.test(current) ? current + text : `${current} ${text}`;
}

export function createDictation(shared: Shared, openMicrophone: () => Promise<MediaStream>): Dictation {
  const { deps, state } = shared;
  const { clock } = deps;
  let tickTimer: unknown = null;
  const end = createEndWait(clock);
  let utterance = false;
  let recorder: ClipRecorder | null = null;

  function endUtterance(): void {
    utterance = false;
    end.cancel();
    if (isRecording(recorder)) recorder.stop();
  }

  function stopDictation(): void {
    state.dictating = false;
    if (tickTimer !== null) clock.clearTimeout(tickTimer);
    tickTimer = null;
    end.cancel();
    utterance = false;
    if (isRecording(recorder)) recorder.stop();
    recorder = null;
    shared.changed();
  }

  async function send(clip: Blob | SampleClip, rec: ClipRecorder, ctx: ListeningContext, onText: (text: string) => void): Promise<void> {
    if (recorder === rec) recorder = null;
    if (clip.size < MIN_CLIP_BYTES) return;
    try {
      const res = await deps.transcribe(clip, rec.mimeType, ctx);
      if (!res.ok) return;
      const text = await shared.textOf(res);
      if (text) onText(text);
    } catch {
      // dictation failures are silent
    }
  }

  async function toggleDictation(onText: (text: string) => void): Promise<void> {
    if (state.dictating) {
      stopDictation();
      return;
    }
    if (!state.stream || !state.ctx || !state.input) {
      try {
        const s = await openMicrophone();
        state.ctx ??= deps.audio.context();
        if (!state.stream) {
          state.input = deps.openInput(state.ctx, s);
          state.stream = s;
        }
      } catch {
        return;
      }
    }
    state.dictating = true;
    shared.changed();
    const buffer = new Float32Array(state.input!.analyser.fftSize || 512);
    const ctx = state.ctx!;

    const tick = () => {
      tickTimer = null;
      const analyser = state.input?.analyser;
      if (!state.dictating || !analyser) return;
      analyser.getFloatTimeDomainData(buffer);
      const level = rootMeanSquare(buffer);
      const now = clock.now();
      if (end.over(now)) endUtterance();
      if (level > DICTATION_THRESHOLD) {
        end.cancel();
        if (!utterance) {
          utterance = true;
          if (state.stream && !isRecording(recorder)) {
            recorder = shared.record((clip, rec) => void send(clip, rec, ctx, onText), TICK_MS);
          }
        }
      } else if (utterance) {
        end.begin(now, DICTATION_END_MS, endUtterance);
      }
      tickTimer = clock.setTimeout(tick, TICK_MS);
    };
    tickTimer = clock.setTimeout(tick, TICK_MS);
  }

  return { toggleDictation, stopDictation };
}
