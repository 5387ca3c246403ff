// Everything the talk screen drives, gathered once for the page's life: the turn controller on
// the page's services, listening, the audio engine, the host and the browser's media. Tests hand
// the page their own runtime built on fakes.

import type { ComponentType } from 'react';
import { authFetch } from '../../shell/api';
import { emit, invoke, isShell } from '../../shell/bridge';
import { platformFacts, type PlatformFacts } from '../../shell/platform';
import { embedText } from '../../memory/embeddings/client';
import { hasWebGpu, isLocalModelCached, localModelPort } from '../inference';
import { createSpeechPort, pageAudioEngine } from '../speech';
import { createTalkController, pageTalkServices, type HostPort, type TalkController } from '../turn';
import { storageSessionId } from '../../memory/device/device';
import { purgeOldExchanges } from '../../memory/exchanges';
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
  media(): MediaDevices | undefined;
  hasWebGpu(): Promise<boolean>;
  isLocalModelCached(id: string): Promise<boolean>;
  setTimeout(fn: () => void, ms: number): unknown;
  /** The microphone screen of listening, when wired. */
  MicrophoneScreen?: ComponentType<{ form: 'host' | 'browser'; onOpenSettings: () => void; onTryAgain: () => void }>;
  meeting?: MeetingSlot;
}

/** The runtime of the real page. */
export function createPageRuntime(): TalkRuntime {
  let listening: PageListening | null = null;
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
      audio: { unlock: () => pageAudioEngine().unlock(), context: () => pageAudioEngine().createContext() ?? new AudioContext() },
      startSession: () => {
        storageSessionId();
        void purgeOldExchanges().catch(() => {});
      },
    }),
  );
  if (typeof window !== 'undefined') real.attachKeys(window);
  listening = real;
  return {
    controller,
    listening,
    host: { isShell, emit: (event, payload) => emit(event, payload) },
    invoke: (cmd, args) => invoke(cmd, args),
    authFetch,
    writeClipboard: (text) => navigator.clipboard.writeText(text),
    unlockAudio: () => pageAudioEngine().unlock(),
    platform: platformFacts,
    media: () => (typeof navigator === 'undefined' ? undefined : navigator.mediaDevices),
    hasWebGpu,
    isLocalModelCached,
    setTimeout: (fn, ms) => window.setTimeout(fn, ms),
    MicrophoneScreen,
  };
}
