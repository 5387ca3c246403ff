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
    ['vora://connect/github?code=c1&state=s%201&x=y', '/connect/github?code=c1&state=s+1'],
    ['vora://connect/spotify?error=access_denied&state=s', '/connect/spotify?state=s&error=access_denied'],
    ['vora://connect/plaid?public_token=public-1', '/connect/plaid?public_token=public-1'],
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
    ['connect without a provider', 'vora://connect?code=c'],
    ['connect with nothing to carry', 'vora://connect/github?x=1'],
    ['connect with a deeper path', 'vora://connect/github/more?code=c'],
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
