// What the page's browser offers for playing and recording audio.

export interface AudioPlatform {
  isIOS: boolean;
  isAndroid: boolean;
  isSafari: boolean;
  isFirefox: boolean;
  isShell: boolean;
  supportsWebAudio: boolean;
  supportsMediaRecorder: boolean;
  bestRecordingMime: string;
}

export const NO_AUDIO_PLATFORM: AudioPlatform = Object.freeze({
  isIOS: false,
  isAndroid: false,
  isSafari: false,
  isFirefox: false,
  isShell: false,
  supportsWebAudio: false,
  supportsMediaRecorder: false,
  bestRecordingMime: 'audio/webm',
});

interface AudioWindow {
  navigator?: { userAgent?: string; maxTouchPoints?: number };
  webkitAudioContext?: unknown;
  AudioContext?: unknown;
  MediaRecorder?: (abstract new (...args: never[]) => unknown) & { isTypeSupported?: (mime: string) => boolean };
  __VORA_HOST__?: unknown;
}

const FIREFOX_TYPES = ['audio/ogg;codecs=opus', 'audio/ogg'];
const APPLE_TYPES = ['audio/mp4', 'audio/webm;codecs=opus', 'audio/webm'];
const OTHER_TYPES = ['audio/webm;codecs=opus', 'audio/webm', 'audio/ogg;codecs=opus'];

/** The platform record of `win`; the all-false record without a window. */
export function detectAudioPlatform(win: Window | undefined): AudioPlatform {
  if (!win) return { ...NO_AUDIO_PLATFORM };
  const w = win as unknown as AudioWindow;
  const ua = w.navigator?.userAgent ?? '';
  const touchPoints = w.navigator?.maxTouchPoints ?? 0;
  const isIOS = /iPhone|iPad|iPod/i.test(ua) || (/Macintosh/i.test(ua) && touchPoints > 1);
  const isAndroid = /Android/i.test(ua);
  const isSafari = /Safari/i.test(ua) && !/Chrome|CriOS|FxiOS/i.test(ua);
  const isFirefox = /Firefox|FxiOS/i.test(ua);
  const recorder = typeof w.MediaRecorder === 'function' ? w.MediaRecorder : undefined;
  let bestRecordingMime = 'audio/webm';
  if (recorder) {
    const candidates = isFirefox ? FIREFOX_TYPES : isSafari || isIOS ? APPLE_TYPES : OTHER_TYPES;
    const supported = (mime: string) => {
      try {
        return recorder.isTypeSupported?.(mime) === true;
      } catch {
        return false;
      }
    };
    bestRecordingMime = candidates.find(supported) ?? 'audio/webm';
  }
  return {
    isIOS,
    isAndroid,
    isSafari,
    isFirefox,
    isShell: w.__VORA_HOST__ !== undefined,
    supportsWebAudio: typeof w.AudioContext === 'function' || typeof w.webkitAudioContext === 'function',
    supportsMediaRecorder: recorder !== undefined,
    bestRecordingMime,
  };
}
