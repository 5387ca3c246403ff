// The voice state as the rest of the interface sees it: the context record and its default.

import { createContext, useContext } from 'react';
import type { VoiceState } from '../turn/types';

export type { VoiceState };

export interface VoiceStateFields {
  vs: VoiceState;
  amplitude: number;
  transcript: string;
  lastResponse: string;
}

export interface VoiceStateValue extends VoiceStateFields {
  setVoiceState(patch: Partial<VoiceStateFields>): void;
  registerControl(callback: (() => void) | null | undefined): void;
  primaryAction(): void;
}

/** What a component outside the provider sees. */
export const DEFAULT_VOICE_STATE: VoiceStateValue = Object.freeze({
  vs: 'idle',
  amplitude: 0,
  transcript: '',
  lastResponse: '',
  setVoiceState: () => {},
  registerControl: () => {},
  primaryAction: () => {},
});

export const VoiceStateContext = createContext<VoiceStateValue>(DEFAULT_VOICE_STATE);

export function useVoiceState(): VoiceStateValue {
  return useContext(VoiceStateContext);
}
