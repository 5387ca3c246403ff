// The ear of the companion, put together from its modes: the microphone's lifecycle (start,
// the two kinds of pause, resume, the microphone screens), voice activity detection with the
// return to listening after a turn, push-to-talk with its one-slot queue, and feedback
// dictation, all around one shared state (shared.ts). Mute, interrupting a reply and the tap
// and pill actions span the modes and are here.
//
// The page renders from `getSnapshot`. Every outside facility arrives through `ListeningDeps`,
// so the whole machine runs under a test clock with a scripted microphone.

import { createDictation } from './dictation';
import { createMicrophone } from './microphone';
import { createPushToTalk } from './pushToTalk';
import { createShared } from './shared';
import { createVoiceDetection } from './detection';
import type { Listening, ListeningDeps } from './types';

export * from './types';
export { appendDictated } from './dictation';
export {
  CALIBRATION_MS,
  onsetThreshold,
  REMEASURE_FLOOR_CAP,
  remeasuredFloor,
  rootMeanSquare,
  SILENCE_MS,
} from './detection';

export function createListening(deps: ListeningDeps): Listening {
  const shared = createShared(deps);
  const { state, levels } = shared;
  const { turns } = deps;
  const detection = createVoiceDetection(shared);
  const microphone = createMicrophone(shared, detection);
  const dictation = createDictation(shared, microphone.openMicrophone);

  function toggleMute(): void {
    if (state.pttActive) {
      // The press lifts mute for its length; the choice applies once Space is released.
      state.savedMuted = !state.savedMuted;
    } else {
      state.muted = !state.muted;
      if (state.muted) detection.stopRecorder();
    }
    shared.changed();
  }
  const pushToTalk = createPushToTalk(shared, toggleMute, detection);

  function interruptSpeech(): void {
    turns.interruptTurn();
    levels.amplitude = 0;
    shared.stopNativeSpeech();
    turns.setVoiceState(state.paused ? 'idle' : 'listening');
    detection.runListeningLoop();
  }

  async function tap(): Promise<void> {
    if (!state.started) return microphone.startListening();
    if (shared.voiceState() === 'speaking') return interruptSpeech();
    return microphone.toggleListening();
  }

  async function primary(): Promise<void> {
    if (!state.started) return microphone.startListening();
    return microphone.toggleListening();
  }

  function teardown(): void {
    detection.stopListening();
    pushToTalk.stopPolling();
    if (state.dictating) dictation.stopDictation();
    microphone.teardown();
  }

  return {
    startListening: microphone.startListening,
    toggleListening: microphone.toggleListening,
    pauseListening: microphone.pauseListening,
    resumeListening: microphone.resumeListening,
    runListeningLoop: detection.runListeningLoop,
    stopListening: detection.stopListening,
    returnToListening: detection.returnToListening,
    toggleMute,
    interruptSpeech,
    retryMicrophone: microphone.retryMicrophone,
    dismissMicScreen: microphone.dismissMicScreen,
    openMicSettings: microphone.openMicSettings,
    tap,
    primary,
    toggleDictation: dictation.toggleDictation,
    stopDictation: dictation.stopDictation,
    attachKeys: pushToTalk.attachKeys,
    teardown,
    clearBanner: () => shared.setBanner(null),
    getSnapshot: shared.snapshot,
    subscribe: shared.subscribe,
    levels,
    volumeRef: {
      get current() {
        return levels.volume;
      },
    },
    lastVoiceEmotion: () => state.lastEmotion,
    noiseFloor: () => state.noiseFloor,
  };
}
