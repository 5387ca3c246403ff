// The message catalogs. Each namespace is one JSON file per locale, found anywhere under web/ as
// catalogs/<locale>/<namespace>.json, so a feature adds its texts by adding files; all of them
// are bundled with the entry module and available at once. They are bundled as their JSON texts
// (without layout, a locale's values packed against the English keys: catalogsPlugin.ts) and
// each namespace is parsed the first time it is read: a page reads a few namespaces of one
// locale, and building every locale's objects at start cost about 20 MiB of the page's memory.

import { DEFAULT_LOCALE, isLocale, LOCALES, type Locale } from './locales';
import { englishSibling, unpackNamespace, type PackedNamespace } from './packing';

export type Entry = string | readonly string[] | { readonly [key: string]: Entry };
export type Namespace = { readonly [key: string]: Entry };
export type Catalog = { readonly [namespace: string]: Namespace };

/** The catalogs' namespaces in their documented order; namespaces added later follow, sorted. */
export const NAMESPACE_ORDER: readonly string[] = [
  'nav', 'dropdown', 'home', 'signin', 'account', 'documents', 'talk', 'connect', 'help', 'features',
  'download', 'explore', 'walkthrough', 'support', 'memory', 'toolsPage', 'downloadPage', 'profileQr',
  'profile', 'countryDashboard', 'insights', 'health', 'missions', 'missionDetail', 'missionCard',
  'cashWallet', 'walletWaitlist', 'adminWallet', 'walletExtras', 'walletOfflineSim', 'adminOverview',
  'adminModels', 'adminShapes', 'adminShared', 'publishPanel', 'reviewPanel', 'briefPanel',
  'rankingsPanel', 'adsPanel', 'notFound', 'keyboardShortcuts', 'appError', 'permits', 'civicFeedback',
  'connectCallback', 'admin', 'onboarding', 'wallet', 'downloads', 'brief', 'faq', 'legal',
];

export interface CatalogFile {
  file: string;
  locale: string;
  namespace: string;
  entries: Namespace;
}

const texts = import.meta.glob<string>('../../**/catalogs/*/*.json', { eager: true, query: '?raw', import: 'default' });

/** `read` memoised: the file's text is parsed once, on first use. */
function once(read: () => Namespace): () => Namespace {
  let value: Namespace | undefined;
  return () => (value ??= read());
}

interface FileSource {
  file: string;
  locale: string;
  namespace: string;
  entries: () => Namespace;
}

const byFile = new Map<string, FileSource>();
const SOURCES: readonly FileSource[] = Object.entries(texts).map(([file, text]) => {
  const [, locale = '', namespace = ''] = /\/catalogs\/([^/]+)\/([^/]+)\.json$/.exec(file) ?? [];
  // A locale's file may come packed against its English sibling's keys (packing.ts).
  const englishKeys = () => Object.keys(byFile.get(englishSibling(file) ?? '')?.entries() ?? {});
  const source = {
    file,
    locale,
    namespace,
    entries: once(() => unpackNamespace(JSON.parse(text) as PackedNamespace, englishKeys) as Namespace),
  };
  byFile.set(file, source);
  return source;
});

/** Every catalog file found, for the parity test; `entries` is parsed when first read. */
export const CATALOG_FILES: readonly CatalogFile[] = SOURCES.map((source) =>
  Object.freeze(
    Object.defineProperty({ file: source.file, locale: source.locale, namespace: source.namespace }, 'entries', {
      get: source.entries,
      enumerable: true,
    }) as CatalogFile,
  ),
);

function orderIndex(namespace: string): number {
  const i = NAMESPACE_ORDER.indexOf(namespace);
  return i < 0 ? NAMESPACE_ORDER.length : i;
}

// localeCompare's order, with one collator for every comparison instead of one per call.
const byName = new Intl.Collator().compare;

/** One locale's catalog: a frozen record whose namespaces are parsed when first read. */
function buildCatalog(locale: Locale): Catalog {
  const files = SOURCES.filter((f) => f.locale === locale).sort(
    (a, b) => orderIndex(a.namespace) - orderIndex(b.namespace) || byName(a.namespace, b.namespace),
  );
  const catalog: Record<string, Namespace> = {};
  for (const f of files) Object.defineProperty(catalog, f.namespace, { get: f.entries, enumerable: true });
  return Object.freeze(catalog);
}

export const MESSAGE_CATALOGS: Readonly<Record<Locale, Catalog>> = Object.freeze(
  Object.fromEntries(LOCALES.map((locale) => [locale, buildCatalog(locale)])) as Record<Locale, Catalog>,
);

export const EN_MESSAGES = MESSAGE_CATALOGS.en;
export const AR_MESSAGES = MESSAGE_CATALOGS.ar;
export const DE_MESSAGES = MESSAGE_CATALOGS.de;
export const ES_MESSAGES = MESSAGE_CATALOGS.es;
export const FR_MESSAGES = MESSAGE_CATALOGS.fr;
export const HI_MESSAGES = MESSAGE_CATALOGS.hi;
export const IT_MESSAGES = MESSAGE_CATALOGS.it;
export const JA_MESSAGES = MESSAGE_CATALOGS.ja;
export const KO_MESSAGES = MESSAGE_CATALOGS.ko;
export const PT_MESSAGES = MESSAGE_CATALOGS.pt;
export const ZH_MESSAGES = MESSAGE_CATALOGS.zh;

/** The catalog of a code: the exact code, else its primary subtag, else English. */
export function catalogFor(code: string): Catalog {
  if (isLocale(code)) return MESSAGE_CATALOGS[code];
  const primary = code.split('-', 1)[0] ?? '';
  return isLocale(primary) ? MESSAGE_CATALOGS[primary] : MESSAGE_CATALOGS[DEFAULT_LOCALE];
}
