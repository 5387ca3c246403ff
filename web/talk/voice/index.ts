// Voice state: the context, its provider, the dot and pill, and the mirroring to the host.
export { DEFAULT_VOICE_STATE, VoiceStateContext, useVoiceState, type VoiceState, type VoiceStateFields, type VoiceStateValue } from './VoiceStateContext';
export { VoiceStateProvider } from './VoiceStateProvider';
export { VoiceStateDot, VoiceStatePill } from './VoiceStatePill';
export { VOICE_STATE_EVENT, createVoiceStateMirror, useVoiceStateMirror } from './mirror';
