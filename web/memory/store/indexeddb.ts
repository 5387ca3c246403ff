// The browser back end: the IndexedDB database "vora_web", one connection per page.

import { EXCHANGE_SEQ_FLOOR_KEY, FOREIGN_EXCHANGE_PREFIX } from './sqlite';

export const IDB_NAME = 'vora_web';
export const IDB_VERSION = 7;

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

interface StoredExchange {
  id: string;
  createdAt?: unknown;
  seq?: unknown;
}

/**
 * Settles the own exchanges of a database from before version 7, inside the upgrade's
 * transaction: those from before version 6 get numbers of this device's storing order, in the
 * order of their times (ties by id), above any number and floor already stored; then each one
 * that shares its millisecond with an own exchange stored before it (as saves could before
 * version 7) moves on to the next free millisecond and takes a new number, so the upload sends
 * it, once more if it went up already (the backend had kept only the first of the two).
 */
function settleExchanges(tx: IDBTransaction): void {
  const conversations = tx.objectStore('conversations');
  const floorRequest = tx.db.objectStoreNames.contains('metadata') ? tx.objectStore('metadata').get(EXCHANGE_SEQ_FLOOR_KEY) : null;
  const all = conversations.getAll();
  all.onsuccess = () => {
    const own = (all.result as StoredExchange[]).filter((r) => !r.id.startsWith(FOREIGN_EXCHANGE_PREFIX));
    const floor = Number((floorRequest?.result as { value?: unknown } | undefined)?.value);
    let next = Math.max(Number.isSafeInteger(floor) ? floor : 0, ...own.map((r) => (typeof r.seq === 'number' ? r.seq : 0)));
    const time = (r: StoredExchange) => (typeof r.createdAt === 'number' ? r.createdAt : 0);
    const byId = (a: StoredExchange, b: StoredExchange) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
    const changed = new Set<StoredExchange>();
    own
      .filter((r) => typeof r.seq !== 'number')
      .sort((a, b) => time(a) - time(b) || byId(a, b))
      .forEach((r) => {
        r.seq = ++next;
        changed.add(r);
      });
    const taken = new Set(own.map(time));
    const kept = new Set<number>();
    for (const r of [...own].sort((a, b) => (a.seq as number) - (b.seq as number) || byId(a, b))) {
      if (typeof r.createdAt !== 'number') continue;
      if (!kept.has(r.createdAt)) {
        kept.add(r.createdAt);
        continue;
      }
      let free = r.createdAt + 1;
      while (taken.has(free)) free += 1;
      taken.add(free);
      kept.add(free);
      r.createdAt = free;
      r.seq = ++next;
      changed.add(r);
    }
    changed.forEach((r) => conversations.put(r));
  };
}

/**
 * Creates every store that does not exist yet; existing stores keep their indexes, except that
 * the conversations store gains the "seq" index of this device's storing order, and its
 * exchanges are settled (numbers, a millisecond each).
 */
function upgrade(db: IDBDatabase, tx: IDBTransaction | null, oldVersion: number): void {
  for (const spec of IDB_STORES) {
    if (db.objectStoreNames.contains(spec.name)) continue;
    const store = db.createObjectStore(spec.name, { keyPath: spec.keyPath });
    for (const index of spec.indexes) store.createIndex(index, index, { unique: false });
  }
  if (!tx || oldVersion === 0) return;
  const conversations = tx.objectStore('conversations');
  if (!conversations.indexNames.contains('seq')) conversations.createIndex('seq', 'seq', { unique: false });
  settleExchanges(tx);
}

/**
 * The page's connection to "vora_web" at version 7. A failed open rejects with the browser's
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
    request.onupgradeneeded = (event) => upgrade(request.result, request.transaction, event.oldVersion);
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
