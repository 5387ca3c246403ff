// Conversation history between devices: the download pages through the backend's turns in the
// order the backend received them, behind the arrival stamp of the last one (or, from a backend
// without stamps, behind a time cursor); the upload sends this device's own exchanges in
// batches in the order they were stored here, behind that order's number. Both run only when
// the user presses "Sync Now" with conversation sync on.

import { apiFetch } from '../../shell/api';
import { isShell } from '../../shell/bridge';
import { encryptAtRest } from '../crypto';
import { getInstallId } from '../device';
import { exchangesAfterSeq, exchangesWithSeqs, type Exchange, type SequencedExchange } from '../exchanges';
import { FOREIGN_EXCHANGE_PREFIX, getMeta, idbRequest, idbTransaction, openStorageDb, setMeta, syncPath } from '../store';
import { memoryBelongsTo } from './owner';
import { isRecord, readJson, syncHeaders } from './requests';

/** The `turn_at` of the last turn downloaded from a backend that gives no arrival stamps. */
export const PULL_CURSOR_KEY = 'last_sync_pull_cursor';
/** The arrival stamp of the last turn downloaded (decimal text); absent asks from the start. */
export const PULL_SEQ_KEY = 'last_sync_pull_seq';
/**
 * The number (storing order) of the newest exchange uploaded, as decimal text; absent counts as 0.
 * It replaces the time cursor "last_sync_push_cursor", no longer read or written: a store that
 * holds only that uploads its exchanges once more, and the backend and the other devices keep
 * each of them once (by device and time, and by id).
 */
export const PUSH_SEQ_KEY = 'last_sync_push_seq';
/**
 * The numbers of this device's exchanges that the upload cursor passed without sending them,
 * as a JSON list: their texts could not be decrypted. Each upload tries them again; one goes
 * from the list once it is sent or no longer stored (purged).
 */
export const PUSH_SET_ASIDE_KEY = 'sync_push_set_aside';
export const PULL_PAGE_SIZE = 200;
export const PUSH_BATCH_SIZE = 50;
/** A download stops after this many pages and goes on at the next one. */
export const MAX_PULL_PAGES = 50;
/** Ids of exchanges taken over from other devices begin with this; they are never uploaded. */
export const FOREIGN_PREFIX = FOREIGN_EXCHANGE_PREFIX;

/**
 * One exchange on the wire; all fields are texts, `turn_at` ISO 8601 in UTC with milliseconds.
 * A downloaded turn may also carry `arrival_seq`, the backend's stamp of when it arrived.
 */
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

/** A stamp as the backend gives it: a whole number from 1 up; anything else is null. */
function readStamp(turn: unknown): number | null {
  const stamp = isRecord(turn) ? turn.arrival_seq : undefined;
  return typeof stamp === 'number' && Number.isSafeInteger(stamp) && stamp > 0 ? stamp : null;
}

/** The backend's highest stamp of the user's turns as its page gives it, or null without one. */
function readHighestStamp(answer: unknown): number | null {
  const highest = isRecord(answer) ? answer.highest_seq : undefined;
  return typeof highest === 'number' && Number.isSafeInteger(highest) && highest >= 0 ? highest : null;
}

/** A stored number (decimal text); an absent or corrupt one is 0, which asks from the start. */
function storedNumber(text: string): number {
  const value = /^\d{1,16}$/.test(text) ? Number(text) : 0;
  return Number.isSafeInteger(value) ? value : 0;
}

/**
 * The query of a download: `after_seq` asks for the turns that arrived after that stamp (0:
 * from the start). `since` is for a backend without stamps, which does not read `after_seq`:
 * it asks from the millisecond before the time cursor's, so a turn of another device at the
 * very time a full page ended on is not lost (the turns stored already are dropped by their
 * ids), or from that millisecond itself when `pastCursor`. A cursor that does not read as a time
 * asks from the start.
 */
function pullQuery(stamp: number, cursor: string, pastCursor: boolean): string {
  const at = cursor ? Date.parse(cursor) : NaN;
  const since = Number.isSafeInteger(at) ? `&since=${encodeURIComponent(new Date(pastCursor ? at : at - 1).toISOString())}` : '';
  return `?after_seq=${stamp}${since}&limit=${PULL_PAGE_SIZE}`;
}

