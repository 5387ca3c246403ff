// Everything the talk screen drives, gathered once for the page's life: the turn controller on
// the page's services, listening, the audio engine, the host and the browser's media. Tests hand
// the page their own runtime built on fakes.

import type { ComponentType } from 'react';
import { authFetch, getAccessToken } from '../../shell/api';
import { emit, invoke, isShell, listen } from '../../shell/bridge';
import { getLocale } from '../../shell/i18n';
import { hasNoSoundOutput, platformFacts, type PlatformFacts } from '../../shell/platform';
import { embedText, prewarmEmbeddings } from '../../memory/embeddings/client';
import { getDataAccess, requestPersistentStorage } from '../../memory/store';
import { refreshFingerprint } from '../../memory/device';
import { meetingHoldKey } from '../../memory/crypto';
import { memoryVisible, refreshContext } from '../../memory/sync';
import { getShapeCatalog, refreshShapeCatalog } from '../tags';
import { createDesktopContext, type DesktopContextHost } from '../desktop';
import { createMeetingCapture, meetingSlot } from '../meeting';
import { deviceName } from '../../pages/account/devices';
import { documentTitles, type StartupDeps } from '../startup';
import { hasWebGpu, isLocalModelCached, localModelPort } from '../inference';
import { createSpeechPort, pageAudioEngine } from '../speech';
import { createTalkController, pageTalkServices, realClock, type HostPort, type TalkController } from '../turn';
import { warmReplyReading } from '../turn/warm';
import { warmSpeech } from '../speech/warm';
import { storageSessionId } from '../../memory/device/device';
import { purgeOldExchanges, recentExchanges } from '../../memory/exchanges';
import { browserListeningDeps, createListening, MicrophoneScreen } from '../listening';
import { forwardingListeningPort, type PageListening } from './listening';
import type { HostInvoke } from './attachments';

/** The meeting capture of the talk screen: its button's state and action, and its pill. */
export interface MeetingSlot {
  useRunning(): boolean;
  toggle(): void;
  Pill?: ComponentType;
}

export interface TalkRuntime {
  controller: TalkController;
  listening: PageListening;
  host: HostPort;
  invoke: HostInvoke;
  authFetch(path: string, init?: RequestInit): Promise<Response>;
  writeClipboard(text: string): Promise<void>;
  unlockAudio(): void;
  platform(): PlatformFacts;
  /** The desktop host found no sound output: nothing played can be heard. */
  soundOutputMissing?(): boolean;
  media(): MediaDevices | undefined;
  hasWebGpu(): Promise<boolean>;
  isLocalModelCached(id: string): Promise<boolean>;
  setTimeout(fn: () => void, ms: number): unknown;
  /** The microphone screen of listening, when wired. */
  MicrophoneScreen?: ComponentType<{ form: 'host' | 'browser'; missing?: boolean; onOpenSettings: () => void; onTryAgain: () => void }>;
  meeting?: MeetingSlot;
  /** The host's toggle and clipboard events with the desktop context (desktop host only). */
  desktop?: DesktopContextHost;
  /** The start-up load, the push subscription and the context refreshes. */
  startup?: StartupDeps;
}

/** Longest wait for an idle moment before the first turn's code is run ahead. */
const WARM_UP_IDLE_MS = 500;

/**
 * Runs the first turn's own code once (the reply stream's reading, the speech path) at the
 * first idle moment after the audio is unlocked, while the companion starts listening: the
 * first reply then comes as fast as the later ones.
 */
function createWarmUp(): () => void {
  let done = false;
  const run = () => {
    try {
      warmSpeech(pageAudioEngine().getContext());
    } catch {
      // the first reply runs it for itself then
    }
    void warmReplyReading(realClock).catch(() => {});
  };
  return () => {
    if (done) return;
    done = true;
    if (typeof requestIdleCallback === 'function') requestIdleCallback(run, { timeout: WARM_UP_IDLE_MS });
    else setTimeout(run, 0);
  };
}

