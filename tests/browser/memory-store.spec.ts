import { createDecipheriv, createCipheriv, pbkdf2Sync, randomBytes } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { launchChromium, workerStandinUrl } from './support';
import {
  bundleMemoryEntry,
  memoryBackends,
  openMemoryPage,
  SqlBridge,
  withMemoryPage,
  type MemoryBackend,
  type MemoryPage,
} from './memory-store/harness';
import { storeContractCases } from '../../web/memory/store/contract';

// The local store's contract in real Chromium, on both back ends: IndexedDB as in a browser, and
// SQLite through the real C++ SQL service behind a thin fake of the host bridge.

const origin = new URL(workerStandinUrl()).origin;
let browser: Browser;
let bundle: string;

beforeAll(async () => {
  [browser, bundle] = await Promise.all([launchChromium(), bundleMemoryEntry()]);
});
afterAll(async () => {
  await browser?.close();
});

const withPage = <T>(
  backend: MemoryBackend,
  body: (memory: MemoryPage, bridge?: SqlBridge) => Promise<T>,
  bridge?: SqlBridge,
): Promise<T> => withMemoryPage(browser, origin, bundle, backend, body, bridge);

function runCase(memory: MemoryPage, name: string): Promise<unknown> {
  return memory.page.evaluate((n) => window.__memory!.run(n), name);
}

/** Node's own AES-256-GCM over PBKDF2-SHA-256, independent of the page's Web Crypto. */
function nodeDecrypt(stored: string, secret: string, saltBase64: string): string {
  const [iv, body] = stored.slice('enc1:'.length).split('.') as [string, string];
  const key = pbkdf2Sync(secret, Buffer.from(saltBase64, 'base64'), 200_000, 32, 'sha256');
  const data = Buffer.from(body, 'base64');
  const decipher = createDecipheriv('aes-256-gcm', key, Buffer.from(iv, 'base64'));
  decipher.setAuthTag(data.subarray(data.length - 16));
  return Buffer.concat([decipher.update(data.subarray(0, data.length - 16)), decipher.final()]).toString('utf8');
}

describe.each(memoryBackends)('local store contract on %s', (backend) => {
  it.each(storeContractCases.map((c) => c.name))('%s', async (name) => {
    const result = await withPage(backend, (memory) => runCase(memory, name));
    if (name.startsWith('encrypted columns')) {
      const { salt, secret, texts, stored } = result as { salt: string; secret: string; texts: string[]; stored: string[] };
      expect(salt).toMatch(/^[A-Za-z0-9+/]{22}==$/);
      expect(stored.map((s) => nodeDecrypt(s, secret, salt))).toEqual(texts);
    }
  });
});

