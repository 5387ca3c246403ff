// The listening machine's facilities in a real browser or the desktop host's web view.

import { invoke, isShell } from '../../shell/bridge';
import { track } from '../../shell/platform/telemetry';
import { openMicInput } from './capture';
import type { ListeningContext, ListeningDeps, ListeningTurns, MicInput } from './types';
import { postTranscription, transcriptionRequest } from './transcription';

export interface BrowserListeningOptions {
  turns: ListeningTurns;
  /**
   * The page's audio engine: unlock for autoplay and its shared context; `rest(true)` lets the
   * context rest while nothing plays (the microphone is read on another), `wake` runs it ahead
   * of a reply.
   */
  audio: { unlock(): void; context(): AudioContext; rest?(resting: boolean): void; wake?(): void };
  /** Takes the chat session id and starts the purge of old exchanges. */
  startSession: () => void;
}

export function browserListeningDeps({ turns, audio, startSession }: BrowserListeningOptions): ListeningDeps {
  return {
    turns,
    clock: {
      now: () => performance.now(),
      setTimeout: (fn, ms) => window.setTimeout(fn, ms),
      clearTimeout: (handle) => window.clearTimeout(handle as number),
    },
    getUserMedia: (constraints) => navigator.mediaDevices.getUserMedia(constraints),
    audio: { unlock: () => audio.unlock(), context: () => audio.context(), wake: () => audio.wake?.() },
    openInput: (ctx: ListeningContext, stream: MediaStream): MicInput =>
      openMicInput(ctx as AudioContext, stream, undefined, undefined, (resting) => audio.rest?.(resting)),
    async transcribe(clip, mime, ctx, onSamples) {
      const request = await transcriptionRequest(clip, mime, ctx as AudioContext, onSamples);
      return postTranscription(request);
    },
    host: { isShell, invoke: (cmd, args) => invoke(cmd, args) },
    track: (event, props) => track(event, props),
    startSession,
    log: (level, message, detail) => {
      if (detail === undefined) console[level](message);
      else console[level](message, detail);
    },
  };
}
