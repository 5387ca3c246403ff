// Spoken replies: cutting the streamed reply into pieces, their synthesis and their playback
// through the page's audio engine, and the level fed to the particle body.
export { speakableCut } from './cut';
export { fetchSpeech } from './fetchSpeech';
export { detectAudioPlatform, NO_AUDIO_PLATFORM, type AudioPlatform } from './platform';
export {
  AudioEngine,
  closePageAudioEngine,
  currentAudioEngine,
  pageAudioEngine,
  type ClipRecord,
  type PlayOptions,
  type VolumeHolder,
} from './AudioEngine';
export { SPEECH_CAPABILITIES_COMMAND, resetSpeechMode, speechModeForPage, stopNativeSpeech, type SpeechMode } from './mode';
export {
  beginSpeechTurn,
  createSpeechPort,
  currentSpeechTurn,
  interruptCurrentSpeech,
  SpeechTurn,
  type SpeechPort,
  type SpeechTurnOptions,
  type TurnGeneration,
} from './queue';
export { useRefValue } from './useRefValue';
export { AmplitudeOrb, type AmplitudeOrbProps } from './AmplitudeOrb';