describe('local store on SQLite through the SQL service', () => {
  it('shares one load and one schema run between concurrent first callers', async () => {
    await withPage('sqlite', async ({ page }, bridge) => {
      await page.evaluate(() => Promise.all([window.__memory!.store.getMeta('a'), window.__memory!.store.setMeta('b', '1'), window.__memory!.store.getDataAccess()]));
      const loads = bridge!.calls.filter((c) => c.cmd === 'plugin:sql|load');
      const schemaRuns = bridge!.calls.filter((c) => String(c.args.query).startsWith('CREATE TABLE IF NOT EXISTS conversations'));
      expect(loads).toEqual([{ cmd: 'plugin:sql|load', args: { db: 'sqlite:vora.db' } }]);
      expect(schemaRuns).toHaveLength(1);
      // Every value travels bound, never inside the statement text.
      const upsert = bridge!.calls.find((c) => String(c.args.query).startsWith('INSERT INTO metadata'));
      expect(upsert?.args.values).toEqual(['b', '1']);
    });
  });

  it('rejects a refused statement with the SQLite message', async () => {
    await withPage('sqlite', async ({ page }) => {
      const errors = await page.evaluate(async () => {
        const handle = await window.__memory!.store.openStorageDb();
        const messages: string[] = [];
        for (const run of [
          () => handle!.select('SELEC 1'),
          () => handle!.execute('INSERT INTO metadata (key, value) VALUES (?, ?)', ['k', null]),
          () => handle!.execute("ATTACH DATABASE '/tmp/elsewhere.db' AS x"),
        ]) {
          await run().then(
            () => messages.push('resolved'),
            (e: Error) => messages.push(`${e.name}: ${e.message}`),
          );
        }
        return messages;
      });
      expect(errors).toEqual([
        'StorageError: near "SELEC": syntax error',
        'StorageError: NOT NULL constraint failed: metadata.value',
        'StorageError: not authorized',
      ]);
    });
  });

  it('keeps what an existing database holds and adds the missing tables', async () => {
    const bridge = new SqlBridge();
    await bridge.call('plugin:sql|load', { db: 'sqlite:vora.db' });
    for (const query of [
      'CREATE TABLE metadata (key TEXT PRIMARY KEY, value TEXT NOT NULL)',
      "INSERT INTO metadata VALUES ('data_access_screen', 'false'), ('user_name', 'Ana')",
    ])
      await bridge.call('plugin:sql|execute', { db: 'sqlite:vora.db', query, values: [] });
    await bridge.call('plugin:sql|close', {});
    await withPage(
      'sqlite',
      async ({ page }) => {
        const seen = await page.evaluate(async () => {
          const m = window.__memory!;
          return { name: await m.store.getMeta('user_name'), access: await m.store.getDataAccess(), schema: await m.raw().schema() };
        });
        expect(seen.name).toBe('Ana');
        expect(seen.access.screen).toBe(false);
        expect(Object.keys(seen.schema).sort()).toEqual(['conversations', 'embeddings', 'entities', 'metadata', 'relationships']);
      },
      bridge,
    );
  });

  it('a database that cannot open gives the fallbacks, logs, retries and leaves the file alone', async () => {
    const bridge = new SqlBridge();
    mkdirSync(bridge.directory, { recursive: true });
    const file = path.join(bridge.directory, 'vora.db');
    writeFileSync(file, 'these are notes, not a database '.repeat(64));
    const before = readFileSync(file);
    await withPage(
      'sqlite',
      async (memory) => {
        const seen = await memory.page.evaluate(async () => {
          const s = window.__memory!.store;
          const meta = await s.getMeta('user_name');
          await s.setMeta('user_name', 'lost?');
          const access = await s.getDataAccess();
          const refused = await s.setDataAccess('screen', true).then(
            () => 'stored',
            (e: Error) => e.message,
          );
          return { meta, access, refused, handle: await s.openStorageDb() };
        });
        expect(seen).toEqual({
          meta: '',
          access: { calendar: false, reminders: false, email: false, clipboard: false, screen: false },
          refused: 'the setting could not be stored: the local database is not open',
          handle: null,
        });
        const logged = memory.console.filter((line) => line.startsWith('[storage] SQLite init failed:'));
        expect(logged.length).toBeGreaterThanOrEqual(2);
        expect(logged[0]).toContain('file is not a database');
      },
      bridge,
    );
    expect(readFileSync(file).equals(before)).toBe(true);
  });
});

