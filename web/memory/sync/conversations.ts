// Conversation history between devices: the download pages through the backend's turns behind
// a text cursor, the upload sends this device's own exchanges in batches behind a time cursor.
// Both run only when the user presses "Sync Now" with conversation sync on.

import { apiFetch } from '../../shell/api';
import { isShell } from '../../shell/bridge';
import { encryptAtRest } from '../crypto';
import { getInstallId } from '../device';
import { exchangesAfter, type Exchange } from '../exchanges';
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
 * Stores other devices' turns as exchanges in one write, texts encrypted, and gives how many
 * were new: a turn already stored (the same id) stays as it is. Rejects when nothing can be
 * stored (also without a shell database), so the caller keeps its cursor.
 */
async function storeTurns(turns: readonly PulledTurn[]): Promise<number> {
  if (turns.length === 0) return 0;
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
    const result = await db.execute(
      `INSERT OR IGNORE INTO conversations (id, session_id, user_message, assistant_message, created_at) VALUES ${records
        .map(() => '(?, ?, ?, ?, ?)')
        .join(', ')}`,
      records.flatMap((r) => [r.id, r.sessionId, r.userMessage, r.assistantMessage, r.createdAt]),
    );
    return result.rowsAffected;
  }
  return idbTransaction('conversations', 'readwrite', async (tx) => {
    const store = tx.objectStore('conversations');
    let added = 0;
    for (const record of records) {
      const existing: unknown = await idbRequest(store.get(record.id));
      if (existing !== undefined) continue;
      await idbRequest(store.put(record));
      added += 1;
    }
    return added;
  });
}

/**
 * The query of a download from `cursor`. The backend gives the turns after `since`, so asking
 * from the millisecond before the cursor's takes the cursor's own millisecond again: a turn of
 * another device at the very time a full page ended on is not lost, and the turns stored
 * already are dropped by their ids. A cursor that does not read as a time asks from the start.
 */
function pullQuery(cursor: string): string {
  const at = cursor ? Date.parse(cursor) : NaN;
  if (!Number.isSafeInteger(at)) return `?limit=${PULL_PAGE_SIZE}`;
  return `?since=${encodeURIComponent(new Date(at - 1).toISOString())}&limit=${PULL_PAGE_SIZE}`;
}

/**
 * Downloads other devices' turns page by page from the stored cursor and gives how many of them
 * were new on this device. The cursor moves to the last usable turn of each stored page (this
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
    let response: Response;
    try {
      response = await apiFetch(syncPath(`/conversations${pullQuery(cursor)}`), { headers: syncHeaders(accessToken) });
    } catch {
      return { ok: false, count };
    }
    if (!response.ok) return { ok: false, count };
    const answer = await readJson(response);
    const turns = isRecord(answer) && Array.isArray(answer.turns) ? answer.turns : [];
    if (turns.length === 0) break;
    const usable = turns.map(readSyncTurn).filter((t): t is PulledTurn => t !== null);
    count += await storeTurns(usable.filter((turn) => turn.device_id !== me));
    const last = usable[usable.length - 1];
    const from = Date.parse(cursor);
    // In time order, a page whose last turn is not past the cursor brought nothing further
    // (the backend repeats itself, or more turns share one millisecond than a page holds), and
    // asking again would never end.
    const advanced = last !== undefined && last.turn_at !== cursor && (!Number.isFinite(from) || last.createdAt > from);
    if (!advanced) break;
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
  // Only what lies past the cursor is read and decrypted: the cost follows what is pending.
  const pending = await exchangesAfter(cursor, FOREIGN_PREFIX);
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
