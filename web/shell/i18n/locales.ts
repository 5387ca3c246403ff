// The eleven locales, the current locale and the document's language and direction.

export const LOCALES = ['en', 'ar', 'de', 'es', 'fr', 'hi', 'it', 'ja', 'ko', 'pt', 'zh'] as const;
export type Locale = (typeof LOCALES)[number];
export const DEFAULT_LOCALE: Locale = 'en';
export const RTL_LOCALES: readonly string[] = ['ar'];
export const LOCALE_KEY = 'vora_locale';

export function isLocale(code: string): code is Locale {
  return (LOCALES as readonly string[]).includes(code);
}

function primarySubtag(code: string): string {
  return code.split('-', 1)[0] ?? '';
}

/**
 * The stored choice (vora_locale, even when empty), else the browser language's primary
 * subtag, else English; anything that is not one of the eleven codes gives English. A stored
 * code is not reduced to its subtag. Storage that refuses access gives English.
 */
export function getLocale(): Locale {
  try {
    const stored = typeof window === 'undefined' || !window.localStorage ? null : window.localStorage.getItem(LOCALE_KEY);
    const browser = typeof navigator === 'undefined' ? '' : primarySubtag(navigator.language ?? '');
    const candidate = stored ?? (browser || DEFAULT_LOCALE);
    return isLocale(candidate) ? candidate : DEFAULT_LOCALE;
  } catch {
    return DEFAULT_LOCALE;
  }
}

/** Hook form of getLocale. A change of language reloads the page, so nothing is followed. */
export function useCurrentLocale(): Locale {
  return getLocale();
}

export function isRtlLocale(code: string): boolean {
  return RTL_LOCALES.includes(primarySubtag(code));
}

export function localeDirection(code: string): 'rtl' | 'ltr' {
  return isRtlLocale(code) ? 'rtl' : 'ltr';
}

/** Sets the document element's writing direction and language. */
export function applyLocaleToDocument(code: string): void {
  if (typeof document === 'undefined') return;
  document.documentElement.dir = localeDirection(code);
  document.documentElement.lang = code;
}
