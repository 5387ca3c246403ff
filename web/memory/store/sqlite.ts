// The shell back end: the application's SQLite database through the host's SQL service
// ("plugin:sql|load", "|select", "|execute"). One handle per page, opened on first use.

import { invoke, isShell } from '../../shell/bridge';

/** The database the host's SQL service resolves to its file. */
export const SQL_DB_NAME = 'sqlite:vora.db';

/** A value bound to a statement parameter (lists and objects are stored as JSON text). */
export type SqlValue = string | number | boolean | null;

export interface ExecuteResult {
  rowsAffected: number;
  lastInsertId: number;
}

/** A handle over the host's SQL service; every value is bound, never spliced into the text. */
export interface StorageHandle {
  /** The result rows, each an object keyed by column name. */
  select<R = Record<string, unknown>>(query: string, values?: readonly SqlValue[]): Promise<R[]>;
  /** Runs a statement that returns no rows. */
  execute(query: string, values?: readonly SqlValue[]): Promise<ExecuteResult>;
}

/** A statement or load the SQL service refused; the message is the service's (SQLite's) text. */
export class StorageError extends Error {
  constructor(
    message: string,
    readonly command: string,
  ) {
    super(message);
    this.name = 'StorageError';
  }
}

/**
 * The storage opener's schema, in its order. Every statement is create-if-not-exists, so a
 * database made by an earlier schema keeps its tables as they are. Keys are NOT NULL: SQLite
 * lets a TEXT primary key hold NULL otherwise.
 */
export const STORAGE_DB_SCHEMA: readonly string[] = [
  'CREATE TABLE IF NOT EXISTS conversations (id TEXT PRIMARY KEY NOT NULL, session_id TEXT NOT NULL, user_message TEXT NOT NULL, assistant_message TEXT NOT NULL, created_at INTEGER NOT NULL, seq INTEGER)',
  'CREATE INDEX IF NOT EXISTS idx_conv_session ON conversations(session_id)',
  'CREATE INDEX IF NOT EXISTS idx_conv_created ON conversations(created_at)',
  'CREATE TABLE IF NOT EXISTS embeddings (id TEXT PRIMARY KEY NOT NULL, text TEXT NOT NULL, vector TEXT NOT NULL, created_at INTEGER NOT NULL)',
  'CREATE INDEX IF NOT EXISTS idx_emb_created ON embeddings(created_at)',
  'CREATE TABLE IF NOT EXISTS entities (id TEXT PRIMARY KEY NOT NULL, type TEXT NOT NULL, name TEXT NOT NULL, confidence REAL NOT NULL, created_at INTEGER NOT NULL)',
  'CREATE TABLE IF NOT EXISTS relationships (key TEXT PRIMARY KEY NOT NULL, from_id TEXT NOT NULL, to_id TEXT NOT NULL, type TEXT NOT NULL, weight REAL NOT NULL, updated_at INTEGER NOT NULL)',
  'CREATE TABLE IF NOT EXISTS metadata (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)',
];

/**
 * The key of the highest sequence number the purge has deleted: a new exchange's number is
 * above it and above every stored one, so numbers never go back when the newest exchanges go.
 */
export const EXCHANGE_SEQ_FLOOR_KEY = 'exchange_seq_floor';

/** Exchange ids that begin with this are copies of other devices' turns and get no number. */
export const FOREIGN_EXCHANGE_PREFIX = 'sync-';

/** "The row `alias` is one of this device's own exchanges", with its values. */
function ownExchangeSql(alias: string): [string, SqlValue[]] {
  return [`substr(${alias}.id, 1, ?) <> ?`, [FOREIGN_EXCHANGE_PREFIX.length, FOREIGN_EXCHANGE_PREFIX]];
}

/**
 * The next number of this device's storing order, above every stored one and above the purge's
 * floor, as an SQL expression with its values.
 */
export function nextExchangeSeqSql(): [string, SqlValue[]] {
  return [
    '1 + MAX(COALESCE((SELECT MAX(seq) FROM conversations), 0), COALESCE((SELECT CAST(value AS INTEGER) FROM metadata WHERE key = ?), 0))',
    [EXCHANGE_SEQ_FLOOR_KEY],
  ];
}

/**
 * The first millisecond from `at` on that none of this device's own exchanges holds, as an SQL
 * expression with its values. The backend tells a device's exchanges apart by their times, so
 * no two of them may share one: a later exchange in a taken millisecond moves on to the next
 * free one (copies of other devices' turns do not count).
 */
export function freeExchangeTimeSql(at: number): [string, SqlValue[]] {
  const [o, ov] = ownExchangeSql('o');
  const [c, cv] = ownExchangeSql('c');
  const [d, dv] = ownExchangeSql('d');
  return [
    `COALESCE(
       (SELECT ? WHERE NOT EXISTS (SELECT 1 FROM conversations o WHERE o.created_at = ? AND ${o})),
       (SELECT MIN(c.created_at) + 1 FROM conversations c WHERE c.created_at >= ? AND ${c}
          AND NOT EXISTS (SELECT 1 FROM conversations d WHERE d.created_at = c.created_at + 1 AND ${d})))`,
    [at, at, ...ov, at, ...cv, ...dv],
  ];
}

/**
 * Brings a database of an earlier schema up to this one, after the schema ran: the column of
 * the order in which this device stored its exchanges (`seq`) and its index, a number for
 * every own exchange that has none yet (those stored before the column), in the order of their
 * times, above every number given so far, and a millisecond of its own for every own exchange
 * that shared one with an exchange stored before it (as saves could before): it moves on to
 * the next free millisecond and takes a new number, so the upload sends it, once more if it
 * went up already (the backend had kept only the first of the two). Each step can run again: a
 * step cut short by a crash is finished at the next open.
 */
