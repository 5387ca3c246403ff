// The sign-in page's pure rules: the redirect target, the default country, error texts, input
// filters and base64url (the phone number itself is read in ../shared/phoneNumber).

import { PHONE_COUNTRIES, type PhoneCountry } from './phoneCountries';

export const DEFAULT_REDIRECT = '/talk';
export const REFERRAL_CODE_KEY = 'vora_referral_code';

/**
 * Where a sign-in leads: the `redirect` value when it names a page of this site, else "/talk".
 * The value is resolved the way the browser would load it, and only a result on our own
 * origin counts: "//x", "https://x" and "/\t/x" (tabs and line breaks are dropped by the URL
 * parser, which turns it into "//x") all give "/talk".
 */
export function redirectTarget(value: string | null | undefined, origin: string = window.location.origin): string {
  if (!value || !value.startsWith('/') || value.startsWith('//') || value.startsWith('/\\')) return DEFAULT_REDIRECT;
  try {
    const url = new URL(value, origin);
    if (url.origin !== origin) return DEFAULT_REDIRECT;
    return `${url.pathname}${url.search}${url.hash}`;
  } catch {
    return DEFAULT_REDIRECT;
  }
}

/** The preselected row: the first browser language whose region part names a row, else "US". */
export function defaultPhoneCountry(languages?: readonly string[]): PhoneCountry {
  const us = PHONE_COUNTRIES.find((c) => c.code === 'US')!;
  let list = languages;
  if (!list) {
    if (typeof navigator === 'undefined') return us;
    list = navigator.languages?.length ? navigator.languages : [navigator.language];
  }
  for (const language of list) {
    if (typeof language !== 'string') continue;
    const dash = language.indexOf('-');
    if (dash < 0) continue;
    const region = language.slice(dash + 1).toUpperCase();
    const row = PHONE_COUNTRIES.find((c) => c.code === region);
    if (row) return row;
  }
  return us;
}

/** The region's name in the locale, or the code itself. */
export function regionDisplayName(code: string, locale: string): string {
  try {
    return new Intl.DisplayNames([locale], { type: 'region' }).of(code) ?? code;
  } catch {
    return code;
  }
}

/** A phone request's failure text as a `signin` key, or the text itself. */
export function mapPhoneError(text: string | null | undefined): string {
  const lower = (text ?? '').toLowerCase();
  if (lower.includes('incorrect code')) return 'errors.incorrectCode';
  if (lower.includes('no active code')) return 'errors.codeExpired';
  if (lower.includes('too many')) return 'errors.tooManyAttempts';
  if (lower.includes('invalid phone')) return 'errors.invalidPhone';
  return text && text.trim() ? text : 'errors.signInFailed';
}

/**
 * A sign-in link request's failure text as a `signin` key where the backend's refusal is one we
 * know (compared in lower case), or the text itself; blank gives `errors.failedSendLink`.
 */
export function mapEmailError(text: string | null | undefined): string {
  const lower = (text ?? '').toLowerCase();
  if (lower.includes('valid email')) return 'errors.invalidEmail';
  if (lower.includes('too many')) return 'errors.tooManyAttempts';
  return text && text.trim() ? text : 'errors.failedSendLink';
}

/**
 * Keeps digits, white space, "-", "(", ")", "." and a "+" that opens the input (a number pasted
 * with its own country code).
 */
export function filterPhoneInput(text: string): string {
  const kept = text.replace(/[^0-9\s\-().+]/g, '');
  const lead = /^\s*\+/.exec(kept)?.[0] ?? '';
  return lead + kept.slice(lead.length).replace(/\+/g, '');
}

/** Keeps at most six digits. */
export function filterCodeInput(text: string): string {
  return text.replace(/\D/g, '').slice(0, 6);
}

export function base64UrlDecode(text: string): Uint8Array<ArrayBuffer> {
  let base64 = text.replace(/-/g, '+').replace(/_/g, '/');
  base64 += '='.repeat((4 - (base64.length % 4)) % 4);
  const binary = atob(base64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export function base64UrlEncode(bytes: ArrayBuffer | Uint8Array): string {
  const view = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  let binary = '';
  for (const b of view) binary += String.fromCharCode(b);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=/g, '');
}

/**
 * The failure text to show for a caught error: the browser's own network failure texts
 * ("Failed to fetch", "Load failed", "NetworkError ...") become our `networkError` key.
 */
export function failureText(error: unknown): string {
  if (error instanceof TypeError) return 'errors.network';
  return error instanceof Error ? error.message : typeof error === 'string' ? error : '';
}