/**
 * Downloads other devices' turns page by page from the stored cursor and gives how many of them
 * were new on this device. The cursor moves to the last turn of each stored page (this device's
 * own turns included); it never moves past a page that could not be stored, and the paging
 * stops when the cursor does not advance or after 50 pages.
 */
export async function pullConversations(accessToken: string): Promise<number> {
  return (await downloadConversations(accessToken)).count;
}

/**
 * The download of pullConversations with its outcome: `ok` is false when the store belongs to
 * another account, a page could not be fetched, or the backend's pages could not all be
 * followed (stamps out of order, or more turns in one millisecond than a page holds from a
 * backend without stamps); a page that cannot be stored rejects.
 *
 * A page whose turns all carry stamps is in arrival order: each stamp must be above the one
 * before it and the first above the cursor, else the backend is not keeping its order and the
 * download stops there. A page without stamps is read by `turn_at`, as such a backend gives it.
 * A cursor above the highest stamp the backend says it has given (its data was restored or
 * moved) would never see a turn again: the download then asks again from the start, once; the
 * turns stored already are kept by their ids, so none is doubled.
 */
export async function downloadConversations(accessToken: string): Promise<{ ok: boolean; count: number }> {
  if (!(await memoryBelongsTo(accessToken))) return { ok: false, count: 0 };
  const me = getInstallId();
  let stamp = storedNumber(await getMeta(PULL_SEQ_KEY));
  let cursor = await getMeta(PULL_CURSOR_KEY);
  let pastCursor = false;
  let restarted = false;
  let ok = true;
  let count = 0;
  for (let page = 0; page < MAX_PULL_PAGES; page++) {
    let response: Response;
    try {
      response = await apiFetch(syncPath(`/conversations${pullQuery(stamp, cursor, pastCursor)}`), { headers: syncHeaders(accessToken) });
    } catch {
      return { ok: false, count };
    }
    if (!response.ok) return { ok: false, count };
    const answer = await readJson(response);
    const highest = readHighestStamp(answer);
    if (highest !== null && stamp > highest) {
      if (restarted) return { ok: false, count };
      restarted = true;
      stamp = 0;
      await setMeta(PULL_SEQ_KEY, '0');
      continue;
    }
    const turns: unknown[] = isRecord(answer) && Array.isArray(answer.turns) ? answer.turns : [];
    if (turns.length === 0) break;
    const usable = turns.map(readSyncTurn).filter((t): t is PulledTurn => t !== null);
    count += await storeTurns(usable.filter((turn) => turn.device_id !== me));
    const stamps = turns.map(readStamp);
    if (stamps.some((s) => s !== null)) {
      let previous = stamp;
      for (const next of stamps) {
        if (next === null || next <= previous) return { ok: false, count };
        previous = next;
      }
      stamp = previous;
      await setMeta(PULL_SEQ_KEY, String(stamp));
    } else {
      const last = usable[usable.length - 1];
      const from = Date.parse(cursor);
      // In time order, a page whose last turn is not past the cursor brought nothing further:
      // the backend repeats itself, or more turns share one millisecond than a page holds.
      // Asking again would never end, so the next page is asked past that millisecond (once):
      // the turns after it still come, and the download says it was not whole.
      const advanced = last !== undefined && last.turn_at !== cursor && (!Number.isFinite(from) || last.createdAt > from);
      if (!advanced) {
        if (pastCursor || turns.length < PULL_PAGE_SIZE || !Number.isFinite(from)) break;
        pastCursor = true;
        ok = false;
        continue;
      }
      pastCursor = false;
      cursor = last.turn_at;
      await setMeta(PULL_CURSOR_KEY, cursor);
    }
    if (turns.length < PULL_PAGE_SIZE) break;
  }
  return { ok, count };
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

/** What an upload achieved. */
export interface UploadOutcome {
  /** True when every exchange waiting to go up went, none set aside and no batch failed. */
  ok: boolean;
  /** This device's exchanges set aside because their texts could not be decrypted. */
  unreadable: number;
}

/**
 * Uploads this device's exchanges stored after the cursor (in the order they were stored here,
 * so a clock set back hides none), in batches of 50, stopping at the first batch that fails.
 * The cursor never passes an exchange that was not sent, except one whose texts do not
 * decrypt: that one is set aside (kept, never sent as "") and the exchanges after it still go
 * up; every upload tries the set-aside ones again and sends those that decrypt by then.
 * Overlapping calls run one after another.
 */
export async function pushConversations(accessToken: string): Promise<void> {
  await uploadConversations(accessToken);
}

/**
 * The upload of pushConversations with its outcome: not ok when the store belongs to another
 * account, a batch failed or an exchange could not be read, with how many could not.
 */
export function uploadConversations(accessToken: string): Promise<UploadOutcome> {
  const run = pushing.then(() => pushOnce(accessToken));
  pushing = run.catch(() => undefined);
  return run;
}

/** The stored list of set-aside numbers; a corrupt list reads as empty. */
function readSetAside(text: string): number[] {
  try {
    const list = JSON.parse(text || '[]') as unknown;
    return Array.isArray(list) ? list.filter((n): n is number => Number.isSafeInteger(n) && n > 0) : [];
  } catch {
    return [];
  }
}

async function storeSetAside(before: readonly number[], after: readonly number[]): Promise<void> {
  if (before.length !== after.length || before.some((n, i) => n !== after[i])) await setMeta(PUSH_SET_ASIDE_KEY, JSON.stringify(after));
}

/**
 * How many of this device's exchanges the upload has set aside and still cannot read (0 when
 * the store is not the account's). Never rejects.
 */
export async function unreadableSetAside(accessToken: string): Promise<number> {
  try {
    if (!(await memoryBelongsTo(accessToken))) return 0;
    const held = await exchangesWithSeqs(readSetAside(await getMeta(PUSH_SET_ASIDE_KEY)));
    return held.filter((e) => e.decryptFailed).length;
  } catch {
    return 0;
  }
}

async function pushOnce(accessToken: string): Promise<UploadOutcome> {
  if (!(await memoryBelongsTo(accessToken))) return { ok: false, unreadable: 0 };
  const deviceId = getInstallId();
  if (!deviceId) return { ok: false, unreadable: 0 };
  const cursor = storedNumber(await getMeta(PUSH_SEQ_KEY));
  const setAside = readSetAside(await getMeta(PUSH_SET_ASIDE_KEY));
  // Only what lies past the cursor, and what was set aside, is read and decrypted: the cost
  // follows what is pending.
  const [held, afterCursor] = await Promise.all([exchangesWithSeqs(setAside), exchangesAfterSeq(cursor)]);
  const listed = new Set(setAside);
  const pending = afterCursor.filter((e) => !listed.has(e.seq));
  const unreadable = [...held, ...pending].filter((e) => e.decryptFailed);
  // Set aside before the cursor passes them; those no longer stored leave the list.
  const kept = [...held, ...pending.filter((e) => e.decryptFailed)].map((e) => e.seq);
  await storeSetAside(setAside, kept);
  const sendable = [...held, ...pending].filter((e) => !e.decryptFailed);
  const sent = new Set<number>();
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
    for (const e of batch) sent.add(e.seq);
  }
  await storeSetAside(kept, kept.filter((seq) => !sent.has(seq)));
  const reached = reachedSeq(cursor, pending, sent);
  if (reached > cursor) await setMeta(PUSH_SEQ_KEY, String(reached));
  return { ok: sent.size === sendable.length && unreadable.length === 0, unreadable: unreadable.length };
}

/**
 * How far the cursor may move: past every pending exchange up to the first readable one that
 * was not sent (an unreadable one is on the set-aside list by then).
 */
function reachedSeq(cursor: number, pending: readonly SequencedExchange[], sent: ReadonlySet<number>): number {
  let reached = cursor;
  for (const e of pending) {
    if (!e.decryptFailed && !sent.has(e.seq)) break;
    reached = e.seq;
  }
  return reached;
}
