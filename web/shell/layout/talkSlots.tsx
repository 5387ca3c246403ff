// Seams for the voice companion's pieces the shell frame holds: the voice-state provider and
// the pill in the navigation bar come from the talk modules; until the talk page itself exists
// an empty element stands in for it and stays mounted across navigation.

export { VoiceStateProvider, VoiceStatePill, useVoiceState, type VoiceState, type VoiceStateValue as VoiceStateApi } from '../../talk/voice';

export interface TalkPageProps {
  isVisible: boolean;
  initialIsAdmin: boolean;
  onboardingActive: boolean;
}

export function TalkPage({ isVisible }: TalkPageProps) {
  return <div data-testid="talk-page" data-visible={isVisible ? 'true' : 'false'} hidden={!isVisible} />;
}
