import { describe, expect, it } from 'vitest';
import { detectAudioPlatform } from './platform';

const UA = {
  chrome: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36',
  firefox: 'Mozilla/5.0 (X11; Linux x86_64; rv:120.0) Gecko/20100101 Firefox/120.0',
  safari: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15',
  iphone: 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 Version/17.0 Mobile/15E148 Safari/604.1',
  fxios: 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 FxiOS/120.0 Mobile/15E148 Safari/605.1.15',
  android: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 Chrome/120.0 Mobile Safari/537.36',
  webkitgtk: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)',
};

class Ctx {}

function fakeWindow(userAgent: string, opts: { touch?: number; recorder?: string[]; host?: boolean; webkitOnly?: boolean } = {}) {
  const recorder = opts.recorder
    ? Object.assign(function MediaRecorder() {}, { isTypeSupported: (m: string) => opts.recorder!.includes(m) })
    : undefined;
  return {
    navigator: { userAgent, maxTouchPoints: opts.touch ?? 0 },
    ...(opts.webkitOnly ? { webkitAudioContext: Ctx } : { AudioContext: Ctx }),
    ...(recorder ? { MediaRecorder: recorder } : {}),
    ...(opts.host ? { __VORA_HOST__: {} } : {}),
  } as unknown as Window;
}

const chromeTypes = ['audio/webm;codecs=opus', 'audio/webm', 'audio/mp4'];

describe('detectAudioPlatform', () => {
  it.each([
    // [name, window, isIOS, isAndroid, isSafari, isFirefox, mime]
    ['Chrome', fakeWindow(UA.chrome, { recorder: chromeTypes }), false, false, false, false, 'audio/webm;codecs=opus'],
    ['Firefox', fakeWindow(UA.firefox, { recorder: ['audio/ogg;codecs=opus', 'audio/webm'] }), false, false, false, true, 'audio/ogg;codecs=opus'],
    ['Firefox without ogg', fakeWindow(UA.firefox, { recorder: ['audio/webm'] }), false, false, false, true, 'audio/webm'],
    ['Safari', fakeWindow(UA.safari, { recorder: ['audio/mp4', 'audio/webm'] }), false, false, true, false, 'audio/mp4'],
    ['iPad posing as a Mac', fakeWindow(UA.safari, { touch: 5, recorder: ['audio/mp4'] }), true, false, true, false, 'audio/mp4'],
    ['iPhone', fakeWindow(UA.iphone, { recorder: ['audio/webm'] }), true, false, true, false, 'audio/webm'],
    ['Firefox on iOS', fakeWindow(UA.fxios, { recorder: ['audio/mp4'] }), true, false, false, true, 'audio/webm'],
    ['Android', fakeWindow(UA.android, { recorder: chromeTypes }), false, true, false, false, 'audio/webm;codecs=opus'],
    ['no recorder', fakeWindow(UA.chrome), false, false, false, false, 'audio/webm'],
    ['a recorder that supports nothing', fakeWindow(UA.chrome, { recorder: [] }), false, false, false, false, 'audio/webm'],
  ])('%s', (_name, win, isIOS, isAndroid, isSafari, isFirefox, mime) => {
    expect(detectAudioPlatform(win)).toMatchObject({ isIOS, isAndroid, isSafari, isFirefox, bestRecordingMime: mime });
  });

  it('reports the host bridge, Web Audio (prefixed or not) and the recorder; all false without a window', () => {
    expect(detectAudioPlatform(fakeWindow(UA.webkitgtk, { host: true, webkitOnly: true }))).toMatchObject({
      isShell: true,
      supportsWebAudio: true,
      supportsMediaRecorder: false,
    });
    expect(detectAudioPlatform(undefined)).toEqual({
      isIOS: false,
      isAndroid: false,
      isSafari: false,
      isFirefox: false,
      isShell: false,
      supportsWebAudio: false,
      supportsMediaRecorder: false,
      bestRecordingMime: 'audio/webm',
    });
  });
});
