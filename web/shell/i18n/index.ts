// Message catalogs of the eleven locales and the translation runtime.
export {
  applyLocaleToDocument,
  DEFAULT_LOCALE,
  getLocale,
  isLocale,
  isRtlLocale,
  LOCALE_KEY,
  LOCALES,
  localeDirection,
  RTL_LOCALES,
  useCurrentLocale,
  type Locale,
} from './locales';
export {
  AR_MESSAGES,
  catalogFor,
  DE_MESSAGES,
  EN_MESSAGES,
  ES_MESSAGES,
  FR_MESSAGES,
  HI_MESSAGES,
  IT_MESSAGES,
  JA_MESSAGES,
  KO_MESSAGES,
  MESSAGE_CATALOGS,
  NAMESPACE_ORDER,
  PT_MESSAGES,
  ZH_MESSAGES,
  type Catalog,
  type Entry,
  type Namespace,
} from './catalogs';
export { expandPlurals, interpolate, selectPluralBranch, type Vars } from './messages';
export { createTranslator, renderRich, useTranslator, type RichResult, type RichVars, type Translator } from './translator';
