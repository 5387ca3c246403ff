// Defensive local-storage access and the "storage" announcement. Browsers tell other tabs of a
// local-storage change but not the tab that wrote, so every writer of a key that mounted
// components follow dispatches a plain "storage" event right after writing; readers re-read on
// every "storage" event, whichever tab it came from.

import { useSyncExternalStore } from 'react';

export function localStore(): Storage | null {
  try {
    return typeof window === 'undefined' ? null : window.localStorage;
  } catch {
    return null; // access refused (privacy settings, sandboxed frame)
  }
}

/** The value under `key`, or null when absent or when there is no local storage. */
export function readLocalStorage(key: string): string | null {
  try {
    return localStore()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** Tells this tab's listeners that local storage changed. Listeners run before this returns. */
export function announceStorage(): void {
  if (typeof window !== 'undefined') window.dispatchEvent(new Event('storage'));
}

/** Registers `listener` for the window's "storage" events; returns the unsubscribe. */
export function subscribeLocalStorage(listener: () => void): () => void {
  if (typeof window === 'undefined') return () => {};
  window.addEventListener('storage', listener);
  return () => window.removeEventListener('storage', listener);
}

/** The current value of `key`, re-read at each render and on every "storage" event. */
export function useLocalStorageValue(key: string): string | null {
  return useSyncExternalStore(
    subscribeLocalStorage,
    () => readLocalStorage(key),
    () => null,
  );
}

const noSubscription = () => () => {};

/** True when rendering in the browser, false in a server-side render; subscribes to nothing. */
export function useClientHydrated(): boolean {
  return useSyncExternalStore(
    noSubscription,
    () => true,
    () => false,
  );
}
