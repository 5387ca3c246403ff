// Browser facts the talk screen follows: screen capture on offer, and the network state.

import { useSyncExternalStore } from 'react';

function offersScreenCapture(): boolean {
  if (typeof navigator === 'undefined') return false;
  const devices = navigator.mediaDevices as (MediaDevices & { getDisplayMedia?: unknown }) | undefined;
  return typeof devices?.getDisplayMedia === 'function';
}

/** True when the browser's media devices offer `getDisplayMedia`. */
export function useCanShareScreen(): boolean {
  return useSyncExternalStore(noSubscription, offersScreenCapture, () => false);
}

function noSubscription(): () => void {
  return () => {};
}

function subscribeNetwork(listener: () => void): () => void {
  window.addEventListener('online', listener);
  window.addEventListener('offline', listener);
  return () => {
    window.removeEventListener('online', listener);
    window.removeEventListener('offline', listener);
  };
}

const isOffline = () => typeof navigator !== 'undefined' && navigator.onLine === false;

/** True while the browser reports no network; re-read on "online" and "offline". */
export function useIsOffline(): boolean {
  return useSyncExternalStore(subscribeNetwork, isOffline, () => false);
}
