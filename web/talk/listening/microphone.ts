// The microphone's lifecycle: the first start (the host's permission, the constrained request
// with its one plain retry, the input on the page's audio context), the two kinds of pause, the
// resume that reopens a released microphone, the microphone screens and the teardown.

import { stopTracks, type Shared } from './shared';
import { MIC_CONSTRAINTS, type ListeningDeps } from './types';
import type { VoiceDetection } from './detection';
import { isMissingMicrophone } from './microphoneErrors';

export interface Microphone {
  startListening(): Promise<void>;
  resumeListening(): Promise<void>;
  toggleListening(): Promise<void>;
  pauseListening(): void;
  retryMicrophone(): Promise<void>;
  dismissMicScreen(): void;
  openMicSettings(): void;
  /** Opens the microphone once, however many callers ask meanwhile. */
  openMicrophone(): Promise<MediaStream>;
  teardown(): void;
}

/** The host's answer; a failed invocation counts as granted. */
async function hostGrants(host: ListeningDeps['host']): Promise<boolean> {
  if (!host.isShell()) return true;
  try {
    return (await host.invoke('request_mic_permission')) !== false;
  } catch {
    return true;
  }
}

/** The constrained request, retried once with plain audio; the second failure's error otherwise. */
async function requestStream(deps: ListeningDeps): Promise<{ stream: MediaStream } | { error: unknown }> {
  try {
    return { stream: await deps.getUserMedia({ audio: MIC_CONSTRAINTS }) };
  } catch (err) {
    deps.log('warn', 'Audio stream error, retrying:', err);
    try {
      return { stream: await deps.getUserMedia({ audio: true }) };
    } catch (fatal) {
      deps.log('error', 'Fatal audio stream error:', fatal);
      return { error: fatal };
    }
  }
}

function openMicSettings(host: ListeningDeps['host']): void {
  try {
    host.invoke('open_mic_settings').catch(() => {});
  } catch {
    // ignored
  }
}

/** Reopens a released microphone; false when that failed (the screen shows) or a pause came meanwhile. */
async function reopen(shared: Shared, open: () => Promise<MediaStream>, showMicScreen: (form: 'browser', err?: unknown) => void): Promise<boolean> {
  const { deps, state } = shared;
  let s: MediaStream;
  try {
    s = await open();
  } catch (err) {
    showMicScreen('browser', err);
    return false;
  }
  if (state.stream && state.stream !== s) {
    stopTracks(s); // a start opened its own meanwhile: never two streams side by side
  } else if (!state.stream) {
    try {
      state.ctx ??= deps.audio.context();
      state.input = deps.openInput(state.ctx, s);
      state.stream = s;
    } catch {
      stopTracks(s);
      showMicScreen('browser');
      return false;
    }
  }
  if (state.paused) {
    // Paused again while the microphone opened.
    if (state.pauseReleasedMic) shared.releaseMicrophone();
    shared.changed();
    return false;
  }
  shared.changed();
  return true;
}

export function createMicrophone(shared: Shared, detection: VoiceDetection): Microphone {
  const { deps, state } = shared;
  const { turns, host } = deps;
  let opening: Promise<MediaStream> | null = null;
  // The visit's usage events go out at the first start only: a start again after a microphone
  // screen (Try again, or a tap once it is dismissed) is the same visit.
  let visitTracked = false;

  function showMicScreen(form: 'host' | 'browser', err?: unknown): void {
    state.micScreen = form;
    state.micMissing = isMissingMicrophone(err);
    shared.changed();
  }

  async function startListening(): Promise<void> {
    if (state.started) return;
    deps.audio.unlock();
    const firstStart = !visitTracked;
    visitTracked = true;
    if (firstStart) deps.track('page_view', { page: 'chat' });
    state.started = true;
    shared.changed();
    try {
      deps.startSession();
    } catch {
      // background work fails silently
    }
    if (firstStart) deps.track('chat_started');

    if (!(await hostGrants(host))) {
      showMicScreen('host');
      return;
    }
    const opened = await requestStream(deps);
    if (!('stream' in opened)) {
      showMicScreen(host.isShell() ? 'host' : 'browser', opened.error);
      return;
    }
    const s = opened.stream;
    try {
      state.ctx = deps.audio.context();
      shared.resumeIfSuspended();
      state.input = deps.openInput(state.ctx, s);
      state.stream = s;
    } catch (fatal) {
      stopTracks(s);
      state.input = null;
      deps.log('error', 'Fatal audio stream error:', fatal);
      showMicScreen(host.isShell() ? 'host' : 'browser');
      return;
    }
    shared.changed();
    turns.setVoiceState('listening');
    detection.runListeningLoop();
  }

  function openMicrophone(): Promise<MediaStream> {
    opening ??= deps.getUserMedia({ audio: MIC_CONSTRAINTS }).finally(() => {
      opening = null;
    });
    return opening;
  }

  async function resumeListening(): Promise<void> {
    state.paused = false;
    state.pauseReleasedMic = false;
    shared.changed();
    if ((!state.stream || !state.input) && !(await reopen(shared, openMicrophone, showMicScreen))) return;
    if (state.paused) return;
    const vs = shared.voiceState();
    // A turn that ran during the pause returns to listening by itself when it ends.
    if (vs === 'thinking' || vs === 'speaking') return;
    turns.setVoiceState('listening');
    detection.runListeningLoop();
  }

  async function toggleListening(): Promise<void> {
    if (!state.started) return;
    const vs = shared.voiceState();
    if ((vs === 'thinking' || vs === 'speaking') && !state.paused) return;
    if (state.paused || vs === 'idle') {
      await resumeListening();
      return;
    }
    state.paused = true;
    state.pauseReleasedMic = true;
    detection.stopListening();
    shared.releaseMicrophone();
    shared.changed();
    turns.setVoiceState('idle');
  }

  function pauseListening(): void {
    state.paused = true;
    state.pauseReleasedMic = false;
    detection.stopListening();
    shared.changed();
    turns.setVoiceState('idle');
  }

  async function retryMicrophone(): Promise<void> {
    state.micScreen = null;
    state.started = false;
    shared.changed();
    await shared.sleep(50);
    await startListening();
  }

  function dismissMicScreen(): void {
    state.micScreen = null;
    state.started = false;
    shared.changed();
  }

  function teardown(): void {
    shared.releaseMicrophone();
    const c = state.ctx;
    state.ctx = null;
    try {
      c?.close().catch(() => {});
    } catch {
      // a failure to close is ignored
    }
    shared.changed();
  }

  return {
    startListening,
    resumeListening,
    toggleListening,
    pauseListening,
    retryMicrophone,
    dismissMicScreen,
    openMicSettings: () => openMicSettings(host),
    openMicrophone,
    teardown,
  };
}
