// The browser back end: the IndexedDB database "vora_web", one connection per page.

export const IDB_NAME = 'vora_web';
export const IDB_VERSION = 5;

interface StoreSpec {
  name: string;
  keyPath: string;
  indexes: readonly string[];
}

/** The six stores and their indexes (each index is named after its key path, non-unique). */
export const IDB_STORES: readonly StoreSpec[] = [
  { name: 'conversations', keyPath: 'id', indexes: ['sessionId', 'createdAt'] },
  { name: 'embeddings', keyPath: 'id', indexes: ['createdAt'] },
  { name: 'entities', keyPath: 'id', indexes: [] },
  { name: 'relationships', keyPath: 'key', indexes: [] },
  { name: 'metadata', keyPath: 'key', indexes: [] },
  { name: 'documents', keyPath: 'id', indexes: ['createdAt'] },
];

let webDbOpening: Promise<IDBDatabase> | null = null;

/** Creates every store that does not exist yet; existing stores are left as they are. */
function upgrade(db: IDBDatabase): void {
  for (const spec of IDB_STORES) {
    if (db.objectStoreNames.contains(spec.name)) continue;
    const store = db.createObjectStore(spec.name, { keyPath: spec.keyPath });
    for (const index of spec.indexes) store.createIndex(index, index, { unique: false });
  }
}

/**
 * The page's connection to "vora_web" at version 5. A failed open rejects with the browser's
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
    request.onupgradeneeded = () => upgrade(request.result);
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
