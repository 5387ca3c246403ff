// What the pages run: the talk page's context refresh (at mount, on becoming visible and every
// five minutes) and the account page's "Sync Now". The root layout's sign-in download is in the
// shell's layout.

import { downloadConversations, uploadConversations } from './conversations';
import { downloadContext, pullSyncContext, uploadContext } from './context';
import { cancelScheduledContextPush, scheduleSyncContextPush } from './schedule';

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
 * What a "Sync Now" achieved: `ok` only when every request it made succeeded and every own
 * exchange could be read for the upload.
 */
export interface SyncNowResult {
  ok: boolean;
  /** Turns of other devices taken over. */
  pulled: number;
  /** This device's exchanges that could not be read, so were not uploaded. */
  unreadable: number;
}

async function settled<T>(run: () => Promise<T>, failed: T): Promise<T> {
  try {
    return await run();
  } catch {
    return failed;
  }
}

/**
 * "Sync Now": first, together, the context upload (memory switch on; run now and awaited, so
 * that the download after it cannot bring back an older copy over a local edit) and the
 * conversation upload (conversation switch on); then, together, the context and conversation
 * downloads under the same switches. Never rejects; any failed step makes the result not ok.
 */
export async function syncNow(accessToken: string): Promise<SyncNowResult> {
  const memory = readSwitch(SYNC_MEMORY_KEY) !== 'false';
  const conversations = readSwitch(SYNC_CONVERSATIONS_KEY) === 'true';
  if (memory) cancelScheduledContextPush();
  const [contextUp, turnsUp] = await Promise.all([
    memory ? settled(uploadContext, false) : true,
    conversations ? settled(() => uploadConversations(accessToken), { ok: false, unreadable: 0 }) : { ok: true, unreadable: 0 },
  ]);
  const [context, turns] = await Promise.all([
    memory ? settled(() => downloadContext(accessToken), false) : true,
    conversations ? settled(() => downloadConversations(accessToken), { ok: false, count: 0 }) : { ok: true, count: 0 },
  ]);
  return { ok: contextUp && turnsUp.ok && context && turns.ok, pulled: turns.count, unreadable: turnsUp.unreadable };
}
