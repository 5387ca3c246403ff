// Seams for the voice companion's pieces the shell frame holds: the voice-state provider, the
// pill in the navigation bar and the talk page itself come from the talk modules.

export { VoiceStateProvider, VoiceStatePill, useVoiceState, type VoiceState, type VoiceStateValue as VoiceStateApi } from '../../talk/voice';
export { TalkPage, type TalkPageProps } from '../../talk/page';
