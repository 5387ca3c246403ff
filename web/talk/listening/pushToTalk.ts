// Push-to-talk: holding Space records an utterance by hand (with the pre-roll before the press),
// also while the companion thinks or speaks, when its text waits in the one-slot queue until the
// companion listens again. M toggles mute. Both keys are left to the page's own controls.
// A press that comes while the voice detector records the same utterance takes that clip over:
// one press is one clip and one turn.

import { isInteractiveTarget } from './keys';
import { topModalLayer } from '../../shell/page/modalLayer';
import type { SampleClip } from './transcription';
import { isRecording, MIN_CLIP_BYTES, type Shared } from './shared';
import type { VoiceDetection } from './detection';
import type { ClipRecorder } from './types';

const PTT_VOLUME = 0.12;
const QUEUE_POLL_MS = 200;

export interface PushToTalk {
  attachKeys(target: Pick<Window, 'addEventListener' | 'removeEventListener'>): () => void;
  /** Stops the queue's poll. */
  stopPolling(): void;
}

export function createPushToTalk(shared: Shared, toggleMute: () => void, detection: Pick<VoiceDetection, 'takeClip'>): PushToTalk {
  const { deps, state, levels } = shared;
  const { turns, clock } = deps;
  let recorder: ClipRecorder | null = null;
  let releasing = false;
  let pollTimer: unknown = null;

  function stopPolling(): void {
    if (pollTimer !== null) clock.clearTimeout(pollTimer);
    pollTimer = null;
  }

  function pollQueue(): void {
    pollTimer = clock.setTimeout(() => {
      pollTimer = null;
      if (state.queued === null) return;
      if (shared.voiceState() !== 'listening' || state.paused) {
        pollQueue();
        return;
      }
      const text = shared.takeQueued();
      if (text !== null) void shared.runTurnQuietly(text);
    }, QUEUE_POLL_MS);
  }

  function press(): void {
    if (state.pttActive || !state.stream || !state.ctx || !state.input) return;
    state.pttActive = true;
    state.savedMuted = state.muted;
    state.muted = false;
    levels.volume = PTT_VOLUME;
    try {
      const onEnd = (clip: Blob | SampleClip, rec: ClipRecorder) => void released(clip, rec);
      recorder = detection.takeClip(onEnd) ?? shared.record(onEnd);
    } catch (err) {
      state.pttActive = false;
      state.muted = state.savedMuted;
      levels.volume = 1;
      deps.log('error', '[ptt] transcribe error:', err);
    }
    shared.changed();
  }

  function release(): void {
    const rec = recorder;
    if (!isRecording(rec) || releasing) return;
    // A recorder that runs behind the microphone still has the last words to take in.
    const lag = rec.lagMs ?? 0;
    if (lag <= 0) {
      rec.stop();
      return;
    }
    releasing = true;
    clock.setTimeout(() => {
      releasing = false;
      if (isRecording(rec)) rec.stop();
    }, lag);
  }

  async function released(clip: Blob | SampleClip, rec: ClipRecorder): Promise<void> {
    if (recorder === rec) recorder = null;
    state.pttActive = false;
    levels.volume = 1;
    state.muted = state.savedMuted;
    shared.changed();
    const ctx = state.ctx;
    if (clip.size < MIN_CLIP_BYTES || !ctx) return;
    let text: string;
    try {
      const answer = deps.transcribe(clip, rec.mimeType, ctx, shared.onSamples);
      shared.prepareTurn();
      const res = await answer;
      if (!res.ok) return;
      text = await shared.textOf(res);
    } catch (err) {
      deps.log('error', '[ptt] transcribe error:', err);
      return;
    }
    if (!text) return;
    const vs = shared.voiceState();
    if (vs === 'speaking' || vs === 'thinking') {
      state.queued = text;
      shared.changed();
      turns.setTranscript(text);
      stopPolling();
      pollQueue();
      return;
    }
    turns.setVoiceState('thinking');
    turns.setTranscript(text);
    deps.track('message_sent');
    await shared.runTurnQuietly(text);
  }

  function onKeyDown(e: KeyboardEvent): void {
    if (!state.started) return;
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    // A dialog over the page (the setup wizard, a form) takes the keys.
    if (isInteractiveTarget(e.target) || topModalLayer()) return;
    if (e.key === 'm' || e.key === 'M') {
      toggleMute();
      return;
    }
    if (e.code !== 'Space') return;
    e.preventDefault();
    if (e.repeat) return;
    press();
  }

  function onKeyUp(e: KeyboardEvent): void {
    if (e.code !== 'Space' || !state.pttActive) return;
    release();
  }

  function attachKeys(target: Pick<Window, 'addEventListener' | 'removeEventListener'>): () => void {
    target.addEventListener('keydown', onKeyDown as EventListener);
    target.addEventListener('keyup', onKeyUp as EventListener);
    return () => {
      target.removeEventListener('keydown', onKeyDown as EventListener);
      target.removeEventListener('keyup', onKeyUp as EventListener);
    };
  }

  return { attachKeys, stopPolling };
}
