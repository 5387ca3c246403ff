// The site settings of this build (VORA_SITE_URL and the others; see settings.ts).

import { siteSettingsFrom, webAddressOrEmpty } from './settings';

const settings = siteSettingsFrom(import.meta.env as Record<string, string | undefined>);

export const SITE_URL = settings.SITE_URL;
export const COMPANY_LEGAL_NAME = settings.COMPANY_LEGAL_NAME;
export const SUPPORT_EMAIL = settings.SUPPORT_EMAIL;
export const PRIVACY_EMAIL = settings.PRIVACY_EMAIL;
export const INSTALLERS_BASE = settings.INSTALLERS_BASE;
/** Store pages; only http(s) addresses become links, anything else counts as not set. */
export const APP_STORE_URL = webAddressOrEmpty(settings.APP_STORE_URL);
export const PLAY_STORE_URL = webAddressOrEmpty(settings.PLAY_STORE_URL);

export type DesktopPlatform = 'macos' | 'windows' | 'linux';

export const DESKTOP_INSTALLERS: Readonly<Record<DesktopPlatform, string>> = Object.freeze({
  macos: `${INSTALLERS_BASE}/Vora-macos.dmg`,
  windows: `${INSTALLERS_BASE}/Vora-windows-setup.exe`,
  linux: `${INSTALLERS_BASE}/Vora-linux.AppImage`,
});

/** The share image every public page names in its head. */
export const OG_IMAGE = '/og-image.png';
