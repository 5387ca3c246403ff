// The metadata key/value store, the data-access switches and the store's owner, on whichever
// back end the page runs on (chosen on every call).

import { emit, isShell } from '../../shell/bridge';
import { idbRequest, idbTransaction } from './indexeddb';
import { ownerTag, STORE_OWNER_META_KEY } from './owner';
import { openStorageDb } from './sqlite';

interface MetaRecord {
  key: string;
  value: string;
}

function requireText(name: string, value: unknown): asserts value is string {
  if (typeof value !== 'string') throw new TypeError(`${name} must be a text`);
}

/** The text stored under `key`, or "" when there is none (or, in the shell, no database). */
export async function getMeta(key: string): Promise<string> {
  requireText('the metadata key', key);
  if (isShell()) {
    const db = await openStorageDb();
    if (!db) return '';
    const rows = await db.select<{ value: unknown }>('SELECT value FROM metadata WHERE key = ?', [key]);
    const value = rows[0]?.value;
    return typeof value === 'string' ? value : '';
  }
  const record = await idbTransaction('metadata', 'readonly', (tx) =>
    idbRequest(tx.objectStore('metadata').get(key) as IDBRequest<MetaRecord | undefined>),
  );
  return typeof record?.value === 'string' ? record.value : '';
}

/** Writes the pair; `required` makes a missing shell database an error instead of a no-op. */
async function writeMeta(key: string, value: string, required: boolean): Promise<void> {
  requireText('the metadata key', key);
  requireText('the metadata value', value);
  if (isShell()) {
    const db = await openStorageDb();
    if (!db) {
      if (required) throw new Error('the setting could not be stored: the local database is not open');
      return;
    }
    await db.execute(
      'INSERT INTO metadata (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value',
      [key, value],
    );
    return;
  }
  await idbTransaction('metadata', 'readwrite', (tx) =>
    idbRequest(tx.objectStore('metadata').put({ key, value } satisfies MetaRecord)),
  );
}

/** Stores `value` under `key`, replacing what was there (in the shell a no-op without a database). */
export function setMeta(key: string, value: string): Promise<void> {
  return writeMeta(key, value, false);
}

/** The five data-access switches. */
export interface DataAccess {
  calendar: boolean;
  reminders: boolean;
  email: boolean;
  clipboard: boolean;
  screen: boolean;
}

export type DataAccessName = keyof DataAccess;

export const DATA_ACCESS_KEYS = [
  'data_access_calendar',
  'data_access_reminders',
  'data_access_email',
  'data_access_clipboard',
  'data_access_screen',
] as const;

const DATA_ACCESS_NAMES: readonly DataAccessName[] = ['calendar', 'reminders', 'email', 'clipboard', 'screen'];

function allSwitches(on: boolean): DataAccess {
  return { calendar: on, reminders: on, email: on, clipboard: on, screen: on };
}

/**
 * The clipboard and the screen can carry passwords and anything else on the desktop: they stay
 * off until the user turns them on (a stored "true"). The other switches are on unless "false".
 */
const OPT_IN_SWITCHES: ReadonlySet<DataAccessName> = new Set(['clipboard', 'screen']);

function switchOn(name: DataAccessName, stored: unknown): boolean {
  return OPT_IN_SWITCHES.has(name) ? stored === 'true' : stored !== 'false';
}

/**
 * The switches: calendar, reminders and e-mail on unless stored as "false"; clipboard and screen
 * on only when stored as "true". A switch that cannot be read (no database, a failing read)
 * counts as off, so nothing the user may have switched off is gathered because the setting was
 * unreadable. Never rejects.
 */
export async function getDataAccess(): Promise<DataAccess> {
  if (isShell()) {
    const db = await openStorageDb();
    if (!db) return allSwitches(false);
    try {
      const rows = await db.select<{ key: unknown; value: unknown }>(
        `SELECT key, value FROM metadata WHERE key IN (${DATA_ACCESS_KEYS.map(() => '?').join(', ')})`,
        [...DATA_ACCESS_KEYS],
      );
      const stored = new Map<string, unknown>(rows.map((row) => [String(row.key), row.value]));
      const access = allSwitches(false);
      DATA_ACCESS_NAMES.forEach((name, i) => {
        access[name] = switchOn(name, stored.get(DATA_ACCESS_KEYS[i]!));
      });
      return access;
    } catch (error) {
      console.error('[storage] data-access switches unreadable:', error);
      return allSwitches(false);
    }
  }
  const values = await Promise.allSettled(DATA_ACCESS_KEYS.map((key) => getMeta(key)));
  const access = allSwitches(false);
  values.forEach((result, i) => {
    const name = DATA_ACCESS_NAMES[i];
    if (name) access[name] = result.status === 'fulfilled' && switchOn(name, result.value);
  });
  return access;
}

