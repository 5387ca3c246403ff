// Exchanges: every user/companion exchange of the talk page, kept for 7 days, on whichever back
// end the page runs on (chosen on every call). Both texts are stored encrypted.

import { isShell } from '../../shell/bridge';
import { encryptAtRest, tryDecryptAtRest } from '../crypto';
import {
  EXCHANGE_SEQ_FLOOR_KEY,
  FOREIGN_EXCHANGE_PREFIX,
  freeExchangeTimeSql,
  idbRequest,
  idbTransaction,
  nextExchangeSeqSql,
  openStorageDb,
  type StorageHandle,
} from '../store';
import { integerOf, randomBase36Run, requireCount, requireText } from './ids';

export interface Exchange {
  id: string;
  sessionId: string;
  userMessage: string;
  assistantMessage: string;
  createdAt: number;
  /**
   * Set when a text could not be decrypted (it reads as ""): such a record must not be written
   * back or uploaded, since that would replace the stored original with the empty text.
   */
  decryptFailed?: true;
}

/**
 * An exchange with its place in the order this device stored its own exchanges: `seq` grows
 * with every exchange saved here, whatever the clock says.
 */
export interface SequencedExchange extends Exchange {
  seq: number;
}

/** Exchanges older than this are purged: 7 days. */
export const CONVERSATION_RETENTION_MS = 604_800_000;

const STORE = 'conversations';
/** Numbers looked up in one statement (well under SQLite's limit of bound values). */
const SEQ_LOOKUP_CHUNK = 500;
const COLUMNS = 'id, session_id, user_message, assistant_message, created_at';

interface StoredExchange {
  id: string;
  sessionId: string;
  userMessage: string;
  assistantMessage: string;
  createdAt: number;
  /** Own exchanges only; copies of other devices' turns have none. */
  seq?: number;
}

interface ExchangeRow {
  id: unknown;
  session_id: unknown;
  user_message: unknown;
  assistant_message: unknown;
  created_at: unknown;
  seq?: unknown;
}

function fromRow(row: ExchangeRow): StoredExchange {
  const record: StoredExchange = {
    id: String(row.id),
    sessionId: String(row.session_id ?? ''),
    userMessage: row.user_message as string,
    assistantMessage: row.assistant_message as string,
    createdAt: integerOf(row.created_at),
  };
  if (row.seq !== undefined && row.seq !== null) record.seq = integerOf(row.seq);
  return record;
}

async function decrypted(record: StoredExchange): Promise<Exchange> {
  const [userMessage, assistantMessage] = await Promise.all([
    tryDecryptAtRest(record.userMessage),
    tryDecryptAtRest(record.assistantMessage),
  ]);
  const exchange: Exchange = {
    id: record.id,
    sessionId: record.sessionId,
    userMessage: userMessage ?? '',
    assistantMessage: assistantMessage ?? '',
    createdAt: record.createdAt,
  };
  if (userMessage === null || assistantMessage === null) exchange.decryptFailed = true;
  return exchange;
}

const decryptAll = (records: StoredExchange[]) => Promise.all(records.map(decrypted));

/** The own exchanges among `records`, in their order, with their numbers, texts decrypted. */
function sequenced(records: StoredExchange[]): Promise<SequencedExchange[]> {
  const own = records.filter((r) => !r.id.startsWith(FOREIGN_EXCHANGE_PREFIX) && typeof r.seq === 'number');
  return Promise.all(own.map(async (r) => ({ ...(await decrypted(r)), seq: r.seq as number })));
}

/** The highest number in the "seq" index, or 0. */
async function topSeq(tx: IDBTransaction): Promise<number> {
  const cursor = await idbRequest(tx.objectStore(STORE).index('seq').openKeyCursor(null, 'prev'));
  return typeof cursor?.key === 'number' ? cursor.key : 0;
}

/** The purge's floor as stored in the metadata store, or 0. */
async function seqFloor(tx: IDBTransaction): Promise<number> {
  const record = (await idbRequest(tx.objectStore('metadata').get(EXCHANGE_SEQ_FLOOR_KEY))) as { value?: unknown } | undefined;
  const floor = Number(record?.value);
  return Number.isSafeInteger(floor) && floor > 0 ? floor : 0;
}

/**
 * The first millisecond from `at` on that none of this device's own exchanges holds (the
 * backend tells them apart by their times); copies of other devices' turns do not count.
 */
function freeTime(tx: IDBTransaction, at: number): Promise<number> {
  return new Promise((resolve, reject) => {
    let free = at;
    const request = tx.objectStore(STORE).index('createdAt').openKeyCursor(IDBKeyRange.lowerBound(at));
    request.onsuccess = () => {
      const cursor = request.result;
      if (!cursor || (cursor.key as number) > free) return resolve(free);
      if (!String(cursor.primaryKey).startsWith(FOREIGN_EXCHANGE_PREFIX)) free = (cursor.key as number) + 1;
      cursor.continue();
    };
    request.onerror = () => reject(request.error ?? new Error('IndexedDB cursor failed'));
  });
}

