// The local store's contract: cases that must hold on both back ends (IndexedDB in a browser,
// SQLite through the host's SQL service in the shell). tests/browser/memory-store.spec.ts runs
// every case in real Chromium, once per back end; record modules add their cases here.
//
// Cases run inside the page and throw an Error that says what differed.

import * as crypto from '../crypto';
import * as store from '.';

/** How a case looks at the stored data underneath the store's operations. */
export interface RawAccess {
  backend: 'sqlite' | 'indexeddb';
  /** Table (store) names mapped to their sorted index names. */
  schema(): Promise<Record<string, string[]>>;
  /** One stored record or row as kept, with the back end's own field names; null when absent. */
  read(table: string, key: string): Promise<Record<string, unknown> | null>;
  /** Stores one record with camelCase fields (converted to the table's columns in SQLite). */
  write(table: string, record: Record<string, unknown>): Promise<void>;
}

export interface ContractEnv {
  store: typeof store;
  crypto: typeof crypto;
  raw: RawAccess;
}

export interface ContractCase {
  name: string;
  run(env: ContractEnv): Promise<unknown>;
}

function same(actual: unknown, expected: unknown, what: string): void {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(`${what}: expected ${e}, got ${a}`);
}

async function rejects(promise: Promise<unknown>, what: string): Promise<string> {
  try {
    await promise;
  } catch (error) {
    return error instanceof Error ? error.message : String(error);
  }
  throw new Error(`${what}: expected a rejection`);
}

