// Documents between the device and the backend: documents the device lacks come down, then
// unsynchronised local ones go up (taking the backend's id when it gives another one).

import { apiFetch } from '../../shell/api';
import { isShell } from '../../shell/bridge';
import { encryptAtRest } from '../crypto';
import { documentApiPath, getDocument, openDocumentsDb, unsyncedDocuments } from '../documents';
import { idbRequest, idbTransaction } from '../store';
import { memoryBelongsTo } from './owner';
import { bearerHeader, isRecord, readJson } from './requests';

const STORE = 'documents';

/** A document id from the backend: a non-empty text (or whole number) without control characters, not "." or "..". */
export function readDocumentId(value: unknown): string | null {
  const id = typeof value === 'number' && Number.isSafeInteger(value) ? String(value) : value;
  if (typeof id !== 'string' || id === '' || id.length > 200 || id === '.' || id === '..') return null;
  // eslint-disable-next-line no-control-regex
  if (/[\u0000-\u001f\u007f]/.test(id)) return null;
  return id;
}

interface PulledDocument {
  id: string;
  title: string;
  docType: string | null;
  content: string;
}

/** Stores a downloaded document, already marked synchronised, in one write; an existing one stays. */
async function storePulledDocument(doc: PulledDocument): Promise<void> {
  const content = await encryptAtRest(doc.content);
  const now = Date.now();
  if (isShell()) {
    const db = await openDocumentsDb();
    await db.execute(
      'INSERT OR IGNORE INTO documents (id, title, doc_type, content, created_at, updated_at, synced) VALUES (?, ?, ?, ?, ?, ?, 1)',
      [doc.id, doc.title, doc.docType, content, now, now],
    );
    return;
  }
  await idbTransaction(STORE, 'readwrite', async (tx) => {
    const store = tx.objectStore(STORE);
    if ((await idbRequest(store.get(doc.id))) !== undefined) return;
    await idbRequest(
      store.put({ id: doc.id, title: doc.title, docType: doc.docType, content, createdAt: now, updatedAt: now, synced: 1 }),
    );
  });
}

/**
 * Moves an uploaded document to the backend's id, marked synchronised and created now, in one
 * step; the content moves as stored. Nothing happens when the document changed since it was
 * read for the upload (it goes up again at the next sync).
 */
async function adoptBackendId(localId: string, backendId: string, updatedAt: number): Promise<void> {
  const now = Date.now();
  if (isShell()) {
    const db = await openDocumentsDb();
    await db.execute('UPDATE OR REPLACE documents SET id = ?, synced = 1, created_at = ? WHERE id = ? AND updated_at = ?', [
      backendId,
      now,
      localId,
      updatedAt,
    ]);
    return;
  }
  await idbTransaction(STORE, 'readwrite', async (tx) => {
    const store = tx.objectStore(STORE);
    const stored = (await idbRequest(store.get(localId))) as Record<string, unknown> | undefined;
    if (!stored || stored.updatedAt !== updatedAt) return;
    await idbRequest(store.put({ ...stored, id: backendId, createdAt: now, synced: 1 }));
    await idbRequest(store.delete(localId));
  });
}

/** Marks the document synchronised unless it changed since it was read for the upload. */
async function markUploaded(id: string, updatedAt: number): Promise<void> {
  if (isShell()) {
    const db = await openDocumentsDb();
    await db.execute('UPDATE documents SET synced = 1 WHERE id = ? AND updated_at = ?', [id, updatedAt]);
    return;
  }
  await idbTransaction(STORE, 'readwrite', async (tx) => {
    const store = tx.objectStore(STORE);
    const stored = (await idbRequest(store.get(id))) as Record<string, unknown> | undefined;
    if (stored && stored.updatedAt === updatedAt) await idbRequest(store.put({ ...stored, synced: 1 }));
  });
}

export class ConversationApi {
  private running: Promise<void> = Promise.resolve();

  /**
   * Document download, then document upload (signed in as the local store's owner). Calls that
   * overlap run one after another, so no document goes up twice.
   */
  syncDocuments(accessToken: string): Promise<void> {
    const run = this.running.then(async () => {
      if (!(await memoryBelongsTo(accessToken))) return;
      await this.pullDocuments(accessToken);
      await this.pushDocuments(accessToken);
    });
    this.running = run.catch(() => undefined);
    return run;
  }

  /** Stores every listed document the device does not hold; each failure skips that one only. */
  async pullDocuments(accessToken: string): Promise<void> {
    const headers = bearerHeader(accessToken);
    const response = await apiFetch('/api/documents', { headers });
    if (!response.ok) return;
    const list = await readJson(response);
    if (!Array.isArray(list)) return;
    for (const item of list) {
      try {
        const id = readDocumentId(isRecord(item) ? item.id : undefined);
        if (!id || (await getDocument(id))) continue;
        const one = await apiFetch(documentApiPath(id), { headers });
        if (!one.ok) continue;
        const doc = await readJson(one);
        if (!isRecord(doc) || typeof doc.title !== 'string' || typeof doc.content !== 'string') continue;
        if (doc.id !== undefined && readDocumentId(doc.id) !== id) continue;
        const docType = typeof doc.doc_type === 'string' ? doc.doc_type : null;
        await storePulledDocument({ id, title: doc.title, docType, content: doc.content });
      } catch {
        // that document only
      }
    }
  }

  /**
   * Uploads every unsynchronised local document. A document whose content does not decrypt is
   * left alone: not uploaded, marked or replaced.
   */
  async pushDocuments(accessToken: string): Promise<void> {
    const headers = { ...bearerHeader(accessToken), 'Content-Type': 'application/json' };
    for (const doc of await unsyncedDocuments()) {
      if (doc.decryptFailed) continue;
      try {
        const response = await apiFetch('/api/documents', {
          method: 'POST',
          headers,
          body: JSON.stringify({ title: doc.title, doc_type: doc.docType || 'document', content: doc.content }),
        });
        if (!response.ok) continue;
        const answer = await readJson(response);
        const backendId = readDocumentId(isRecord(answer) ? answer.id : undefined);
        if (backendId && backendId !== doc.id) await adoptBackendId(doc.id, backendId, doc.updatedAt);
        else await markUploaded(doc.id, doc.updatedAt);
      } catch {
        // stays unsynchronised and goes up at the next sync
      }
    }
  }
}

/** The one shared document sync client. */
export const conversationApi = new ConversationApi();