/** The shell's handle; `undefined` means "take the browser path", `null` "no database". */
async function shellHandle(): Promise<StorageHandle | null | undefined> {
  return isShell() ? openStorageDb() : undefined;
}

/** Reads records from the "createdAt" index, newest first, at most `n`. */
function newestFirst(tx: IDBTransaction, n: number): Promise<StoredExchange[]> {
  return new Promise((resolve, reject) => {
    const found: StoredExchange[] = [];
    if (n === 0) return resolve(found);
    const request = tx.objectStore(STORE).index('createdAt').openCursor(null, 'prev');
    request.onsuccess = () => {
      const cursor = request.result;
      if (!cursor) return resolve(found);
      found.push(cursor.value as StoredExchange);
      if (found.length >= n) resolve(found);
      else cursor.continue();
    };
    request.onerror = () => reject(request.error ?? new Error('IndexedDB cursor failed'));
  });
}

/**
 * Stores one exchange (texts encrypted) and gives its id. Its time is now, or the next
 * millisecond that none of this device's exchanges holds when now is taken.
 */
export async function saveExchange(sessionId: string, userMessage: string, assistantMessage: string): Promise<string> {
  requireText('the session id', sessionId);
  requireText('the user message', userMessage);
  requireText('the assistant message', assistantMessage);
  const [userStored, assistantStored] = await Promise.all([encryptAtRest(userMessage), encryptAtRest(assistantMessage)]);
  const id = `${sessionId}-${Date.now()}-${randomBase36Run()}`;
  const record: StoredExchange = {
    id,
    sessionId,
    userMessage: userStored,
    assistantMessage: assistantStored,
    createdAt: Date.now(),
  };
  const db = await shellHandle();
  // The time and the number are taken in the same write as the record, so two saves never
  // share either.
  if (db) {
    const [time, timeValues] = freeExchangeTimeSql(record.createdAt);
    const [seq, seqValues] = nextExchangeSeqSql();
    await db.execute(`INSERT INTO conversations (${COLUMNS}, seq) VALUES (?, ?, ?, ?, ${time}, ${seq})`, [
      record.id,
      record.sessionId,
      record.userMessage,
      record.assistantMessage,
      ...timeValues,
      ...seqValues,
    ]);
  } else if (db === undefined) {
    await idbTransaction([STORE, 'metadata'], 'readwrite', async (tx) => {
      const [top, floor, createdAt] = await Promise.all([topSeq(tx), seqFloor(tx), freeTime(tx, record.createdAt)]);
      return idbRequest(tx.objectStore(STORE).put({ ...record, createdAt, seq: Math.max(top, floor) + 1 }));
    });
  }
  // Without a shell database nothing was stored; the id is given all the same.
  return id;
}

/** All exchanges, or those of one session, oldest first. */
export async function listExchanges(sessionId?: string): Promise<Exchange[]> {
  if (sessionId !== undefined) requireText('the session id', sessionId);
  const db = await shellHandle();
  if (db === null) return [];
  if (db) {
    const rows =
      sessionId === undefined
        ? await db.select<ExchangeRow>(`SELECT ${COLUMNS} FROM conversations ORDER BY created_at ASC, id ASC`)
        : await db.select<ExchangeRow>(
            `SELECT ${COLUMNS} FROM conversations WHERE session_id = ? ORDER BY created_at ASC, id ASC`,
            [sessionId],
          );
    return decryptAll(rows.map(fromRow));
  }
  const records = await idbTransaction(STORE, 'readonly', (tx) => {
    const store = tx.objectStore(STORE);
    const request = sessionId === undefined ? store.getAll() : store.index('sessionId').getAll(sessionId);
    return idbRequest(request as IDBRequest<StoredExchange[]>);
  });
  // getAll gives key order, not time order; ties stay in id order.
  records.sort((a, b) => a.createdAt - b.createdAt || compareIds(a.id, b.id));
  return decryptAll(records);
}

/**
 * This device's own exchanges numbered after `after` in the order they were stored here, oldest
 * first, texts decrypted (copies of other devices' turns are never among them). Only the range
 * of the "seq" index past `after` is read.
 */
export async function exchangesAfterSeq(after: number): Promise<SequencedExchange[]> {
  if (!Number.isFinite(after)) throw new RangeError('the number to read after must be a finite number');
  const db = await shellHandle();
  if (db === null) return [];
  const records: StoredExchange[] = db
    ? (
        await db.select<ExchangeRow>(
          `SELECT ${COLUMNS}, seq FROM conversations WHERE seq > ? AND substr(id, 1, ?) <> ? ORDER BY seq ASC`,
          [after, FOREIGN_EXCHANGE_PREFIX.length, FOREIGN_EXCHANGE_PREFIX],
        )
      ).map(fromRow)
    : await idbTransaction(STORE, 'readonly', (tx) =>
        idbRequest(tx.objectStore(STORE).index('seq').getAll(IDBKeyRange.lowerBound(after, true)) as IDBRequest<StoredExchange[]>),
      );
  return sequenced(records);
}

