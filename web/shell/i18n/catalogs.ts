// The message catalogs. Each namespace is one JSON file per locale, found anywhere under web/ as
// catalogs/<locale>/<namespace>.json, so a feature adds its texts by adding files; all of them
// are bundled with the entry module and available at once.

import { DEFAULT_LOCALE, isLocale, LOCALES, type Locale } from './locales';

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

const modules = import.meta.glob<Namespace>('../../**/catalogs/*/*.json', { eager: true, import: 'default' });

/** Every catalog file found, for the parity test. */
export const CATALOG_FILES: readonly CatalogFile[] = Object.entries(modules).map(([file, entries]) => {
  const [, locale = '', namespace = ''] = /\/catalogs\/([^/]+)\/([^/]+)\.json$/.exec(file) ?? [];
  return { file, locale, namespace, entries };
});

function orderIndex(namespace: string): number {
  const i = NAMESPACE_ORDER.indexOf(namespace);
  return i < 0 ? NAMESPACE_ORDER.length : i;
}

function buildCatalog(locale: Locale): Catalog {
  const files = CATALOG_FILES.filter((f) => f.locale === locale).sort(
    (a, b) => orderIndex(a.namespace) - orderIndex(b.namespace) || a.namespace.localeCompare(b.namespace),
  );
  return Object.freeze(Object.fromEntries(files.map((f) => [f.namespace, f.entries])));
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
