// The public site's deployment settings. Each has a build-time variable (VORA_SITE_URL, ...);
// the defaults name a placeholder deployment on the reserved ".example" domain. This module
// reads no environment itself, so the build (Node) and the pages share it.

export interface SiteSettings {
  /** Public origin of the web deployment: https, no trailing slash. */
  SITE_URL: string;
  COMPANY_LEGAL_NAME: string;
  SUPPORT_EMAIL: string;
  PRIVACY_EMAIL: string;
  /** Where the desktop installers are published, no trailing slash. */
  INSTALLERS_BASE: string;
  /** Empty while the app is not in the store: its download card reads "Coming soon". */
  APP_STORE_URL: string;
  PLAY_STORE_URL: string;
  /** The iOS app's identifier: developer team id, a point, the bundle id. */
  IOS_APP_ID: string;
  ANDROID_PACKAGE: string;
  /** SHA-256 fingerprint of the Android release signing certificate (colon-separated hex). */
  ANDROID_CERT_SHA256: string;
}

export const CERT_FINGERPRINT_PLACEHOLDER = 'REPLACE_WITH_RELEASE_SIGNING_CERT_SHA256';

export const DEFAULT_SITE_SETTINGS: Readonly<SiteSettings> = Object.freeze({
  SITE_URL: 'https://vora.example',
  COMPANY_LEGAL_NAME: 'Vora Labs Inc.',
  SUPPORT_EMAIL: 'support@vora.example',
  PRIVACY_EMAIL: 'privacy@vora.example',
  INSTALLERS_BASE: 'https://downloads.vora.example',
  APP_STORE_URL: '',
  PLAY_STORE_URL: '',
  IOS_APP_ID: 'ABCDE12345.example.vora.app',
  ANDROID_PACKAGE: 'example.vora.app',
  ANDROID_CERT_SHA256: CERT_FINGERPRINT_PLACEHOLDER,
});

/** Setting name -> its build-time variable. */
export const SITE_SETTING_VARIABLES: Readonly<Record<keyof SiteSettings, string>> = Object.freeze({
  SITE_URL: 'VORA_SITE_URL',
  COMPANY_LEGAL_NAME: 'VORA_COMPANY_LEGAL_NAME',
  SUPPORT_EMAIL: 'VORA_SUPPORT_EMAIL',
  PRIVACY_EMAIL: 'VORA_PRIVACY_EMAIL',
  INSTALLERS_BASE: 'VORA_INSTALLERS_BASE',
  APP_STORE_URL: 'VORA_APP_STORE_URL',
  PLAY_STORE_URL: 'VORA_PLAY_STORE_URL',
  IOS_APP_ID: 'VORA_IOS_APP_ID',
  ANDROID_PACKAGE: 'VORA_ANDROID_PACKAGE',
  ANDROID_CERT_SHA256: 'VORA_ANDROID_CERT_SHA256',
});

const trimSlash = (value: string) => value.replace(/\/+$/, '');

/** The settings from build variables; an unset or empty variable keeps the default. */
export function siteSettingsFrom(env: Readonly<Record<string, string | boolean | undefined>>): SiteSettings {
  const out = { ...DEFAULT_SITE_SETTINGS };
  for (const [name, variable] of Object.entries(SITE_SETTING_VARIABLES) as [keyof SiteSettings, string][]) {
    const value = env[variable];
    // The two store addresses may be set empty on purpose; the others fall back.
    if (typeof value === 'string' && (value.trim() !== '' || name === 'APP_STORE_URL' || name === 'PLAY_STORE_URL')) {
      out[name] = value.trim();
    }
  }
  out.SITE_URL = trimSlash(out.SITE_URL);
  out.INSTALLERS_BASE = trimSlash(out.INSTALLERS_BASE);
  return out;
}

/** An absolute http(s) address, or "" for anything else (a setting never becomes a script link). */
export function webAddressOrEmpty(value: string): string {
  try {
    const url = new URL(value);
    return url.protocol === 'https:' || url.protocol === 'http:' ? value : '';
  } catch {
    return '';
  }
}

const FINGERPRINT = /^[0-9A-F]{2}(:[0-9A-F]{2}){31}$/;
const EMAIL = /^[^\s@<>"]+@[^\s@<>"]+\.[^\s@<>"]+$/;

/**
 * What a release build refuses to ship: the placeholder (or a malformed) certificate
 * fingerprint, a site origin that is not https, an unusable mailbox. Empty when all is well.
 */
export function releaseProblems(settings: SiteSettings): string[] {
  const problems: string[] = [];
  if (!FINGERPRINT.test(settings.ANDROID_CERT_SHA256)) {
    problems.push(
      `VORA_ANDROID_CERT_SHA256 must be the release signing certificate's SHA-256 fingerprint (32 colon-separated hex pairs), not "${settings.ANDROID_CERT_SHA256}"`,
    );
  }
  if (!/^https:\/\/[^/?#\s]+$/.test(settings.SITE_URL)) problems.push(`VORA_SITE_URL must be an https origin, not "${settings.SITE_URL}"`);
  for (const key of ['SUPPORT_EMAIL', 'PRIVACY_EMAIL'] as const) {
    if (!EMAIL.test(settings[key])) problems.push(`${SITE_SETTING_VARIABLES[key]} is not a mail address: "${settings[key]}"`);
  }
  return problems;
}
