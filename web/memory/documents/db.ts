// The documents store: the user's documents on the device, content encrypted at rest, with a
// flag for whether the backend holds the current version. Inside the shell it opens the
// database with its own opener and schema list; in a browser it uses the "documents" store.

import { isShell } from '../../shell/bridge';
import { encryptAtRest, tryDecryptAtRest } from '../crypto';
import { integerOf, randomBase36Run, requireText } from '../exchanges/ids';
import { DOCUMENTS_DB_SCHEMA, idbRequest, idbTransaction, loadSqlDatabase, runSchema, type StorageHandle } from '../store';

export interface DocumentRecord {
  id: string;
  title: string;
  docType: string | null;
  content: string;
  createdAt: number;
  updatedAt: number;
  synced: boolean;
  /**
   * Set when the content could not be decrypted (it reads as ""): such a document must not be
   * saved back, uploaded or replaced, or its stored original would be lost.
   */
  decryptFailed?: true;
}

export interface DocumentInput {
  id?: string;
  title: string;
  docType?: string | null;
  content: string;
}

const STORE = 'documents';
const COLUMNS = 'id, title, doc_type, content, created_at, updated_at, synced';

interface StoredDocument {
  id: string;
  title: string;
  docType: string | null;
  content: string;
  createdAt: number;
  updatedAt: number;
  synced: number;
}

interface DocumentRow {
  id: unknown;
  title: unknown;
  doc_type: unknown;
  content: unknown;
  created_at: unknown;
  updated_at: unknown;
  synced: unknown;
}

let documentsDbHandle: StorageHandle | null = null;

/**
 * The shell database with the documents schema run. Cached after the first success; a failure
 * rejects (nothing is cached or logged) and the next call opens again. Calls made before the
 * first open has finished each open and run the schema themselves: every statement only
 * creates what is missing.
 */
export async function openDocumentsDb(): Promise<StorageHandle> {
  if (documentsDbHandle) return documentsDbHandle;
  const handle = await loadSqlDatabase();
  await runSchema(handle, DOCUMENTS_DB_SCHEMA);
  documentsDbHandle = handle;
  return handle;
}

function fromRow(row: DocumentRow): StoredDocument {
  return {
    id: String(row.id),
    title: String(row.title ?? ''),
    docType: typeof row.doc_type === 'string' ? row.doc_type : null,
    content: row.content as string,
    createdAt: integerOf(row.created_at),
    updatedAt: integerOf(row.updated_at),
    synced: integerOf(row.synced),
  };
}

async function decrypted(stored: StoredDocument): Promise<DocumentRecord> {
  const content = await tryDecryptAtRest(stored.content);
  const record: DocumentRecord = {
    id: stored.id,
    title: stored.title,
    docType: typeof stored.docType === 'string' ? stored.docType : null,
    content: content ?? '',
    createdAt: stored.createdAt,
    updatedAt: stored.updatedAt,
    synced: stored.synced === 1,
  };
  if (content === null) record.decryptFailed = true;
  return record;
}

const byCreatedDescending = (a: StoredDocument, b: StoredDocument) => b.createdAt - a.createdAt;

async function allStored(): Promise<StoredDocument[]> {
  const records = await idbTransaction(STORE, 'readonly', (tx) =>
    idbRequest(tx.objectStore(STORE).getAll() as IDBRequest<StoredDocument[]>),
  );
  return records.sort(byCreatedDescending);
}

/**
 * Saves the document under its id (or a new local "doc-" id), keeping the creation time of an
 * existing one; every save leaves the document unsynced. Gives the id.
 */
