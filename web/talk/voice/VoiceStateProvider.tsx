// Holds the voice state for the whole interface. The talk page is its only writer; the pill of
// the navigation bar calls the primary action the talk page registered. Before the talk page is
// mounted (a public page of the web deployment) the action asks for it through
// `onActionWithoutControl` and runs once the page registers its control.

import { useCallback, useMemo, useRef, useState, type ReactNode } from 'react';
import { VoiceStateContext, type VoiceState, type VoiceStateFields, type VoiceStateValue } from './VoiceStateContext';

export function VoiceStateProvider({ children, onActionWithoutControl }: { children: ReactNode; onActionWithoutControl?: () => void }) {
  const [vs, setVs] = useState<VoiceState>('idle');
  const [amplitude, setAmplitude] = useState(0);
  const [transcript, setTranscript] = useState('');
  const [lastResponse, setLastResponse] = useState('');
  const control = useRef<(() => void) | null>(null);
  const actionWaiting = useRef(false);
  const askForControl = useRef(onActionWithoutControl);
  askForControl.current = onActionWithoutControl;

  const setVoiceState = useCallback((patch: Partial<VoiceStateFields>) => {
    if (patch.vs !== undefined) setVs(patch.vs);
    if (patch.amplitude !== undefined) setAmplitude(patch.amplitude);
    if (patch.transcript !== undefined) setTranscript(patch.transcript);
    if (patch.lastResponse !== undefined) setLastResponse(patch.lastResponse);
  }, []);
  const registerControl = useCallback((callback: (() => void) | null | undefined) => {
    control.current = callback ?? null;
    if (callback && actionWaiting.current) {
      actionWaiting.current = false;
      // After the rest of the talk page's mount effects.
      queueMicrotask(() => control.current?.());
    }
  }, []);
  const primaryAction = useCallback(() => {
    if (control.current) control.current();
    else if (askForControl.current) {
      actionWaiting.current = true;
      askForControl.current();
    }
  }, []);

  const value = useMemo<VoiceStateValue>(
    () => ({ vs, amplitude, transcript, lastResponse, setVoiceState, registerControl, primaryAction }),
    [vs, amplitude, transcript, lastResponse, setVoiceState, registerControl, primaryAction],
  );
  return <VoiceStateContext.Provider value={value}>{children}</VoiceStateContext.Provider>;
}
