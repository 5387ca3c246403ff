import { describe, expect, it } from 'vitest';
import { ApiError } from '../../../shell/api';
import { analysisErrorKey, frameSize, startErrorKey } from './frame';

describe('frames', () => {
  it.each([
    [1920, 1080, 1024, 576],
    [640, 480, 640, 480],
    [4000, 10, 1024, 3],
    [10, 5000, 2, 1024],
  ])('%ix%i becomes %ix%i', (w, h, fw, fh) => expect(frameSize(w, h)).toEqual({ width: fw, height: fh }));
});

describe('error messages', () => {
  const named = (name: string, message = '') => Object.assign(new Error(message), { name });
  it.each([
    [named('NotAllowedError'), 'camera', 'errPermission'],
    [named('NotAllowedError'), 'screen', 'errScreenPermission'],
    [new Error('Permission denied by system'), 'camera', 'errPermission'],
    [named('NotFoundError'), 'screen', 'errNoCamera'],
    [new Error('Requested device not found'), 'camera', 'errNoCamera'],
    [named('NotReadableError', 'busy'), 'camera', 'errGeneric'],
  ] as const)('%s on %s is %s', (error, source, key) => expect(startErrorKey(error, source)).toBe(key));

  it('a 400 is too large, everything else upstream', () => {
    expect(analysisErrorKey(new ApiError(400, 'too large'))).toBe('errTooLarge');
    expect(analysisErrorKey(new ApiError(502, ''))).toBe('errUpstream');
    expect(analysisErrorKey(new TypeError('Failed to fetch'))).toBe('errUpstream');
  });
});
