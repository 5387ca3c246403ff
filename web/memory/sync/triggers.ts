// What the pages run: the talk page's context refresh (at mount, on becoming visible and every
// five minutes) and the account page's "Sync Now". The root layout's sign-in download is in the
// shell's layout.

import { pullConversations, pushConversations } from './conversations';
import { pullSyncContext } from './context';
import { scheduleSyncContextPush } from './schedule';

export const SYNC_MEMORY_KEY = 'vora_sync_memory';
export const SYNC_CONVERSATIONS_KEY = 'vora_sync_conversations';
/** The talk page's periodic context download. */
export const CONTEXT_SYNC_INTERVAL_MS = 300_000;

function readSwitch(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

/**
 * The talk page's refresh: download the context, then schedule an upload when the download did
 * not throw. Never rejects.
 */
export async function refreshContext(accessToken: string): Promise<void> {
  try {
    await pullSyncContext(accessToken);
  } catch {
    return;
  }
  await scheduleSyncContextPush().catch(() => undefined);
}

/**
 * "Sync Now": first, together, a scheduled context upload (memory switch on) and the
 * conversation upload (conversation switch on); then, together, the context and conversation
 * downloads under the same switches. Failures are ignored; gives the number of turns taken over.
 */
export async function syncNow(accessToken: string): Promise<number> {
  const memory = readSwitch(SYNC_MEMORY_KEY) !== 'false';
  const conversations = readSwitch(SYNC_CONVERSATIONS_KEY) === 'true';
  await Promise.allSettled([
    memory ? scheduleSyncContextPush() : Promise.resolve(),
    conversations ? pushConversations(accessToken) : Promise.resolve(),
  ]);
  const [, pulled] = await Promise.allSettled([
    memory ? pullSyncContext(accessToken) : Promise.resolve(),
    conversations ? pullConversations(accessToken) : Promise.resolve(0),
  ]);
  return pulled.status === 'fulfilled' ? pulled.value : 0;
}
