// The root layout's links to the local memory store: the at-rest key and the context
// synchronisation. The modules are looked up at build time, so the layout builds and runs
// before they exist and picks them up once they do.

import { getAccessToken } from '../api';

interface AtRestKeyModule {
  deriveAtRestKey(accessToken: string): Promise<unknown>;
  clearAtRestKey(): unknown;
}

interface SyncModule {
  pullSyncContext(accessToken: string): Promise<unknown>;
  scheduleSyncContextPush(): unknown;
}

const cryptoModules = import.meta.glob<AtRestKeyModule>('../../memory/crypto/index.ts');
const syncModules = import.meta.glob<SyncModule>('../../memory/sync/index.ts');

function load<T>(modules: Record<string, () => Promise<T>>): Promise<T | null> {
  const loader = Object.values(modules)[0];
  return loader ? loader() : Promise.resolve(null);
}

export const SYNC_MEMORY_KEY = 'vora_sync_memory';

// Set once the at-rest key's module has been asked for: only then can it hold a key.
let cryptoAsked = false;

/**
 * Signed in: derive the at-rest key from the user's token. Signed out: drop it. The key is kept
 * in its module's memory, so a signed-out page that never loaded the module has none to drop
 * and does not load it (the public pages stay without the store and its crypto).
 */
export async function followAtRestKey(signedIn: boolean): Promise<void> {
  if (!signedIn && !cryptoAsked) return;
  cryptoAsked = true;
  try {
    const crypto = await load(cryptoModules);
    if (!crypto) return;
    if (!signedIn) {
      await crypto.clearAtRestKey();
      return;
    }
    const token = getAccessToken();
    if (token) await crypto.deriveAtRestKey(token);
  } catch {
    // without a key the store keeps working on what it can read
  }
}

/** Signed in with the memory switch on: pull the context, then schedule an upload. */
export async function syncContext(): Promise<void> {
  const token = getAccessToken();
  if (!token) return;
  let switchValue: string | null;
  try {
    switchValue = localStorage.getItem(SYNC_MEMORY_KEY);
  } catch {
    switchValue = null;
  }
  if (switchValue === 'false') return;
  try {
    const sync = await load(syncModules);
    if (!sync) return;
    try {
      await sync.pullSyncContext(token);
    } catch {
      // pushed anyway: the upload merges on the server
    }
    await sync.scheduleSyncContextPush();
  } catch {
    // context synchronisation is background work
  }
}
