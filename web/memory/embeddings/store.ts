// Stored embeddings: one vector per exchange (or per record pulled from another device), the
// newest 500 kept. The text is stored encrypted; the vector as a JSON array in SQLite and as an
// array in IndexedDB.

import { isShell } from '../../shell/bridge';
import { encryptAtRest, tryDecryptAtRest } from '../crypto';
import { integerOf, requireCount, requireText } from '../exchanges/ids';
import { idbRequest, idbTransaction, openStorageDb, type StorageHandle } from '../store';

export interface EmbeddingRecord {
  id: string;
  text: string;
  vector: number[];
  createdAt: number;
  /** Set when the text could not be decrypted (it reads as ""); never write it back or upload it. */
  decryptFailed?: true;
}

/** At most this many embeddings are kept; the oldest go first. */
export const MAX_EMBEDDINGS = 500;

const STORE = 'embeddings';
const COLUMNS = 'id, text, vector, created_at';

interface StoredEmbedding {
  id: string;
  text: string;
  vector: number[];
  createdAt: number;
}

interface EmbeddingRow {
  id: unknown;
  text: unknown;
  vector: unknown;
  created_at: unknown;
}

function requireVector(vector: unknown): asserts vector is number[] {
  if (!Array.isArray(vector) || !vector.every((x) => typeof x === 'number' && Number.isFinite(x))) {
    throw new TypeError('an embedding vector must be a list of finite numbers');
  }
}

// One damaged row must not make the whole list fail: a vector that does not parse reads as [].
function parseVector(value: unknown): number[] {
  if (Array.isArray(value)) return value.every((x) => typeof x === 'number') ? (value as number[]) : [];
  if (typeof value !== 'string') return [];
  try {
    const parsed: unknown = JSON.parse(value);
    return Array.isArray(parsed) && parsed.every((x) => typeof x === 'number') ? (parsed as number[]) : [];
  } catch {
    return [];
  }
}

function fromRow(row: EmbeddingRow): StoredEmbedding {
  return { id: String(row.id), text: row.text as string, vector: parseVector(row.vector), createdAt: integerOf(row.created_at) };
}

async function decrypted(record: StoredEmbedding): Promise<EmbeddingRecord> {
  const text = await tryDecryptAtRest(record.text);
  const result: EmbeddingRecord = {
    id: record.id,
    text: text ?? '',
    vector: parseVector(record.vector),
    createdAt: record.createdAt,
  };
  if (text === null) result.decryptFailed = true;
  return result;
}

const decryptAll = (records: StoredEmbedding[]) => Promise.all(records.map(decrypted));

async function shellHandle(): Promise<StorageHandle | null | undefined> {
  return isShell() ? openStorageDb() : undefined;
}

/**
 * Stores (or replaces) the embedding under `id`, stamped now (or with the time it was made on
 * another device) so a new one becomes the newest, then
 * drops the oldest beyond 500. In SQLite the trim is one statement that keeps the newest 500;
 * in IndexedDB the save and the trim share one transaction, so overlapping saves never trim
 * more than needed.
 */
export async function saveEmbedding(id: string, text: string, vector: number[], createdAt = Date.now()): Promise<void> {
  requireText('the embedding id', id, false);
  requireText('the embedded text', text);
  requireVector(vector);
  if (!Number.isSafeInteger(createdAt)) throw new TypeError('the embedding time must be whole milliseconds');
  const record: StoredEmbedding = { id, text: await encryptAtRest(text), vector: [...vector], createdAt };
  const db = await shellHandle();
  if (db === null) return;
  if (db) {
    await db.execute(
      `INSERT INTO embeddings (${COLUMNS}) VALUES (?, ?, ?, ?) ON CONFLICT(id) DO UPDATE SET text = excluded.text, vector = excluded.vector, created_at = excluded.created_at`,
      [record.id, record.text, JSON.stringify(record.vector), record.createdAt],
    );
    await db.execute(
      'DELETE FROM embeddings WHERE id IN (SELECT id FROM embeddings ORDER BY created_at DESC, id DESC LIMIT -1 OFFSET ?)',
      [MAX_EMBEDDINGS],
    );
    return;
  }
  await idbTransaction(STORE, 'readwrite', async (tx) => {
    const store = tx.objectStore(STORE);
    await idbRequest(store.put(record));
    let excess = (await idbRequest(store.count())) - MAX_EMBEDDINGS;
    if (excess <= 0) return;
    // Oldest first; equal times in id order, as the SQL statement orders them.
    await new Promise<void>((resolve, reject) => {
      const request = store.index('createdAt').openCursor();
      request.onsuccess = () => {
        const cursor = request.result;
        if (!cursor || excess <= 0) return resolve();
        cursor.delete();
        excess--;
        cursor.continue();
      };
      request.onerror = () => reject(request.error ?? new Error('IndexedDB cursor failed'));
    });
  });
}

/** Every stored embedding, in storage order (callers sort). */
export async function listEmbeddings(): Promise<EmbeddingRecord[]> {
  const db = await shellHandle();
  if (db === null) return [];
  if (db) return decryptAll((await db.select<EmbeddingRow>(`SELECT ${COLUMNS} FROM embeddings`)).map(fromRow));
  return decryptAll(
    await idbTransaction(STORE, 'readonly', (tx) =>
      idbRequest(tx.objectStore(STORE).getAll() as IDBRequest<StoredEmbedding[]>),
    ),
  );
}

/** The n newest embeddings, newest first. */
export async function latestEmbeddings(n = 50): Promise<EmbeddingRecord[]> {
  return decryptAll(await latestStored(n));
}

/** One stored embedding as kept: `sealedText` is still encrypted. */
export interface SealedEmbedding {
  id: string;
  sealedText: unknown;
  vector: number[];
  createdAt: number;
}

/**
 * The n newest embeddings, newest first, with their texts left encrypted: recall ranks on the
 * vectors and decrypts only the texts it gives back.
 */
export async function latestSealedEmbeddings(n: number): Promise<SealedEmbedding[]> {
  return (await latestStored(n)).map((record) => ({
    id: record.id,
    sealedText: record.text,
    vector: parseVector(record.vector),
    createdAt: record.createdAt,
  }));
}

async function latestStored(n: number): Promise<StoredEmbedding[]> {
  requireCount('the number of embeddings', n);
  const db = await shellHandle();
  if (db === null) return [];
  if (db) {
    const rows = await db.select<EmbeddingRow>(
      `SELECT ${COLUMNS} FROM embeddings ORDER BY created_at DESC, id DESC LIMIT ?`,
      [n],
    );
    return rows.map(fromRow);
  }
  return idbTransaction(
    STORE,
    'readonly',
    (tx) =>
      new Promise<StoredEmbedding[]>((resolve, reject) => {
        const found: StoredEmbedding[] = [];
        if (n === 0) return resolve(found);
        const request = tx.objectStore(STORE).index('createdAt').openCursor(null, 'prev');
        request.onsuccess = () => {
          const cursor = request.result;
          if (!cursor) return resolve(found);
          found.push(cursor.value as StoredEmbedding);
          if (found.length >= n) resolve(found);
          else cursor.continue();
        };
        request.onerror = () => reject(request.error ?? new Error('IndexedDB cursor failed'));
      }),
  );
}