/** Tells the host's clipboard watcher whether the clipboard switch is on. */
export const CLIPBOARD_SWITCH_EVENT = 'vora://clipboard-switch';

/**
 * Stores one switch as "true" or "false". Rejects for an unknown name, and when the setting
 * could not be stored (also for a shell without a database), so no page shows a setting that
 * was not kept.
 */
export async function setDataAccess(name: string, enabled: boolean): Promise<void> {
  if (!(DATA_ACCESS_NAMES as readonly string[]).includes(name)) {
    throw new TypeError(`unknown data-access switch: ${name}`);
  }
  if (typeof enabled !== 'boolean') throw new TypeError('the switch value must be true or false');
  await writeMeta(`data_access_${name}`, enabled ? 'true' : 'false', true);
  // The host's clipboard watcher reads the clipboard only while this switch is on.
  if (name === 'clipboard' && isShell()) await emit(CLIPBOARD_SWITCH_EVENT, enabled).catch(() => undefined);
}

/** Asks the browser to keep the site's storage (the browser deployment only). */
export async function requestPersistentStorage(): Promise<void> {
  if (isShell()) return;
  const storage = typeof navigator === 'undefined' ? undefined : navigator.storage;
  if (!storage || typeof storage.persist !== 'function') return;
  try {
    await storage.persist();
  } catch {
    // the answer is not used either way
  }
}

/** The path of a sync endpoint: "/api/sync" + suffix. */
export function syncPath(suffix: string): string {
  return `/api/sync${suffix}`;
}

/**
 * Whose the local store is, compared with the user of `token`: "mine" (claimed by this user),
 * "other" (claimed by another user: keep this store's memory out of this user's account),
 * "unclaimed", or "unknown" (no user in the token, no Web Crypto, or the store unreachable).
 */
export type StoreOwnerStatus = 'mine' | 'other' | 'unclaimed' | 'unknown';

export async function storeOwnerStatus(token: string | null | undefined): Promise<StoreOwnerStatus> {
  const tag = await ownerTag(token).catch(() => '');
  if (!tag) return 'unknown';
  try {
    if (isShell() && !(await openStorageDb())) return 'unknown';
    const stored = await getMeta(STORE_OWNER_META_KEY);
    if (!stored) return 'unclaimed';
    return stored === tag ? 'mine' : 'other';
  } catch {
    return 'unknown';
  }
}

/** Records the user of `token` as the owner when the store has none; gives the resulting status. */
export async function claimStoreOwner(token: string | null | undefined): Promise<StoreOwnerStatus> {
  const status = await storeOwnerStatus(token);
  if (status !== 'unclaimed') return status;
  try {
    await writeMeta(STORE_OWNER_META_KEY, await ownerTag(token), true);
    return 'mine';
  } catch {
    return 'unknown';
  }
}

/** Metadata key of the name the user wants to be called, given at setup or sign-up. */
export const USER_NAME_META_KEY = 'user_name';
/**
 * Metadata key of whose `user_name` is: the owner tag of the account that gave it, or
 * "signed-out" for a name given while no one was signed in. Names stored before names had an
 * owner have none.
 */
export const USER_NAME_OWNER_META_KEY = 'user_name_owner';
const NAME_OF_NO_ACCOUNT = 'signed-out';

/**
 * Stores the name as the name of the user of `token` (of no account when signed out), so the
 * next account to sign in on this device never sees or saves it as its own.
 */
export async function setUserName(name: string, token: string | null | undefined): Promise<void> {
  requireText('the name', name);
  const tag = await ownerTag(token).catch(() => '');
  // Two writes: the earlier name goes first, so an end between them never shows it as the new
  // owner's.
  await setMeta(USER_NAME_META_KEY, '');
  await setMeta(USER_NAME_OWNER_META_KEY, tag || NAME_OF_NO_ACCOUNT);
  await setMeta(USER_NAME_META_KEY, name.trim());
}

/**
 * The stored name, trimmed, when it is the name of the user of `token`, else "". A name is the
 * user's when that user gave it; a name given while signed out, or one kept from before names
 * had an owner on a store no other user has claimed, becomes the name of the first user who
 * reads it signed in.
 */
export async function getUserName(token: string | null | undefined): Promise<string> {
  const name = (await getMeta(USER_NAME_META_KEY)).trim();
  if (!name) return '';
  const mine = await ownerTag(token).catch(() => '');
  const owner = await getMeta(USER_NAME_OWNER_META_KEY);
  if (owner === NAME_OF_NO_ACCOUNT || !owner) {
    if (!owner) {
      const storeOwner = await getMeta(STORE_OWNER_META_KEY);
      if (storeOwner && storeOwner !== mine) return '';
    }
    if (mine) await setMeta(USER_NAME_OWNER_META_KEY, mine).catch(() => undefined);
    return name;
  }
  return owner === mine ? name : '';
}
