// Mirrors the talk page's voice state into the voice-state context and, inside the desktop host,
// to the host as "vora://voice-state" (the tray shows it). One event per committed change.

import { useEffect, useRef } from 'react';
import type { HostPort, TalkController, VoiceState } from '../turn/types';
import { useVoiceState } from './VoiceStateContext';

export const VOICE_STATE_EVENT = 'vora://voice-state';

/** Emits each voice state the host has not seen last; failures are dropped. */
export function createVoiceStateMirror(host: HostPort) {
  let last: VoiceState | null = null;
  return {
    update(vs: VoiceState): void {
      if (!host.isShell() || vs === last) return;
      last = vs;
      try {
        void host.emit(VOICE_STATE_EVENT, vs).catch(() => {});
      } catch {
        // a refused event changes nothing here; the next change emits again
      }
    },
  };
}

/**
 * For the talk page: keeps the context's vs, transcript and last response in step with the
 * controller, emits to the host ("idle" once at mount, then every change) and registers the
 * page's primary action.
 */
export function useVoiceStateMirror(controller: TalkController, host: HostPort, primary: (() => void) | null): void {
  const { setVoiceState, registerControl } = useVoiceState();
  const mirror = useRef<ReturnType<typeof createVoiceStateMirror> | null>(null);
  mirror.current ??= createVoiceStateMirror(host);

  useEffect(() => {
    const push = () => {
      const s = controller.getSnapshot();
      setVoiceState({ vs: s.voiceState, transcript: s.transcript, lastResponse: s.shownReply });
      mirror.current!.update(s.voiceState);
    };
    mirror.current!.update('idle');
    push();
    return controller.subscribe(push);
  }, [controller, setVoiceState]);

  useEffect(() => {
    registerControl(primary);
    return () => registerControl(null);
  }, [primary, registerControl]);
}