/** The runtime of the real page. */
export function createPageRuntime(): TalkRuntime {
  let listening: PageListening | null = null;
  const warmUp = createWarmUp();
  const unlockAudio = () => {
    pageAudioEngine().unlock();
    warmUp();
  };
  const levels = () => listening?.levels;
  const controller = createTalkController(
    pageTalkServices({
      embedText,
      speech: createSpeechPort({
        volumeRef: {
          get current() {
            return levels()?.volume ?? 1;
          },
        },
        onAmplitude: (level) => {
          const l = levels();
          if (l) l.amplitude = level;
        },
      }),
      listening: forwardingListeningPort(() => listening),
      localModel: localModelPort,
    }),
  );
  const real = createListening(
    browserListeningDeps({
      turns: controller,
      audio: {
        unlock: unlockAudio,
        context: () => pageAudioEngine().createContext() ?? new AudioContext(),
        rest: (resting) => pageAudioEngine().setResting(resting),
        wake: () => pageAudioEngine().wake(),
      },
      startSession: () => {
        storageSessionId();
        void purgeOldExchanges().catch(() => {});
      },
    }),
  );
  if (typeof window !== 'undefined') real.attachKeys(window);
  listening = real;
  const titles = documentTitles(controller);
  const hostInvoke = (cmd: string, args?: Record<string, unknown>) => invoke(cmd, args);
  const hostListen = (event: string, handler: (payload: unknown) => void) => listen(event, (e) => handler(e.payload));
  const inShell = isShell();
  const desktop = inShell
    ? createDesktopContext({
        invoke: hostInvoke,
        listen: hostListen,
        emit: (event, payload) => emit(event, payload),
        getDataAccess,
        clock: realClock,
        controller,
        listening: real,
      })
    : undefined;
  const meeting = inShell
    ? meetingSlot(
        createMeetingCapture({
          isShell,
          invoke: hostInvoke,
          listen: hostListen,
          emit: (event, payload) => emit(event, payload),
          authFetch,
          clock: realClock,
          locale: getLocale,
          now: () => new Date(),
          onTranscript: (text) => controller.setMeetingTranscript(text),
          onDocumentSaved: (entry) => titles.add(entry),
          holdKey: () => meetingHoldKey(getAccessToken()),
        }),
      )
    : undefined;
  const startup: StartupDeps = {
    requestPersistentStorage,
    purgeOldExchanges,
    prewarmEmbeddings,
    // Another user's local memory never seeds this user's conversation.
    recentExchanges: async (n) => ((await memoryVisible()) ? recentExchanges(n) : []),
    accessToken: getAccessToken,
    refreshFingerprint,
    deviceName: () => deviceName(),
    authFetch,
    refreshContext,
    refreshShapeCatalog,
    getShapeCatalog,
    controller,
    setDocumentTitles: (list) => titles.set(list),
    push: {
      serviceWorker: typeof navigator !== 'undefined' && 'serviceWorker' in navigator ? navigator.serviceWorker : null,
      permission: () => (typeof Notification === 'undefined' ? 'default' : Notification.permission),
      publicKey: import.meta.env.VORA_PUSH_PUBLIC_KEY ?? '',
    },
    timers: {
      setInterval: (fn, ms) => window.setInterval(fn, ms),
      clearInterval: (handle) => window.clearInterval(handle as number),
    },
    document: typeof document === 'undefined' ? null : document,
  };
  return {
    controller,
    listening,
    host: { isShell, emit: (event, payload) => emit(event, payload) },
    invoke: (cmd, args) => invoke(cmd, args),
    authFetch,
    writeClipboard: (text) => navigator.clipboard.writeText(text),
    unlockAudio,
    platform: platformFacts,
    soundOutputMissing: hasNoSoundOutput,
    media: () => (typeof navigator === 'undefined' ? undefined : navigator.mediaDevices),
    hasWebGpu,
    isLocalModelCached,
    setTimeout: (fn, ms) => window.setTimeout(fn, ms),
    MicrophoneScreen,
    meeting,
    desktop,
    startup,
  };
}
