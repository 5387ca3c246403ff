// What the talk screen needs of listening (the microphone, voice detection, push-to-talk, mute,
// dictation and the microphone screens). `quietListening` stands in where no microphone code is
// wired: a tap starts and pauses the companion and interrupts its speech, nothing is heard.

import type { Banner, Listening, ListeningSnapshot } from '../listening/listening';
import type { ListeningPort, TalkController } from '../turn';

export type ListeningBanner = Banner;
export type PageListeningSnapshot = ListeningSnapshot;

/** The part of listening the screen drives (`quietListening` implements it without a microphone). */
export type PageListening = Pick<
  Listening,
  | 'startListening'
  | 'toggleListening'
  | 'pauseListening'
  | 'resumeListening'
  | 'teardown'
  | 'stopListening'
  | 'toggleMute'
  | 'interruptSpeech'
  | 'retryMicrophone'
  | 'dismissMicScreen'
  | 'openMicSettings'
  | 'tap'
  | 'primary'
  | 'toggleDictation'
  | 'stopDictation'
  | 'clearBanner'
  | 'getSnapshot'
  | 'subscribe'
  | 'levels'
> & { returnToListening(): Promise<void> | void };

/** The controller's listening port, forwarding to listening once it exists. */
export function forwardingListeningPort(target: () => PageListening | null): ListeningPort {
  return {
    stopListening: () => target()?.stopListening(),
    returnToListening: () => void target()?.returnToListening(),
  };
}

export function quietListening(controller: Pick<TalkController, 'getVoiceState' | 'setVoiceState' | 'interruptTurn'>, onInterrupt: () => void = () => {}): PageListening {
  let snapshot: PageListeningSnapshot = {
    started: false,
    paused: false,
    muted: false,
    micReady: false,
    micScreen: null,
    micMissing: false,
    pttActive: false,
    queued: null,
    banner: null,
    dictating: false,
  };
  const listeners = new Set<() => void>();
  const set = (patch: Partial<PageListeningSnapshot>) => {
    snapshot = { ...snapshot, ...patch };
    for (const l of [...listeners]) l();
  };
  const start = async () => {
    set({ started: true, paused: false });
    controller.setVoiceState('listening');
  };
  const toggle = async () => {
    if (!snapshot.started) return start();
    const vs = controller.getVoiceState();
    if (vs === 'listening') {
      set({ paused: true });
      controller.setVoiceState('idle');
    } else if (vs === 'idle') {
      set({ paused: false });
      controller.setVoiceState('listening');
    }
  };
  const interruptSpeech = () => {
    controller.interruptTurn();
    onInterrupt();
    controller.setVoiceState(snapshot.paused ? 'idle' : 'listening');
  };
  return {
    startListening: start,
    toggleListening: toggle,
    pauseListening: () => {
      set({ paused: true });
      controller.setVoiceState('idle');
    },
    resumeListening: async () => {
      set({ paused: false });
      const vs = controller.getVoiceState();
      if (vs !== 'thinking' && vs !== 'speaking') controller.setVoiceState('listening');
    },
    teardown() {},
    stopListening() {},
    returnToListening: () => controller.setVoiceState(snapshot.paused ? 'idle' : 'listening'),
    toggleMute: () => set({ muted: !snapshot.muted }),
    interruptSpeech,
    retryMicrophone: start,
    dismissMicScreen: () => set({ micScreen: null }),
    openMicSettings() {},
    tap: async () => {
      if (!snapshot.started) return start();
      if (controller.getVoiceState() === 'speaking') return interruptSpeech();
      return toggle();
    },
    primary: toggle,
    toggleDictation: async () => {},
    stopDictation() {},
    clearBanner: () => set({ banner: null }),
    getSnapshot: () => snapshot,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    levels: { amplitude: 0, volume: 1 },
  };
}
