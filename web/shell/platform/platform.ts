// Platform tests: which native or browser path a page takes, from the host's presence and the
// user agent. User-agent matches are case-sensitive substring tests.

import { isShell } from '../bridge';

export interface PlatformFacts {
  userAgent: string;
  hasShell: boolean;
}

function userAgent(): string {
  return typeof navigator === 'undefined' ? '' : (navigator.userAgent ?? '');
}

/** The desktop host found no sound output at its start (it marks the window so). */
export function hasNoSoundOutput(): boolean {
  return typeof window !== 'undefined' && (window as { __VORA_NO_SOUND_OUTPUT__?: unknown }).__VORA_NO_SOUND_OUTPUT__ === true;
}

/** The facts of the running page, taken now. */
export function platformFacts(): PlatformFacts {
  return { userAgent: userAgent(), hasShell: isShell() };
}

/** The host test as a hook, evaluated at each render. */
export function useIsShell(): boolean {
  return isShell();
}

const APPLE_MOBILE = ['iPhone', 'iPad', 'iPod'];
const MOBILE = [...APPLE_MOBILE, 'Android'];

export function isMacShell({ userAgent, hasShell }: PlatformFacts): boolean {
  return hasShell && userAgent.includes('Mac') && !APPLE_MOBILE.some((m) => userAgent.includes(m));
}

/** "native" speaks through the host's speech command, "web" through the backend and the audio engine. */
export function speechOutputMode(facts: PlatformFacts): 'native' | 'web' {
  return isMacShell(facts) ? 'native' : 'web';
}

export function isMobileUserAgent({ userAgent }: PlatformFacts): boolean {
  return MOBILE.some((m) => userAgent.includes(m));
}

export function canCaptureMeetings(facts: PlatformFacts): boolean {
  return facts.hasShell && !isMobileUserAgent(facts);
}

export function photoCaptureMode(facts: PlatformFacts): 'file-input' | 'media-devices' {
  return isMobileUserAgent(facts) ? 'file-input' : 'media-devices';
}

export function fileAttachMode(facts: PlatformFacts): 'native-dialog' | 'file-input' {
  return facts.hasShell && !isMobileUserAgent(facts) ? 'native-dialog' : 'file-input';
}

export function isMobileDevice(): boolean {
  if (typeof navigator === 'undefined') return false;
  return isMobileUserAgent({ userAgent: userAgent(), hasShell: false });
}

/** The flag emoji of a two-letter country code ("jm" → 🇯🇲); "" for anything else. */
export function flagEmoji(code: string): string {
  const upper = code.toUpperCase();
  if (!/^[A-Z]{2}$/.test(upper)) return '';
  return String.fromCodePoint(...[...upper].map((c) => 0x1f1e6 + c.charCodeAt(0) - 65));
}
