// Texts of pages that carry their English inline: the catalogs' text when a locale has one
// (the translator answers something else than the key), else the inline English with its
// "{name}" placeholders filled.

import { useMemo } from 'react';
import { useTranslator } from '../../shell/i18n';

export type InlineText = (key: string, values?: Record<string, string | number>) => string;

export function fillPlaceholders(text: string, values?: Record<string, string | number>): string {
  if (!values) return text;
  return text.replace(/\{(\w+)\}/g, (whole, name: string) => (Object.hasOwn(values, name) ? String(values[name]) : whole));
}

export function useInlineText(namespace: string, english: Readonly<Record<string, string>>): InlineText {
  const t = useTranslator(namespace);
  return useMemo<InlineText>(
    () => (key, values) => {
      const translated = t(key, values);
      if (translated !== key) return translated;
      return Object.hasOwn(english, key) ? fillPlaceholders(english[key]!, values) : key;
    },
    [t, english],
  );
}
