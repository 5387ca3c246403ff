// Listening: the microphone, voice activity detection, push-to-talk, mute, the microphone
// screens, dictation, and the clip upload with the voice emotion.
export * from './listening';
export * from './transcription';
export { isInteractiveTarget } from './keys';
export { browserListeningDeps, type BrowserListeningOptions } from './browser';
export { MicrophoneScreen, type MicrophoneScreenProps } from './MicrophoneScreen';
export { useListening } from './useListening';