export async function migrateStorageDb(handle: StorageHandle): Promise<void> {
  const columns = await handle.select<{ name: unknown }>("SELECT name FROM pragma_table_info('conversations')");
  if (!columns.some((c) => c.name === 'seq')) await handle.execute('ALTER TABLE conversations ADD COLUMN seq INTEGER');
  await handle.execute('CREATE INDEX IF NOT EXISTS idx_conv_seq ON conversations(seq)');
  await handle.execute(
    `UPDATE conversations SET seq = numbered.seq FROM (
       SELECT id, ROW_NUMBER() OVER (ORDER BY created_at, id) + MAX(
         COALESCE((SELECT MAX(seq) FROM conversations), 0),
         COALESCE((SELECT CAST(value AS INTEGER) FROM metadata WHERE key = ?), 0)) AS seq
       FROM conversations WHERE seq IS NULL AND substr(id, 1, ?) <> ?
     ) AS numbered WHERE conversations.id = numbered.id`,
    [EXCHANGE_SEQ_FLOOR_KEY, FOREIGN_EXCHANGE_PREFIX.length, FOREIGN_EXCHANGE_PREFIX],
  );
  const [c, cv] = ownExchangeSql('c');
  const [d, dv] = ownExchangeSql('d');
  const later = await handle.select<{ id: unknown; created_at: unknown }>(
    `SELECT c.id, c.created_at FROM conversations c WHERE ${c} AND EXISTS (
       SELECT 1 FROM conversations d WHERE d.created_at = c.created_at AND ${d}
         AND (d.seq < c.seq OR (d.seq = c.seq AND d.id < c.id)))
     ORDER BY c.seq, c.id`,
    [...cv, ...dv],
  );
  for (const row of later) {
    const [time, timeValues] = freeExchangeTimeSql(Number(row.created_at));
    const [seq, seqValues] = nextExchangeSeqSql();
    await handle.execute(`UPDATE conversations SET created_at = ${time}, seq = ${seq} WHERE id = ?`, [
      ...timeValues,
      ...seqValues,
      String(row.id),
    ]);
  }
}

/** The documents opener's schema: the storage schema, then the meeting and document tables. */
export const DOCUMENTS_DB_SCHEMA: readonly string[] = [
  ...STORAGE_DB_SCHEMA,
  'CREATE TABLE IF NOT EXISTS meetings (id TEXT PRIMARY KEY NOT NULL, title TEXT, started_at INTEGER NOT NULL, ended_at INTEGER, synced INTEGER NOT NULL DEFAULT 0)',
  'CREATE TABLE IF NOT EXISTS meeting_segments (id TEXT PRIMARY KEY NOT NULL, meeting_id TEXT NOT NULL REFERENCES meetings(id), speaker TEXT, text TEXT NOT NULL, timestamp_ms INTEGER NOT NULL)',
  'CREATE INDEX IF NOT EXISTS idx_seg_meeting ON meeting_segments(meeting_id)',
  'CREATE TABLE IF NOT EXISTS documents (id TEXT PRIMARY KEY NOT NULL, title TEXT NOT NULL, doc_type TEXT, content TEXT NOT NULL, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, synced INTEGER NOT NULL DEFAULT 0)',
  'CREATE INDEX IF NOT EXISTS idx_doc_created ON documents(created_at)',
];

function storageError(reason: unknown, command: string): Error {
  if (reason instanceof Error) return reason;
  return new StorageError(typeof reason === 'string' ? reason : String(reason), command);
}

async function call<T>(command: string, args: Record<string, unknown>): Promise<T> {
  try {
    return await invoke<T>(command, args);
  } catch (reason) {
    throw storageError(reason, command);
  }
}

function handleFor(db: string): StorageHandle {
  return {
    select<R>(query: string, values: readonly SqlValue[] = []) {
      return call<R[]>('plugin:sql|select', { db, query, values });
    },
    execute(query: string, values: readonly SqlValue[] = []) {
      return call<ExecuteResult>('plugin:sql|execute', { db, query, values });
    },
  };
}

/** Loads the database and gives a handle over it, without running a schema. Rejects on failure. */
export async function loadSqlDatabase(): Promise<StorageHandle> {
  const db = await call<unknown>('plugin:sql|load', { db: SQL_DB_NAME });
  if (typeof db !== 'string' || db === '') {
    throw new StorageError('the SQL service answered no database identifier', 'plugin:sql|load');
  }
  return handleFor(db);
}

/** Runs schema statements one after another, each awaited. */
export async function runSchema(handle: StorageHandle, statements: readonly string[]): Promise<void> {
  for (const statement of statements) await handle.execute(statement);
}

let storageDbHandle: StorageHandle | null = null;
let storageDbOpening: Promise<StorageHandle | null> | null = null;

/**
 * The storage handle: opened once per page (concurrent first callers share one open), or null
 * outside the shell and after a failed open, which is logged and tried again on the next call.
 */
export async function openStorageDb(): Promise<StorageHandle | null> {
  if (storageDbHandle) return storageDbHandle;
  if (!isShell()) return null;
  if (storageDbOpening) return storageDbOpening;
  const opening = (async () => {
    try {
      const handle = await loadSqlDatabase();
      await runSchema(handle, STORAGE_DB_SCHEMA);
      await migrateStorageDb(handle);
      storageDbHandle = handle;
      return handle;
    } catch (error) {
      console.error('[storage] SQLite init failed:', error);
      storageDbOpening = null;
      return null;
    }
  })();
  storageDbOpening = opening;
  return opening;
}