/** A JWT-shaped access token for `sub` (the store reads claims only; nothing checks signatures). */
export function tokenFor(sub: string): string {
  const part = (value: unknown) =>
    btoa(JSON.stringify(value)).replace(/=+$/, '').replace(/\+/g, '-').replace(/\//g, '_');
  return `${part({ alg: 'HS256', typ: 'JWT' })}.${part({ sub, exp: 4102444800 })}.c2lnbmF0dXJl`;
}

const SQL_SCHEMA: Record<string, string[]> = {
  conversations: ['idx_conv_created', 'idx_conv_seq', 'idx_conv_session'],
  embeddings: ['idx_emb_created'],
  entities: [],
  metadata: [],
  relationships: [],
};

const IDB_SCHEMA: Record<string, string[]> = {
  conversations: ['createdAt', 'seq', 'sessionId'],
  documents: ['createdAt'],
  embeddings: ['createdAt'],
  entities: [],
  metadata: [],
  relationships: [],
};

export const storeContractCases: ContractCase[] = [
  {
    name: 'a fresh database gets the whole schema on first use',
    async run({ store, raw }) {
      same(await store.getMeta('never_written'), '', 'getMeta of a new key');
      same(await raw.schema(), raw.backend === 'sqlite' ? SQL_SCHEMA : IDB_SCHEMA, 'schema');
    },
  },
  {
    name: 'metadata upserts replace the value and keep every text exactly',
    async run({ store, raw }) {
      await store.setMeta('profile', '{"name":"Ana"}');
      await store.setMeta('profile', '{"name":"Ana","city":"Lisboa"}');
      same(await store.getMeta('profile'), '{"name":"Ana","city":"Lisboa"}', 'replaced value');
      same(await raw.read('metadata', 'profile'), { key: 'profile', value: '{"name":"Ana","city":"Lisboa"}' }, 'one row');
      const tricky = `it's "quoted"; DROP TABLE metadata; -- Grüße 🔮 \u0000 end`;
      await store.setMeta("key with ' quote", tricky);
      same(await store.getMeta("key with ' quote"), tricky, 'bound text round trip');
      await store.setMeta('emptied', 'x');
      await store.setMeta('emptied', '');
      same(await store.getMeta('emptied'), '', 'empty text reads like absent');
      const message = await rejects(store.setMeta('count', 3 as unknown as string), 'non-text value');
      same(message, 'the metadata value must be a text', 'non-text value message');
      same(await store.getMeta('count'), '', 'nothing stored for a refused value');
    },
  },
  {
    name: 'data-access switches: calendar, reminders, e-mail off only at "false", clipboard and screen on only at "true"',
    async run({ store }) {
      same(await store.getDataAccess(), { calendar: true, reminders: true, email: true, clipboard: false, screen: false }, 'default');
      await store.setDataAccess('screen', false);
      await store.setDataAccess('email', false);
      await store.setDataAccess('email', true);
      same(await store.getMeta('data_access_screen'), 'false', 'stored off');
      same(await store.getMeta('data_access_email'), 'true', 'stored on');
      for (const [key, value] of [
        ['data_access_calendar', 'False'],
        ['data_access_reminders', ''],
        ['data_access_clipboard', 'no'],
      ] as const) {
        await store.setMeta(key, value);
      }
      same(await store.getDataAccess(), { calendar: true, reminders: true, email: true, clipboard: false, screen: false }, 'rule');
      await store.setDataAccess('clipboard', true);
      await store.setMeta('data_access_screen', 'TRUE');
      same(await store.getDataAccess(), { calendar: true, reminders: true, email: true, clipboard: true, screen: false }, 'opt-in');
      same(await rejects(store.setDataAccess('camera', false), 'unknown switch'), 'unknown data-access switch: camera', 'message');
      same(await store.getMeta('data_access_camera'), '', 'unknown switch not written');
    },
  },
  {
    name: 'encrypted columns hold "enc1:" texts that read back after a new key from a refreshed token',
    async run({ crypto, raw }) {
      await crypto.deriveAtRestKey(tokenFor('user-1'));
      const texts = ['What did I say about Lisbon?', '', 'Ünïcödé 🔮 '.repeat(50)];
      const stored: string[] = [];
      for (const [i, text] of texts.entries()) {
        const id = `ex-${i}`;
        const userMessage = await crypto.encryptAtRest(text);
        const assistantMessage = await crypto.encryptAtRest(`reply ${i}`);
        await raw.write('conversations', { id, sessionId: 's1', userMessage, assistantMessage, createdAt: 1_700_000_000_000 + i });
        const row = await raw.read('conversations', id);
        const kept = String(row?.[raw.backend === 'sqlite' ? 'user_message' : 'userMessage']);
        if (!kept.startsWith('enc1:')) throw new Error(`stored in the clear: ${kept}`);
        same(kept.length, 5 + 16 + 1 + 4 * Math.ceil((new TextEncoder().encode(text).length + 16) / 3), 'length');
        stored.push(kept);
      }
      // A token refresh (new token, same user) and a restart both derive the same key.
      crypto.clearAtRestKey();
      same(await crypto.decryptAtRest(stored[0]), '', 'no key');
      await crypto.deriveAtRestKey(tokenFor('user-1'));
      for (const [i, text] of texts.entries()) same(await crypto.decryptAtRest(stored[i]), text, `text ${i}`);
      // Another user's key reads nothing of it.
      await crypto.deriveAtRestKey(tokenFor('user-2'));
      same(await crypto.decryptAtRest(stored[0]), '', 'other user');
      same(await crypto.tryDecryptAtRest(stored[0]), null, 'failure is told apart');
      await crypto.deriveAtRestKey(tokenFor('user-1'));
      return { salt: localStorage.getItem(crypto.ENC_SALT_KEY), secret: 'user-1', texts, stored };
    },
  },
  {
    name: 'a write that starts while the key is still being derived is stored encrypted',
    async run({ crypto, raw }) {
      crypto.clearAtRestKey();
      void crypto.deriveAtRestKey(tokenFor('user-1')).catch(() => undefined);
      const text = await crypto.encryptAtRest('said right after sign-in');
      await raw.write('embeddings', { id: 'emb-1', text, vector: '[0.5,0.5]', createdAt: 1 });
      const kept = String((await raw.read('embeddings', 'emb-1'))?.text);
      if (!kept.startsWith('enc1:')) throw new Error(`stored in the clear: ${kept}`);
      same(await crypto.decryptAtRest(kept), 'said right after sign-in', 'read back');
      // A sign-out while a derivation runs keeps that key out.
      const late = crypto.deriveAtRestKey(tokenFor('user-1'));
      crypto.clearAtRestKey();
      await late;
      same(crypto.hasAtRestKey(), false, 'no key after sign-out');
      same(await crypto.encryptAtRest('signed out'), 'signed out', 'signed-out write in the clear');
    },
  },
  {
    name: 'the store records its first user and tells other users apart',
    async run({ store }) {
      same(await store.storeOwnerStatus(tokenFor('user-1')), 'unclaimed', 'before');
      same(await store.claimStoreOwner(tokenFor('user-1')), 'mine', 'claimed');
      same(await store.claimStoreOwner(tokenFor('user-2')), 'other', 'second user');
      same(await store.storeOwnerStatus(tokenFor('user-1')), 'mine', 'first user again');
      same(await store.storeOwnerStatus('not-a-jwt'), 'unknown', 'token without a user');
      const tag = await store.getMeta(store.STORE_OWNER_META_KEY);
      if (!/^sha256:[0-9a-f]{64}$/.test(tag) || tag.includes('user-1')) throw new Error(`owner tag ${tag}`);
    },
  },
  {
    name: 'the name given at setup is seen only by the account that gave it',
    async run({ store }) {
      const [ada, noor] = [tokenFor('user-ada'), tokenFor('user-noor')];
      await store.claimStoreOwner(ada);
      await store.setUserName(' Noor ', noor);
      same(await store.getUserName(noor), 'Noor', 'the account that gave it');
      same(await store.getUserName(ada), '', 'another account');
      same(await store.getUserName(null), '', 'signed out');
      await store.setUserName('Ada', ada);
      same([await store.getUserName(ada), await store.getUserName(noor)], ['Ada', ''], 'the next name replaces the owner too');
      // Given while signed out: the first account that reads it signed in takes it.
      await store.setUserName('Sam', null);
      same(await store.getUserName(null), 'Sam', 'signed out, read back');
      same(await store.getUserName(noor), 'Sam', 'taken by the next account');
      same(await store.getUserName(ada), '', 'then not seen by another');
      // A name stored before names had an owner belongs to the store's owner.
      await store.setMeta(store.USER_NAME_OWNER_META_KEY, '');
      await store.setMeta(store.USER_NAME_META_KEY, 'Old');
      same([await store.getUserName(noor), await store.getUserName(ada)], ['', 'Old'], 'an unowned name on a claimed store');
    },
  },
];

/** Runs one case by name. */
export async function runContractCase(name: string, env: ContractEnv): Promise<unknown> {
  const found = storeContractCases.find((c) => c.name === name);
  if (!found) throw new Error(`no contract case named ${name}`);
  return found.run(env);
}
