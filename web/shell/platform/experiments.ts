// A/B variants, drawn once per browser and kept in local storage.

import { localStore } from '../api/storage';

export type AbVariant = 'A' | 'B';

/** The browser's variant of `experiment`; a stored value other than A or B is returned as it is. */
export function getAbVariant(experiment: string): string {
  const store = localStore();
  if (!store) return 'A';
  const key = `vora_ab_${experiment}`;
  try {
    const stored = store.getItem(key);
    if (stored) return stored;
    const drawn: AbVariant = Math.random() < 0.5 ? 'A' : 'B';
    store.setItem(key, drawn);
    return drawn;
  } catch {
    return 'A';
  }
}

/** Hook form of getAbVariant, read at each render; it follows no later change. */
export function useAbVariant(experiment: string): string {
  return typeof window === 'undefined' ? 'A' : getAbVariant(experiment);
}