export async function saveDocument(input: DocumentInput): Promise<string> {
  if (typeof input !== 'object' || input === null) throw new TypeError('a document must be an object');
  if (input.id !== undefined) requireText('the document id', input.id, false);
  requireText('the document title', input.title);
  requireText('the document content', input.content);
  if (input.docType !== undefined && input.docType !== null) requireText('the document type', input.docType);
  const id = input.id ?? `doc-${Date.now()}-${randomBase36Run()}`;
  const docType = input.docType ?? null;

  if (isShell()) {
    const db = await openDocumentsDb();
    const existing = await db.select<{ created_at: unknown }>('SELECT created_at FROM documents WHERE id = ?', [id]);
    const content = await encryptAtRest(input.content);
    const now = Date.now();
    const createdAt = existing[0] ? integerOf(existing[0].created_at) : now;
    await db.execute(`INSERT OR REPLACE INTO documents (${COLUMNS}) VALUES (?, ?, ?, ?, ?, ?, 0)`, [
      id,
      input.title,
      docType,
      content,
      createdAt,
      now,
    ]);
    return id;
  }
  const existing = await idbTransaction(STORE, 'readonly', (tx) =>
    idbRequest(tx.objectStore(STORE).get(id) as IDBRequest<StoredDocument | undefined>),
  );
  const content = await encryptAtRest(input.content);
  const now = Date.now();
  const record: StoredDocument = {
    id,
    title: input.title,
    docType,
    content,
    createdAt: existing?.createdAt ?? now,
    updatedAt: now,
    synced: 0,
  };
  await idbTransaction(STORE, 'readwrite', (tx) => idbRequest(tx.objectStore(STORE).put(record)));
  return id;
}

/** Every document, newest first by creation time. */
export async function listDocuments(): Promise<DocumentRecord[]> {
  if (isShell()) {
    const db = await openDocumentsDb();
    const rows = await db.select<DocumentRow>(`SELECT ${COLUMNS} FROM documents ORDER BY created_at DESC`);
    return Promise.all(rows.map((row) => decrypted(fromRow(row))));
  }
  return Promise.all((await allStored()).map(decrypted));
}

/** The document with that id, or null. */
export async function getDocument(id: string): Promise<DocumentRecord | null> {
  requireText('the document id', id);
  if (isShell()) {
    const db = await openDocumentsDb();
    const rows = await db.select<DocumentRow>(`SELECT ${COLUMNS} FROM documents WHERE id = ?`, [id]);
    return rows[0] ? decrypted(fromRow(rows[0])) : null;
  }
  const stored = await idbTransaction(STORE, 'readonly', (tx) =>
    idbRequest(tx.objectStore(STORE).get(id) as IDBRequest<StoredDocument | undefined>),
  );
  return stored ? decrypted(stored) : null;
}

/** Deletes the document with that id (nothing when there is none). */
export async function deleteDocument(id: string): Promise<void> {
  requireText('the document id', id);
  if (isShell()) {
    const db = await openDocumentsDb();
    await db.execute('DELETE FROM documents WHERE id = ?', [id]);
    return;
  }
  await idbTransaction(STORE, 'readwrite', (tx) => idbRequest(tx.objectStore(STORE).delete(id)));
}

/** The documents the backend does not hold yet: oldest first in the shell, newest first in a browser. */
export async function unsyncedDocuments(): Promise<DocumentRecord[]> {
  if (isShell()) {
    const db = await openDocumentsDb();
    const rows = await db.select<DocumentRow>(`SELECT ${COLUMNS} FROM documents WHERE synced = 0 ORDER BY created_at ASC`);
    return Promise.all(rows.map((row) => decrypted(fromRow(row))));
  }
  return Promise.all((await allStored()).filter((stored) => stored.synced === 0).map(decrypted));
}

/**
 * Marks the document synced without touching anything else (nothing when there is none). The
 * stored record is written back as it is stored, encrypted content and all.
 */
export async function markDocumentSynced(id: string): Promise<void> {
  requireText('the document id', id);
  if (isShell()) {
    const db = await openDocumentsDb();
    await db.execute('UPDATE documents SET synced = 1 WHERE id = ?', [id]);
    return;
  }
  await idbTransaction(STORE, 'readwrite', async (tx) => {
    const store = tx.objectStore(STORE);
    const stored = (await idbRequest(store.get(id))) as StoredDocument | undefined;
    if (stored) await idbRequest(store.put({ ...stored, synced: 1 }));
  });
}

/**
 * The backend path of one document: the id is percent-encoded, so an id holding "/", "?" or
 * "#" names that document and nothing else. "." and ".." are refused: URLs treat them (even
 * percent-encoded) as steps up the path.
 */
export function documentApiPath(id: string): string {
  requireText('the document id', id, false);
  if (id === '.' || id === '..') throw new TypeError(`"${id}" is not a document id`);
  return `/api/documents/${encodeURIComponent(id)}`;
}
