// Device identity: the fingerprint the device registers and syncs under, the fallback "web-"
// id, and the per-tab chat session id. No network of its own.

import { randomUuid } from '../../shell/api';
import { isShell } from '../../shell/bridge';

export const DEVICE_FINGERPRINT_KEY = 'vora_device_fingerprint';
export const DEVICE_ID_KEY = 'vora_device_id';
export const SESSION_ID_KEY = 'vora_session_id';
/** The first fact inside the desktop host (in a browser it is "web"). */
export const DESKTOP_DEPLOYMENT_WORD = 'desktop';

let cachedFingerprint = '';

function storage(kind: 'localStorage' | 'sessionStorage'): Storage | null {
  try {
    return typeof window === 'undefined' ? null : window[kind];
  } catch {
    return null;
  }
}

/** The last 40 characters of a small drawn canvas's PNG data URL; "" on any failure. */
export function canvasFingerprint(): string {
  try {
    const canvas = document.createElement('canvas');
    const context = canvas.getContext('2d');
    if (!context) return '';
    context.textBaseline = 'top';
    context.font = '13px Arial';
    context.fillStyle = '#6b21a8';
    context.fillText('Vora \u{1F52E}', 2, 2);
    return canvas.toDataURL().slice(-40);
  } catch {
    return '';
  }
}

function fact(read: () => unknown): string {
  try {
    const value = read();
    return value === undefined || value === null ? '' : String(value);
  } catch {
    return '';
  }
}

/** The nine facts joined by "|" (an empty fact keeps its place). */
export function fingerprintFacts(): string {
  return [
    fact(() => (isShell() ? DESKTOP_DEPLOYMENT_WORD : 'web')),
    fact(() => navigator.userAgent),
    fact(() => navigator.language),
    fact(() => `${screen.width}x${screen.height}x${screen.colorDepth}`),
    fact(() => String(window.devicePixelRatio || 1)),
    fact(() => Intl.DateTimeFormat().resolvedOptions().timeZone),
    fact(() => String(navigator.hardwareConcurrency || 0)),
    fact(() => String(navigator.maxTouchPoints || 0)),
    canvasFingerprint(),
  ].join('|');
}

/** The 32-bit fallback hash: from 5381, hash = ((hash * 33) mod 2^32) XOR code unit. */
export function fallbackHash(text: string): string {
  let hash = 5381;
  for (let i = 0; i < text.length; i++) {
    hash = (Math.imul(hash, 33) ^ text.charCodeAt(i)) >>> 0;
  }
  return hash.toString(16).padStart(8, '0');
}

/** The fingerprint of this device: "fp-" + 32 hex digits of SHA-256 (or 8 of the fallback hash). */
export async function computeFingerprint(): Promise<string> {
  if (typeof window === 'undefined') return '';
  const joined = fingerprintFacts();
  try {
    const subtle = globalThis.crypto?.subtle;
    if (!subtle) throw new Error('no digest');
    const digest = new Uint8Array(await subtle.digest('SHA-256', new TextEncoder().encode(joined)));
    return 'fp-' + Array.from(digest.subarray(0, 16), (b) => b.toString(16).padStart(2, '0')).join('');
  } catch {
    return `fp-${fallbackHash(joined)}`;
  }
}

/** Computes the fingerprint; a non-empty one is cached for this page and stored. */
export async function refreshFingerprint(): Promise<string> {
  const fingerprint = await computeFingerprint();
  if (fingerprint) {
    cachedFingerprint = fingerprint;
    try {
      storage('localStorage')?.setItem(DEVICE_FINGERPRINT_KEY, fingerprint);
    } catch {
      // quota or access refused: the page's cache still holds it
    }
  }
  return fingerprint;
}

/**
 * The id this device sends as its identity: this page's fingerprint, else the stored one, else
 * the stored "web-" id, created when absent; "" without local storage. Never computes.
 */
export function getDeviceId(): string {
  const store = storage('localStorage');
  if (!store) return '';
  try {
    if (cachedFingerprint) return cachedFingerprint;
    const stored = store.getItem(DEVICE_FINGERPRINT_KEY);
    if (stored) return stored;
    const fallback = store.getItem(DEVICE_ID_KEY);
    if (fallback) return fallback;
    const id = `web-${randomUuid()}`;
    store.setItem(DEVICE_ID_KEY, id);
    return id;
  } catch {
    return '';
  }
}

/**
 * The random id of this installation ("web-" + a random UUID under "vora_device_id", created
 * when absent): what synchronisation tags uploads with and recognises its own turns by. Unlike
 * the fingerprint it neither changes with a browser update nor repeats on an identical
 * machine. "" without local storage.
 */
export function getInstallId(): string {
  const store = storage('localStorage');
  if (!store) return '';
  try {
    const stored = store.getItem(DEVICE_ID_KEY);
    if (stored) return stored;
    const id = `web-${randomUuid()}`;
    store.setItem(DEVICE_ID_KEY, id);
    return id;
  } catch {
    return '';
  }
}

/** The tab's chat session id (the same key and value as the telemetry session id). */
export function storageSessionId(): string {
  const store = storage('sessionStorage');
  if (!store) return '';
  try {
    const stored = store.getItem(SESSION_ID_KEY);
    if (stored) return stored;
    const id = randomUuid();
    store.setItem(SESSION_ID_KEY, id);
    return id;
  } catch {
    return '';
  }
}