describe('local store on IndexedDB', () => {
  it('upgrades an older database by adding only the missing stores', async () => {
    const memory = await openMemoryPage(browser, origin, bundle, undefined, (page) =>
      page.evaluate(
        () =>
          new Promise<void>((resolve, reject) => {
            const request = indexedDB.open('vora_web', 4);
            request.onupgradeneeded = () => {
              request.result.createObjectStore('metadata', { keyPath: 'key' }).put({ key: 'user_name', value: 'Ana' });
              request.result.createObjectStore('conversations', { keyPath: 'id' });
            };
            request.onsuccess = () => {
              request.result.close();
              resolve();
            };
            request.onerror = () => reject(request.error);
          }),
      ),
    );
    try {
      const seen = await memory.page.evaluate(async () => {
        const m = window.__memory!;
        return { name: await m.store.getMeta('user_name'), schema: await m.raw().schema(), version: (await m.store.openWebDb()).version };
      });
      expect(seen.name).toBe('Ana');
      expect(seen.version).toBe(7);
      // The existing store keeps its (missing) indexes but gains the storing order's; the new
      // stores get theirs.
      expect(seen.schema).toEqual({
        conversations: ['seq'],
        documents: ['createdAt'],
        embeddings: ['createdAt'],
        entities: [],
        metadata: [],
        relationships: [],
      });
    } finally {
      await memory.close();
    }
  });

  it('rejects every operation on a database newer than version 7, and a versionchange lets the newer one in', async () => {
    await withPage('indexeddb', async ({ page }) => {
      const seen = await page.evaluate(async () => {
        const m = window.__memory!;
        await m.store.setMeta('k', 'v');
        // Another tab upgrades: this page closes its connection instead of blocking it.
        const newer = await new Promise<IDBDatabase>((resolve, reject) => {
          const request = indexedDB.open('vora_web', 8);
          request.onsuccess = () => resolve(request.result);
          request.onerror = () => reject(request.error);
        });
        newer.close();
        const refused = await m.store.getMeta('k').then(
          (v) => `resolved ${v}`,
          (e: Error) => e.name,
        );
        return { refused, access: await m.store.getDataAccess() };
      });
      expect(seen.refused).toBe('VersionError');
      expect(seen.access).toEqual({ calendar: false, reminders: false, email: false, clipboard: false, screen: false });
    });
  });

  it('asks for persistent storage in the browser and gives no SQL handle', async () => {
    await withPage('indexeddb', async ({ page }) => {
      const seen = await page.evaluate(async () => {
        let asked = 0;
        const storage = navigator.storage;
        const original = storage.persist.bind(storage);
        storage.persist = () => {
          asked++;
          return original();
        };
        await window.__memory!.store.requestPersistentStorage();
        await window.__memory!.store.requestPersistentStorage();
        return { asked, handle: await window.__memory!.store.openStorageDb() };
      });
      expect(seen).toEqual({ asked: 2, handle: null });
    });
  });
});

describe('"enc1:" texts and Node crypto', () => {
  it('the page decrypts what Node encrypted, and tampering gives "" without a rejection', async () => {
    await withPage('indexeddb', async ({ page }) => {
      const salt = randomBytes(16);
      const key = pbkdf2Sync('user-9', salt, 200_000, 32, 'sha256');
      const iv = randomBytes(12);
      const cipher = createCipheriv('aes-256-gcm', key, iv);
      const body = Buffer.concat([cipher.update('from node 🔮', 'utf8'), cipher.final(), cipher.getAuthTag()]);
      const text = `enc1:${iv.toString('base64')}.${body.toString('base64')}`;
      const flip = (s: string, at: number) => s.slice(0, at) + (s[at] === 'A' ? 'B' : 'A') + s.slice(at + 1);
      const dot = text.indexOf('.');
      const seen = await page.evaluate(
        async ({ salt, texts }) => {
          const c = window.__memory!.crypto;
          localStorage.setItem(c.ENC_SALT_KEY, salt);
          const part = (v: unknown) => btoa(JSON.stringify(v)).replace(/=+$/, '');
          await c.deriveAtRestKey(`${part({ alg: 'none' })}.${part({ sub: 'user-9' })}.x`);
          return Promise.all(texts.map((t) => c.decryptAtRest(t)));
        },
        {
          salt: salt.toString('base64'),
          texts: [text, flip(text, 6), flip(text, dot + 3), flip(text, text.length - 6), text.replace('.', ''), 'enc1:', 'plain text'],
        },
      );
      expect(seen).toEqual(['from node 🔮', '', '', '', '', '', 'plain text']);
    });
  });
});
