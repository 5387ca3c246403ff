// The browser back end: the IndexedDB database "vora_web", one connection per page.

import { EXCHANGE_SEQ_FLOOR_KEY, FOREIGN_EXCHANGE_PREFIX } from './sqlite';

export const IDB_NAME = 'vora_web';
export const IDB_VERSION = 6;

interface StoreSpec {
  name: string;
  keyPath: string;
  indexes: readonly string[];
}

/** The six stores and their indexes (each index is named after its key path, non-unique). */
export const IDB_STORES: readonly StoreSpec[] = [
  { name: 'conversations', keyPath: 'id', indexes: ['sessionId', 'createdAt', 'seq'] },
  { name: 'embeddings', keyPath: 'id', indexes: ['createdAt'] },
  { name: 'entities', keyPath: 'id', indexes: [] },
  { name: 'relationships', keyPath: 'key', indexes: [] },
  { name: 'metadata', keyPath: 'key', indexes: [] },
  { name: 'documents', keyPath: 'id', indexes: ['createdAt'] },
];

let webDbOpening: Promise<IDBDatabase> | null = null;

interface UnnumberedExchange {
  id: string;
  createdAt?: unknown;
  seq?: unknown;
}

/**
 * Numbers the own exchanges of a database from before version 6 in the order of their times
 * (ties by id), above any number and floor already stored, inside the upgrade's transaction.
 */
function numberExchanges(tx: IDBTransaction): void {
  const conversations = tx.objectStore('conversations');
  const floorRequest = tx.db.objectStoreNames.contains('metadata') ? tx.objectStore('metadata').get(EXCHANGE_SEQ_FLOOR_KEY) : null;
  const all = conversations.getAll();
  all.onsuccess = () => {
    const records = all.result as UnnumberedExchange[];
    const floor = Number((floorRequest?.result as { value?: unknown } | undefined)?.value);
    let next = Math.max(
      Number.isSafeInteger(floor) ? floor : 0,
      ...records.map((r) => (typeof r.seq === 'number' ? r.seq : 0)),
    );
    const time = (r: UnnumberedExchange) => (typeof r.createdAt === 'number' ? r.createdAt : 0);
    records
      .filter((r) => typeof r.seq !== 'number' && !r.id.startsWith(FOREIGN_EXCHANGE_PREFIX))
      .sort((a, b) => time(a) - time(b) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0))
      .forEach((r) => conversations.put({ ...r, seq: ++next }));
  };
}

/**
 * Creates every store that does not exist yet; existing stores keep their indexes, except that
 * the conversations store gains the "seq" index of this device's storing order, and its
 * exchanges their numbers.
 */
function upgrade(db: IDBDatabase, tx: IDBTransaction | null): void {
  for (const spec of IDB_STORES) {
    if (db.objectStoreNames.contains(spec.name)) continue;
    const store = db.createObjectStore(spec.name, { keyPath: spec.keyPath });
    for (const index of spec.indexes) store.createIndex(index, index, { unique: false });
  }
  if (!tx) return;
  const conversations = tx.objectStore('conversations');
  if (conversations.indexNames.contains('seq')) return;
  conversations.createIndex('seq', 'seq', { unique: false });
  numberExchanges(tx);
}

/**
 * The page's connection to "vora_web" at version 6. A failed open rejects with the browser's
 * error and is tried again on the next call. The connection is forgotten when the browser
 * closes it or another tab needs a newer version, so the next call reopens instead of failing.
 */
export function openWebDb(): Promise<IDBDatabase> {
  if (webDbOpening) return webDbOpening;
  const opening = new Promise<IDBDatabase>((resolve, reject) => {
    if (typeof indexedDB === 'undefined') {
      reject(new Error('IndexedDB is not available'));
      return;
    }
    const request = indexedDB.open(IDB_NAME, IDB_VERSION);
    request.onupgradeneeded = () => upgrade(request.result, request.transaction);
    request.onsuccess = () => {
      const db = request.result;
      const forget = () => {
        if (webDbOpening === opening) webDbOpening = null;
      };
      db.onversionchange = () => {
        db.close();
        forget();
      };
      db.onclose = forget;
      resolve(db);
    };
    request.onerror = () => reject(request.error ?? new Error(`cannot open IndexedDB ${IDB_NAME}`));
  });
  webDbOpening = opening;
  opening.catch(() => {
    if (webDbOpening === opening) webDbOpening = null;
  });
  return opening;
}

/** The result of one request. */
export function idbRequest<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error('IndexedDB request failed'));
  });
}

/**
 * Runs `body` in one transaction over `stores` and resolves with its result once the
 * transaction has completed (so a write is durable when the promise resolves). Rejects with
 * the browser's error when a request or the transaction fails. `body` may chain requests of
 * this transaction but must not await anything else, or the transaction ends early.
 */
export async function idbTransaction<T>(
  stores: string | string[],
  mode: IDBTransactionMode,
  body: (tx: IDBTransaction) => T | Promise<T>,
): Promise<T> {
  const db = await openWebDb();
  return new Promise<T>((resolve, reject) => {
    let tx: IDBTransaction;
    try {
      tx = db.transaction(stores, mode);
    } catch (error) {
      reject(error instanceof Error ? error : new Error(String(error)));
      return;
    }
    let result: Promise<T>;
    try {
      result = Promise.resolve(body(tx));
    } catch (error) {
      result = Promise.reject(error instanceof Error ? error : new Error(String(error)));
    }
    result.catch((error: unknown) => {
      try {
        tx.abort();
      } catch {
        // already finished
      }
      reject(error instanceof Error ? error : new Error(String(error)));
    });
    tx.oncomplete = () => {
      result.then(resolve, reject);
    };
    tx.onerror = () => reject(tx.error ?? new Error('IndexedDB transaction failed'));
    tx.onabort = () => reject(tx.error ?? new Error('IndexedDB transaction aborted'));
  });
}