/**
 * This device's own exchanges that hold the numbers `seqs` (those still stored), in their
 * order, texts decrypted.
 */
export async function exchangesWithSeqs(seqs: readonly number[]): Promise<SequencedExchange[]> {
  if (!seqs.every(Number.isSafeInteger)) throw new RangeError('the numbers must be whole numbers');
  if (seqs.length === 0) return [];
  const db = await shellHandle();
  if (db === null) return [];
  let records: StoredExchange[] = [];
  if (db) {
    for (let start = 0; start < seqs.length; start += SEQ_LOOKUP_CHUNK) {
      const chunk = seqs.slice(start, start + SEQ_LOOKUP_CHUNK);
      const rows = await db.select<ExchangeRow>(
        `SELECT ${COLUMNS}, seq FROM conversations WHERE seq IN (${chunk.map(() => '?').join(', ')})`,
        chunk,
      );
      records.push(...rows.map(fromRow));
    }
  } else {
    records = await idbTransaction(STORE, 'readonly', async (tx) => {
      const index = tx.objectStore(STORE).index('seq');
      const found = await Promise.all(seqs.map((seq) => idbRequest(index.getAll(seq) as IDBRequest<StoredExchange[]>)));
      return found.flat();
    });
  }
  return sequenced(records.sort((a, b) => (a.seq ?? 0) - (b.seq ?? 0)));
}

/** The n newest exchanges, oldest of them first. */
export async function recentExchanges(n = 6): Promise<Exchange[]> {
  return (await newest(n)).reverse();
}

/** The n newest exchanges, newest first. */
export async function latestExchanges(n = 200): Promise<Exchange[]> {
  return newest(n);
}

async function newest(n: number): Promise<Exchange[]> {
  requireCount('the number of exchanges', n);
  const db = await shellHandle();
  if (db === null) return [];
  if (db) {
    const rows = await db.select<ExchangeRow>(
      `SELECT ${COLUMNS} FROM conversations ORDER BY created_at DESC, id DESC LIMIT ?`,
      [n],
    );
    return decryptAll(rows.map(fromRow));
  }
  return decryptAll(await idbTransaction(STORE, 'readonly', (tx) => newestFirst(tx, n)));
}

/** How many exchanges are stored (0 without a shell database). */
export async function countExchanges(): Promise<number> {
  const db = await shellHandle();
  if (db === null) return 0;
  if (db) {
    const rows = await db.select<{ count: unknown }>('SELECT COUNT(*) AS count FROM conversations');
    return integerOf(rows[0]?.count);
  }
  return idbTransaction(STORE, 'readonly', (tx) => idbRequest(tx.objectStore(STORE).count()));
}

/** Deletes every exchange created more than 7 days ago (strictly before now minus 7 days). */
export async function purgeOldExchanges(): Promise<void> {
  const cutoff = Date.now() - CONVERSATION_RETENTION_MS;
  const db = await shellHandle();
  if (db === null) return;
  // The highest number is kept before anything goes, so numbers given later stay above it.
  if (db) {
    await db.execute(
      `INSERT INTO metadata (key, value) SELECT ?, CAST(top AS TEXT) FROM (SELECT MAX(seq) AS top FROM conversations) WHERE top IS NOT NULL
       ON CONFLICT(key) DO UPDATE SET value = CAST(MAX(COALESCE(CAST(metadata.value AS INTEGER), 0), CAST(excluded.value AS INTEGER)) AS TEXT)`,
      [EXCHANGE_SEQ_FLOOR_KEY],
    );
    await db.execute('DELETE FROM conversations WHERE created_at < ?', [cutoff]);
    return;
  }
  await idbTransaction(
    [STORE, 'metadata'],
    'readwrite',
    async (tx) => {
      const [top, floor] = await Promise.all([topSeq(tx), seqFloor(tx)]);
      if (top > floor) await idbRequest(tx.objectStore('metadata').put({ key: EXCHANGE_SEQ_FLOOR_KEY, value: String(top) }));
      return new Promise<void>((resolve, reject) => {
        const request = tx.objectStore(STORE).index('createdAt').openCursor(IDBKeyRange.upperBound(cutoff, true));
        request.onsuccess = () => {
          const cursor = request.result;
          if (!cursor) return resolve();
          cursor.delete();
          cursor.continue();
        };
        request.onerror = () => reject(request.error ?? new Error('IndexedDB cursor failed'));
      });
    },
  );
}

/** Orders ids as both back ends do (by UTF-16 code units; SQLite's byte order agrees for BMP text). */
export function compareIds(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}
