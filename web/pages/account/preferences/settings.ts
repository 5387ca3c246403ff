// The front end's own settings of the account page: which language, how it looks, whether usage
// data is shared, and which sources the companion may read.

import { ANALYTICS_KEY } from '../../../shell/platform';

export const THEME_KEY = 'vora_theme';
export const REDUCE_MOTION_KEY = 'vora_reduce_motion';
export { ANALYTICS_KEY };
export const REDUCE_MOTION_CLASS = 'reduce-motion';

export const LANGUAGE_OPTIONS: ReadonlyArray<{ code: string; label: string }> = [
  { code: 'en', label: 'English' },
  { code: 'es', label: 'Español' },
  { code: 'fr', label: 'Français' },
  { code: 'pt', label: 'Português' },
  { code: 'de', label: 'Deutsch' },
  { code: 'ar', label: 'العربية' },
  { code: 'ja', label: '日本語' },
  { code: 'zh', label: '中文' },
  { code: 'hi', label: 'हिन्दी' },
  { code: 'ko', label: '한국어' },
  { code: 'it', label: 'Italiano' },
];

export const HEALTH_TYPES = ['steps', 'heart_rate', 'weight', 'active_energy', 'sleep'] as const;

/** The stored language, else the browser language's primary subtag, else "en" (not limited to the 11). */
export function storedLocale(): string {
  try {
    const stored = localStorage.getItem('vora_locale');
    if (stored) return stored;
    const browser = (typeof navigator === 'undefined' ? '' : navigator.language ?? '').split('-', 1)[0] ?? '';
    return browser || 'en';
  } catch {
    return 'en';
  }
}

/** A permission answer read as granted: a boolean itself, or a record's `granted` field. */
export function isGranted(answer: unknown): boolean {
  if (typeof answer === 'boolean') return answer;
  if (answer !== null && typeof answer === 'object' && 'granted' in answer) return Boolean((answer as { granted: unknown }).granted);
  return false;
}

/** True on an iPhone, iPad or iPod user agent (an iPad reporting a desktop agent is not). */
export function isAppleMobileAgent(userAgent: string): boolean {
  return /iPhone|iPad|iPod/.test(userAgent);
}

/** Formats the last-sync time in the stored locale (English when that locale is unknown). */
export function formatSyncTime(iso: string, locale: string): string {
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return iso;
  const options: Intl.DateTimeFormatOptions = { month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit' };
  try {
    return new Intl.DateTimeFormat(locale, options).format(date);
  } catch {
    return new Intl.DateTimeFormat('en', options).format(date);
  }
}
