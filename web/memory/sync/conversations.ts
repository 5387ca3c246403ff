// Conversation history between devices: the download pages through the backend's turns behind
// a text cursor, the upload sends this device's own exchanges in batches behind a time cursor.
// Both run only when the user presses "Sync Now" with conversation sync on.

import { apiFetch } from '../../shell/api';
import { isShell } from '../../shell/bridge';
import { encryptAtRest } from '../crypto';
import { getInstallId } from '../device';
import { listExchanges, type Exchange } from '../exchanges';
import { getMeta, idbRequest, idbTransaction, openStorageDb, setMeta, syncPath } from '../store';
import { memoryBelongsTo } from './owner';
import { isRecord, readJson, syncHeaders } from './requests';

export const PULL_CURSOR_KEY = 'last_sync_pull_cursor';
export const PUSH_CURSOR_KEY = 'last_sync_push_cursor';
export const PULL_PAGE_SIZE = 200;
export const PUSH_BATCH_SIZE = 50;
/** A download stops after this many pages and goes on at the next one. */
export const MAX_PULL_PAGES = 50;
/** Ids of exchanges taken over from other devices begin with this; they are never uploaded. */
export const FOREIGN_PREFIX = 'sync-';

/** One exchange on the wire; all fields are texts, `turn_at` ISO 8601 in UTC with milliseconds. */
export interface SyncTurn {
  device_id: string;
  turn_at: string;
  user_message: string;
  assistant_message: string;
}

interface PulledTurn extends SyncTurn {
  createdAt: number;
}

/** The turn when every field is usable, else null (a bad turn is skipped, never stored). */
export function readSyncTurn(value: unknown): PulledTurn | null {
  if (!isRecord(value)) return null;
  const { device_id, turn_at, user_message, assistant_message } = value;
  if (typeof device_id !== 'string' || device_id === '' || device_id.length > 200) return null;
  if (typeof turn_at !== 'string' || typeof user_message !== 'string' || typeof assistant_message !== 'string') return null;
  const createdAt = Date.parse(turn_at);
  if (!Number.isSafeInteger(createdAt)) return null;
  return { device_id, turn_at, user_message, assistant_message, createdAt };
}

/**
 * Stores other devices' turns as exchanges in one write, texts encrypted; a turn already
 * stored stays as it is. Rejects when nothing can be stored (also without a shell database),
 * so the caller keeps its cursor.
 */
async function storeTurns(turns: readonly PulledTurn[]): Promise<void> {
  if (turns.length === 0) return;
  const records = await Promise.all(
    turns.map(async (turn) => ({
      id: `${FOREIGN_PREFIX}${turn.device_id}-${turn.turn_at}`,
      sessionId: `${FOREIGN_PREFIX}${turn.device_id}`,
      userMessage: await encryptAtRest(turn.user_message),
      assistantMessage: await encryptAtRest(turn.assistant_message),
      createdAt: turn.createdAt,
    })),
  );
  if (isShell()) {
    const db = await openStorageDb();
    if (!db) throw new Error('the local database is not open');
    await db.execute(
      `INSERT OR IGNORE INTO conversations (id, session_id, user_message, assistant_message, created_at) VALUES ${records
        .map(() => '(?, ?, ?, ?, ?)')
        .join(', ')}`,
      records.flatMap((r) => [r.id, r.sessionId, r.userMessage, r.assistantMessage, r.createdAt]),
    );
    return;
  }
  await idbTransaction('conversations', 'readwrite', async (tx) => {
    const store = tx.objectStore('conversations');
    for (const record of records) {
      const existing: unknown = await idbRequest(store.get(record.id));
      if (existing === undefined) await idbRequest(store.put(record));
    }
  });
}

/**
 * Downloads other devices' turns page by page from the stored cursor and gives how many of them
 * are now on this device. The cursor moves to the last usable turn of each stored page (this
 * device's own turns included); it never moves past a page that could not be stored, and the
 * paging stops when the cursor does not advance or after 50 pages.
 */
export async function pullConversations(accessToken: string): Promise<number> {
  return (await downloadConversations(accessToken)).count;
}

/**
 * The download of pullConversations with its outcome: `ok` is false when the store belongs to
 * another account or a page could not be fetched; a page that cannot be stored rejects.
 */
