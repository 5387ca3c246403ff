// Leaving this device clean: "Wipe & sign out" and a completed account deletion remove the
// user's local data along with the tokens, so the next person who signs in here sees none of it.

import { clearTokens } from '../../shell/api';
import { isShell } from '../../shell/bridge';
import { FOLLOWED_DEEP_LINKS_KEY } from '../../shell/boot/deepLink';
import { clearAtRestKey } from '../../memory/crypto';
import { IDB_STORES, idbRequest, idbTransaction, openStorageDb } from '../../memory/store';

/** Interface settings of this device that are not personal data and stay. */
const KEPT_KEYS = new Set(['vora_locale', 'vora_theme', 'vora_reduce_motion']);

const SQL_TABLES = ['conversations', 'embeddings', 'entities', 'relationships', 'metadata', 'meeting_segments', 'meetings', 'documents'];

async function clearDatabase(): Promise<void> {
  if (isShell()) {
    const db = await openStorageDb();
    if (!db) return;
    for (const table of SQL_TABLES) {
      // Tables another opener creates may not exist yet.
      await db.execute(`DELETE FROM ${table}`).catch(() => undefined);
    }
    return;
  }
  await idbTransaction(
    IDB_STORES.map((s) => s.name),
    'readwrite',
    (tx) => Promise.all(IDB_STORES.map((s) => idbRequest(tx.objectStore(s.name).clear()))),
  );
}

/** Removes the local store, the at-rest key and every "vora_" key, then the tokens. */
export async function wipeLocalData(): Promise<void> {
  await clearDatabase().catch((error: unknown) => console.error('[account] local data not cleared:', error));
  try {
    await clearAtRestKey();
  } catch {
    // no key held
  }
  try {
    const keys: string[] = [];
    for (let i = 0; i < localStorage.length; i++) {
      const key = localStorage.key(i);
      if (key && (key.startsWith('vora_') || key.startsWith('vorame_')) && !KEPT_KEYS.has(key)) keys.push(key);
    }
    for (const key of keys) localStorage.removeItem(key);
    // The digests of the deep links already followed stay (they hold nothing personal): the host
    // keeps answering its latest link, and a spent sign-in link followed again after the wipe
    // would greet the next user with a refused link.
    const followed = sessionStorage.getItem(FOLLOWED_DEEP_LINKS_KEY);
    sessionStorage.clear();
    if (followed !== null) sessionStorage.setItem(FOLLOWED_DEEP_LINKS_KEY, followed);
  } catch {
    // storage refused: the tokens below still go
  }
  clearTokens();
}
