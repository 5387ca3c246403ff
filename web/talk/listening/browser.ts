// The listening machine's facilities in a real browser or the desktop host's web view.

import { invoke, isShell } from '../../shell/bridge';
import { track } from '../../shell/platform/telemetry';
import type { ClipRecorder, ListeningContext, ListeningDeps, ListeningTurns, MicInput } from './types';
import { createRecorder, postTranscription, transcriptionRequest } from './transcription';

export interface BrowserListeningOptions {
  turns: ListeningTurns;
  /** The page's audio engine: unlock for autoplay and its shared context. */
  audio: { unlock(): void; context(): AudioContext };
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
    audio: { unlock: () => audio.unlock(), context: () => audio.context() },
    openInput(ctx: ListeningContext, stream: MediaStream): MicInput {
      const context = ctx as AudioContext;
      const source = context.createMediaStreamSource(stream);
      const analyser = context.createAnalyser();
      analyser.fftSize = 512;
      source.connect(analyser);
      return {
        analyser,
        createRecorder: () => createRecorder(stream) as unknown as ClipRecorder,
        close: () => source.disconnect(),
      };
    },
    async transcribe(blob, mime, ctx, onSamples) {
      const request = await transcriptionRequest(blob, mime, ctx as AudioContext, onSamples);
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