export async function downloadConversations(accessToken: string): Promise<{ ok: boolean; count: number }> {
  if (!(await memoryBelongsTo(accessToken))) return { ok: false, count: 0 };
  const me = getInstallId();
  let cursor = await getMeta(PULL_CURSOR_KEY);
  let count = 0;
  for (let page = 0; page < MAX_PULL_PAGES; page++) {
    const query = cursor ? `?since=${encodeURIComponent(cursor)}&limit=${PULL_PAGE_SIZE}` : `?limit=${PULL_PAGE_SIZE}`;
    let response: Response;
    try {
      response = await apiFetch(syncPath(`/conversations${query}`), { headers: syncHeaders(accessToken) });
    } catch {
      return { ok: false, count };
    }
    if (!response.ok) return { ok: false, count };
    const answer = await readJson(response);
    const turns = isRecord(answer) && Array.isArray(answer.turns) ? answer.turns : [];
    if (turns.length === 0) break;
    const usable = turns.map(readSyncTurn).filter((t): t is PulledTurn => t !== null);
    const last = usable[usable.length - 1];
    // In time order, a page whose last turn is not past the cursor holds nothing new: the
    // backend repeats itself, and asking again would never end.
    if (!last || last.turn_at === cursor || (cursor !== '' && !(last.createdAt > Date.parse(cursor)))) break;
    const foreign = usable.filter((turn) => turn.device_id !== me);
    await storeTurns(foreign);
    count += foreign.length;
    cursor = last.turn_at;
    await setMeta(PULL_CURSOR_KEY, cursor);
    if (turns.length < PULL_PAGE_SIZE) break;
  }
  return { ok: true, count };
}

function toSyncTurn(deviceId: string, exchange: Exchange): SyncTurn {
  return {
    device_id: deviceId,
    turn_at: new Date(exchange.createdAt).toISOString(),
    user_message: exchange.userMessage,
    assistant_message: exchange.assistantMessage,
  };
}

let pushing: Promise<unknown> = Promise.resolve();

/**
 * Uploads this device's exchanges newer than the stored cursor, oldest first, in batches of 50,
 * stopping at the first batch that fails. An exchange whose texts do not decrypt is not
 * uploaded, and the cursor never passes it (nor an exchange of the same millisecond that was not
 * sent). Overlapping calls run one after another.
 */
export async function pushConversations(accessToken: string): Promise<void> {
  await uploadConversations(accessToken);
}

/**
 * The upload of pushConversations with its outcome: true when every pending exchange that can be
 * sent was taken, false when the store belongs to another account or a batch failed.
 */
export function uploadConversations(accessToken: string): Promise<boolean> {
  const run = pushing.then(() => pushOnce(accessToken));
  pushing = run.catch(() => undefined);
  return run;
}

async function pushOnce(accessToken: string): Promise<boolean> {
  if (!(await memoryBelongsTo(accessToken))) return false;
  const deviceId = getInstallId();
  if (!deviceId) return false;
  const storedCursor = Number(await getMeta(PUSH_CURSOR_KEY));
  const cursor = Number.isFinite(storedCursor) ? storedCursor : 0;
  const pending = (await listExchanges())
    .filter((e) => !e.id.startsWith(FOREIGN_PREFIX) && e.createdAt > cursor)
    .sort((a, b) => a.createdAt - b.createdAt);
  const unreadable = pending.findIndex((e) => e.decryptFailed);
  const sendable = unreadable < 0 ? pending : pending.slice(0, unreadable);
  let sent = 0;
  for (let start = 0; start < sendable.length; start += PUSH_BATCH_SIZE) {
    const batch = sendable.slice(start, start + PUSH_BATCH_SIZE);
    let ok: boolean;
    try {
      const response = await apiFetch(syncPath('/conversations'), {
        method: 'POST',
        headers: syncHeaders(accessToken, true),
        body: JSON.stringify({ turns: batch.map((e) => toSyncTurn(deviceId, e)) }),
      });
      ok = response.ok;
    } catch {
      ok = false;
    }
    if (!ok) break;
    sent = start + batch.length;
  }
  const complete = sent === sendable.length;
  if (sent === 0) return complete;
  let reached = (pending[sent - 1] as Exchange).createdAt;
  const next = pending[sent];
  if (next && next.createdAt <= reached) reached = next.createdAt - 1;
  if (reached > cursor) await setMeta(PUSH_CURSOR_KEY, String(reached));
  return complete;
}
