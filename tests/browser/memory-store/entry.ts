// The page side of the store's browser tests: the real store, crypto and device modules, the
// contract cases, and raw access to the back end the page runs on, exposed as window.__memory.

import { isShell } from '../../../web/shell/bridge';
import * as crypto from '../../../web/memory/crypto';
import * as device from '../../../web/memory/device';
import * as store from '../../../web/memory/store';
import { runContractCase, storeContractCases, tokenFor, type ContractEnv, type RawAccess } from '../../../web/memory/store/contract';

const snake = (name: string) => name.replace(/[A-Z]/g, (c) => `_${c.toLowerCase()}`);
const keyColumn = (table: string) => (table === 'metadata' || table === 'relationships' ? 'key' : 'id');

async function sqlHandle(): Promise<store.StorageHandle> {
  const handle = await store.openStorageDb();
  if (!handle) throw new Error('no SQL handle');
  return handle;
}

const sqliteRaw: RawAccess = {
  backend: 'sqlite',
  async schema() {
    const rows = await (await sqlHandle()).select<{ name: string; type: string; tbl_name: string }>(
      "SELECT name, type, tbl_name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name",
    );
    const schema: Record<string, string[]> = {};
    for (const row of rows) if (row.type === 'table') schema[row.name] = [];
    for (const row of rows) if (row.type === 'index') schema[row.tbl_name]?.push(row.name);
    return schema;
  },
  async read(table, key) {
    const rows = await (await sqlHandle()).select(`SELECT * FROM ${table} WHERE ${keyColumn(table)} = ?`, [key]);
    return rows[0] ?? null;
  },
  async write(table, record) {
    const names = Object.keys(record);
    await (await sqlHandle()).execute(
      `INSERT OR REPLACE INTO ${table} (${names.map(snake).join(', ')}) VALUES (${names.map(() => '?').join(', ')})`,
      names.map((n) => record[n] as store.SqlValue),
    );
  },
};

const indexedDbRaw: RawAccess = {
  backend: 'indexeddb',
  async schema() {
    const db = await store.openWebDb();
    const names = [...db.objectStoreNames].sort();
    const tx = db.transaction(names, 'readonly');
    return Object.fromEntries(names.map((name) => [name, [...tx.objectStore(name).indexNames].sort()]));
  },
  async read(table, key) {
    const record = await store.idbTransaction(table, 'readonly', (tx) => store.idbRequest(tx.objectStore(table).get(key)));
    return (record as Record<string, unknown> | undefined) ?? null;
  },
  async write(table, record) {
    await store.idbTransaction(table, 'readwrite', (tx) => store.idbRequest(tx.objectStore(table).put(record)));
  },
};

function env(): ContractEnv {
  return { store, crypto, raw: isShell() ? sqliteRaw : indexedDbRaw };
}

/**
 * The benchmark: `count` exchanges written one after another (as turns save them, each
 * awaited), then all read back oldest first, on the page's back end, `rounds` times. The
 * texts are encrypted before the clock starts (the direct SQLite baseline stores the same
 * ready texts), so the figures are the store's path alone; every round starts from an empty
 * table, and the read-back is checked to decrypt after its clock stops.
 */
async function bench(count: number, rounds = 1): Promise<{ writeMs: number[]; readMs: number[]; rows: number }> {
  await crypto.deriveAtRestKey(tokenFor('bench-user'));
  const shell = isShell();
  const handle = shell ? await sqlHandle() : null;
  const reply = 'a'.repeat(240);
  const exchanges = [];
  for (let i = 0; i < count; i++) {
    const createdAt = 1_700_000_000_000 + i;
    exchanges.push({
      id: `session-1-${createdAt}-x${i}`,
      sessionId: 'session-1',
      userMessage: await crypto.encryptAtRest(`What did I tell you about the trip to Lisbon, turn ${i}?`),
      assistantMessage: await crypto.encryptAtRest(reply),
      createdAt,
    });
  }
  type Row = { user_message?: string; assistant_message?: string; userMessage?: string; assistantMessage?: string };
  const writeMs: number[] = [];
  const readMs: number[] = [];
  let rows: Row[] = [];
  for (let round = 0; round < rounds; round++) {
    if (handle) await handle.execute('DELETE FROM conversations');
    else await store.idbTransaction('conversations', 'readwrite', (tx) => store.idbRequest(tx.objectStore('conversations').clear()));
    const start = performance.now();
    for (const e of exchanges) {
      if (handle) {
        await handle.execute(
          'INSERT INTO conversations (id, session_id, user_message, assistant_message, created_at) VALUES (?, ?, ?, ?, ?)',
          [e.id, e.sessionId, e.userMessage, e.assistantMessage, e.createdAt],
        );
      } else {
        await store.idbTransaction('conversations', 'readwrite', (tx) => store.idbRequest(tx.objectStore('conversations').add(e)));
      }
    }
    writeMs.push(performance.now() - start);
    const readStart = performance.now();
    rows = handle
      ? await handle.select<Row>(
          'SELECT id, session_id, user_message, assistant_message, created_at FROM conversations ORDER BY created_at ASC',
        )
      : await store.idbTransaction('conversations', 'readonly', (tx) =>
          store.idbRequest(tx.objectStore('conversations').index('createdAt').getAll() as IDBRequest<Row[]>),
        );
    readMs.push(performance.now() - readStart);
  }
  const texts = await Promise.all(
    rows.flatMap((r) => [crypto.decryptAtRest(r.user_message ?? r.userMessage), crypto.decryptAtRest(r.assistant_message ?? r.assistantMessage)]),
  );
  if (rows.length !== count || texts.some((t) => t === '')) throw new Error('the read-back is incomplete or did not decrypt');
  return { writeMs, readMs, rows: rows.length };
}

const memory = {
  bench,
  store,
  crypto,
  device,
  cases: storeContractCases.map((c) => c.name),
  run: (name: string) => runContractCase(name, env()),
  raw: () => env().raw,
};

declare global {
  interface Window {
    __memory?: typeof memory;
  }
}

window.__memory = memory;
