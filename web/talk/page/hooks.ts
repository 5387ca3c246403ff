// Browser facts the talk screen follows: screen capture on offer, the network state and the
// height of an element.

import { useLayoutEffect, useState, useSyncExternalStore } from 'react';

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

/** The CSS height of `element`, followed as it changes; 0 while there is none. */
export function useHeightOf(element: HTMLElement | null): number {
  const [height, setHeight] = useState(0);
  // Measured before the first paint, so whatever follows the height starts out right.
  useLayoutEffect(() => {
    if (!element) {
      setHeight(0);
      return;
    }
    const measure = () => setHeight(element.getBoundingClientRect().height);
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [element]);
  return height;
}
