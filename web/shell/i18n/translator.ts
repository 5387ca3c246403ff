// The translator: plain, rich and raw lookups in one namespace of a locale's catalog.

import { cloneElement, isValidElement, useMemo, type ReactNode } from 'react';
import { catalogFor, type Catalog, type Entry, type Namespace } from './catalogs';
import { useCurrentLocale } from './locales';
import { expandPlurals, interpolate, type Vars } from './messages';

export type RichValue = string | number | ReactNode | ((chunk: string) => ReactNode);
export type RichVars = Readonly<Record<string, RichValue>>;
export type RichResult = string | ReactNode[];

export interface Translator {
  /** The text at `key` (the key itself when absent or not a text), plurals and placeholders filled. */
  (key: string, vars?: Vars): string;
  /** The text with tag pairs rendered by the functions of `vars` and element values put in place. */
  rich(key: string, vars?: RichVars): RichResult;
  /** The entry at `key` of whatever kind, or undefined. */
  raw(key: string): Entry | undefined;
  readonly locale: string;
  readonly namespace: string | undefined;
}

function lookup(record: Namespace, key: string): Entry | undefined {
  let entry: Entry | undefined = record;
  for (const part of key.split('.')) {
    if (entry === undefined || typeof entry === 'string' || Array.isArray(entry)) return undefined;
    entry = Object.hasOwn(entry, part) ? (entry as Namespace)[part] : undefined;
  }
  return entry;
}

function textAt(record: Namespace, key: string): string {
  const entry = lookup(record, key);
  return typeof entry === 'string' ? entry : key;
}

/** Builds the parts of a rich text (no plural expansion). */
export function renderRich(text: string, vars: RichVars): RichResult {
  const parts: ReactNode[] = [];
  let pending = '';
  const flush = () => {
    if (pending) parts.push(pending);
    pending = '';
  };
  const push = (node: ReactNode) => {
    parts.push(isValidElement(node) && node.key === null ? cloneElement(node, { key: `rich-${parts.length}` }) : node);
  };
  let i = 0;
  while (i < text.length) {
    const c = text[i] ?? '';
    if (c === '<' && text[i + 1] !== '/') {
      const close = text.indexOf('>', i + 1);
      const name = close < 0 ? '' : text.slice(i + 1, close);
      const fn = name && Object.hasOwn(vars, name) ? vars[name] : undefined;
      const end = typeof fn === 'function' ? text.indexOf(`</${name}>`, close + 1) : -1;
      if (typeof fn === 'function' && end >= 0) {
        flush();
        push((fn as (chunk: string) => ReactNode)(text.slice(close + 1, end)));
        i = end + name.length + 3;
        continue;
      }
    } else if (c === '{') {
      const close = text.indexOf('}', i + 1);
      const name = close < 0 ? '' : text.slice(i + 1, close);
      const value = close >= 0 && Object.hasOwn(vars, name) ? vars[name] : undefined;
      if (value !== undefined && value !== null && typeof value !== 'function') {
        if (typeof value === 'string' || typeof value === 'number') {
          pending += String(value);
        } else {
          flush();
          push(value);
        }
        i = close + 1;
        continue;
      }
    }
    pending += c;
    i++;
  }
  flush();
  return parts.length === 1 && typeof parts[0] === 'string' ? parts[0] : parts.length === 0 ? '' : parts;
}

/** A translator bound to one namespace of `catalog` (the whole catalog without a namespace). */
export function createTranslator(catalog: Catalog, locale: string, namespace?: string): Translator {
  const record: Namespace = namespace === undefined ? (catalog as Namespace) : (catalog[namespace] ?? {});
  const t = ((key: string, vars?: Vars) => {
    const text = textAt(record, key);
    if (!vars) return text;
    const expanded = /,\s*plural\s*,/.test(text) ? expandPlurals(text, vars, locale) : text;
    return interpolate(expanded, vars);
  }) as Translator;
  Object.defineProperties(t, {
    rich: {
      value: (key: string, vars?: RichVars) => {
        const text = textAt(record, key);
        return vars ? renderRich(text, vars) : text;
      },
    },
    raw: { value: (key: string) => lookup(record, key) },
    locale: { value: locale },
    namespace: { value: namespace },
  });
  return t;
}

/** The translator of `namespace` in the current locale, made anew only when either changes. */
export function useTranslator(namespace: string): Translator {
  const locale = useCurrentLocale();
  return useMemo(() => createTranslator(catalogFor(locale), locale, namespace), [locale, namespace]);
}
