import { describe, expect, it } from 'vitest';
import { exportFileName, mapVerifyError, maskPhone, readPrefs } from './accountLogic';
import { deviceName } from './devices';

describe('account page rules', () => {
  it.each([
    ['+15550001234', '+1 *** *** 1234'],
    ['5550001234', '5 *** *** 1234'],
    ['+447700900123', '+4 *** *** 0123'],
    ['123', '123'],
  ])('maskPhone(%s) is %s', (phone, shown) => {
    expect(maskPhone(phone)).toBe(shown);
  });

  it.each([
    ['400: {"error":"Incorrect code"}', 'errors.incorrectCode'],
    ['429: {"error":"rate limited"}', 'errors.tooManyAttempts'],
    ['409: {"error":"That phone number is linked to another account"}', 'errors.invalidPhone'],
    ['400: {"error":"No active code, expired"}', 'errors.codeExpired'],
    ['Failed to fetch', 'Failed to fetch'],
    ['', 'errors.verificationFailed'],
  ])('mapVerifyError(%j) is %s', (text, key) => {
    expect(mapVerifyError(text)).toBe(key);
  });

  it('names the export by the UTC date and reads missing preferences as their defaults', () => {
    expect(exportFileName(new Date('2026-02-01T01:00:00Z'))).toBe('vora-data-export-2026-02-01.json');
    expect(readPrefs({})).toEqual({ sms_enabled: false, email_enabled: true });
    expect(readPrefs({ sms_enabled: true, email_enabled: false })).toEqual({ sms_enabled: true, email_enabled: false });
  });
});

describe('deviceName', () => {
  const chromeWin = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36';
  it.each([
    [chromeWin, true, 'Vora on Windows'],
    [`${chromeWin} Edg/120.0`, false, 'Edge on Windows'],
    ['Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36 Chrome/120.0 Mobile Safari/537.36', false, 'Chrome on Android'],
    ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 Version/17.0 Mobile/15E148 Safari/604.1', false, 'Safari on iPhone'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 Version/17.0 Safari/605.1.15', false, 'Safari on macOS'],
    ['Mozilla/5.0 (X11; Linux x86_64) Chromium/120.0 Chrome/120.0 Safari/537.36', false, 'Browser on Linux'],
    ['Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0', false, 'Firefox on Linux'],
    ['SomethingElse/1.0', false, 'Browser on Unknown'],
  ])('%s (host %s) is %s', (ua, shell, name) => {
    expect(deviceName(ua, shell)).toBe(name);
  });

  it('is "Unknown" without a navigator', () => {
    expect(deviceName(null, false)).toBe('Unknown');
  });
});
