import { describe, expect, it } from 'vitest';
import { CONSENT_COUNTRIES, PHONE_COUNTRIES } from './phoneCountries';
import {
  base64UrlDecode,
  base64UrlEncode,
  defaultPhoneCountry,
  filterCodeInput,
  filterPhoneInput,
  mapEmailError,
  mapPhoneError,
  redirectTarget,
} from './signinLogic';

const ORIGIN = 'https://app.vora.test';

describe('redirectTarget', () => {
  it.each([
    ['/account', '/account'],
    ['/documents/4?tab=notes#top', '/documents/4?tab=notes#top'],
    [null, '/talk'],
    ['', '/talk'],
    ['account', '/talk'],
    ['//x', '/talk'],
    ['https://x', '/talk'],
    ['/\\x', '/talk'],
    // The URL parser drops tabs and line breaks: these would become "//x".
    ['/\t/x', '/talk'],
    ['/\n/x', '/talk'],
    ['/\r\n/x.example/path', '/talk'],
    ['/%2F/x', '/%2F/x'],
    ['javascript:alert(1)', '/talk'],
  ])('%j gives %s', (value, target) => {
    expect(redirectTarget(value, ORIGIN)).toBe(target);
  });
});

describe('the country table', () => {
  it('holds 243 unique rows whose flags follow their codes, and 33 consent regions', () => {
    expect(PHONE_COUNTRIES).toHaveLength(243);
    expect(new Set(PHONE_COUNTRIES.map((c) => c.code)).size).toBe(243);
    const jm = PHONE_COUNTRIES.find((c) => c.code === 'JM')!;
    expect(jm).toEqual({ code: 'JM', flag: '\u{1F1EF}\u{1F1F2}', dial: '+1876' });
    expect(CONSENT_COUNTRIES.size).toBe(33);
    for (const code of CONSENT_COUNTRIES) expect(PHONE_COUNTRIES.some((c) => c.code === code)).toBe(true);
  });

  it.each([
    [['de-AT', 'en-US'], 'AT'],
    [['en'], 'US'],
    [['zh-Hans-CN'], 'US'],
    [['fr', 'pt-br'], 'BR'],
    [[], 'US'],
  ])('languages %j preselect %s', (languages, code) => {
    expect(defaultPhoneCountry(languages).code).toBe(code);
  });
});

describe('phone inputs and errors', () => {
  it('filters what is typed, keeping only a leading "+"', () => {
    expect(filterPhoneInput('+1 (555) 000-0000 abc')).toBe('+1 (555) 000-0000 ');
    expect(filterPhoneInput('555+1 x')).toBe('5551 ');
    expect(filterCodeInput('12 34 56 78')).toBe('123456');
  });

  it.each([
    ['Incorrect code', 'errors.incorrectCode'],
    ['No ACTIVE CODE for this number', 'errors.codeExpired'],
    ['Too many attempts', 'errors.tooManyAttempts'],
    ['Invalid phone number', 'errors.invalidPhone'],
    ['Carrier unavailable', 'Carrier unavailable'],
    ['   ', 'errors.signInFailed'],
    ['', 'errors.signInFailed'],
  ])('%j maps to %s', (text, key) => {
    expect(mapPhoneError(text)).toBe(key);
  });
});

describe('sign-in link errors', () => {
  it.each([
    ['Enter a valid email address', 'errors.invalidEmail'],
    ['Too many requests', 'errors.tooManyAttempts'],
    ['Mail server down', 'Mail server down'],
    ['errors.network', 'errors.network'],
    ['', 'errors.failedSendLink'],
  ])('%j maps to %s', (text, key) => {
    expect(mapEmailError(text)).toBe(key);
  });
});

describe('base64url', () => {
  it('round-trips bytes without padding', () => {
    const bytes = new Uint8Array([251, 255, 0, 62, 63]);
    const text = base64UrlEncode(bytes);
    expect(text).toBe('-_8APj8');
    expect(Array.from(base64UrlDecode(text))).toEqual(Array.from(bytes));
  });
});
