// Seams for the voice companion's pieces the shell frame holds: the voice-state provider, the
// pill in the navigation bar and the always-mounted talk page. Until the talk page's own
// modules exist these stand in: the provider passes its children through, the pill draws
// nothing, and the talk page is an empty element that stays mounted across navigation.

import type { ReactNode } from 'react';

export type VoiceState = 'idle' | 'listening' | 'thinking' | 'speaking';

export interface VoiceStateApi {
  vs: VoiceState;
  primaryAction: () => void;
}

const IDLE: VoiceStateApi = { vs: 'idle', primaryAction: () => {} };

export function VoiceStateProvider({ children }: { children: ReactNode }) {
  return <>{children}</>;
}

export function useVoiceState(): VoiceStateApi {
  return IDLE;
}

export function VoiceStatePill(_props: { vs: VoiceState; onTalk: () => void }) {
  return <span data-testid="voice-state-pill" />;
}

export interface TalkPageProps {
  isVisible: boolean;
  initialIsAdmin: boolean;
  onboardingActive: boolean;
}

export function TalkPage({ isVisible }: TalkPageProps) {
  return <div data-testid="talk-page" data-visible={isVisible ? 'true' : 'false'} hidden={!isVisible} />;
}
