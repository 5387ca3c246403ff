import { describe, expect, it } from 'vitest';
import { deepLinkTarget, deepLinkUrls } from './deepLink';

describe('deepLinkTarget', () => {
  it.each([
    ['vora://auth/callback?token=abc', '/auth/callback?token=abc'],
    ['vora://auth/callback?token=a b', '/auth/callback?token=a%20b'],
    ['vora://auth/callback/?token=x.y_z', '/auth/callback?token=x.y_z'],
    ['vora:auth/callback?token=t', '/auth/callback?token=t'],
    ['vora://auth/callback?other=1&token=a%2Fb', '/auth/callback?token=a%2Fb'],
    ['vora://auth/callback?state=n%2B1&token=t&x=1', '/auth/callback?token=t&state=n%2B1'],
  ])('follows %s', (link, target) => {
    expect(deepLinkTarget(link)).toBe(target);
  });

  it.each([
    ['empty', ''],
    ['no callback', 'vora://open?token=abc'],
    ['callback without token', 'vora://auth/callback'],
    ['empty token', 'vora://auth/callback?token='],
    ['callback only in the query', 'vora://x/?a=auth/callback&token=abc'],
    ['another scheme', 'https://evil.example/auth/callback?token=abc'],
    ['look-alike path', 'vora://auth/callbackx?token=abc'],
    ['deeper path', 'vora://auth/callback/more?token=abc'],
    ['not a URL', 'auth/callback?token=abc'],
    ['not text', 42],
  ])('ignores %s', (_name, link) => {
    expect(deepLinkTarget(link)).toBeNull();
  });
});

describe('deepLinkUrls', () => {
  it('reads a list, a single text or nothing', () => {
    expect(deepLinkUrls(['a', 3, 'b'])).toEqual(['a', 'b']);
    expect(deepLinkUrls('vora://x')).toEqual(['vora://x']);
    expect(deepLinkUrls(null)).toEqual([]);
  });
});
