import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, uninstallFakeBridge, type FakeBridgeConfig, type FakeHostRecord } from '../../shell/bridge/fake';

// The shell path's handle life and its degraded answers, over a scripted host bridge. (The
// store's behaviour on real SQLite and real IndexedDB is the contract suite in
// tests/browser/memory-store.spec.ts.)

type Store = typeof import('.');
let store: Store;
let host: FakeHostRecord;

const ok = { value: { rowsAffected: 0, lastInsertId: 0 } };

async function fresh(answers: FakeBridgeConfig['answers']) {
  vi.resetModules();
  host = installFakeBridge({ answers });
  store = await import('.');
}

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => uninstallFakeBridge());

const calls = (cmd: string) => host.calls.filter((c) => c.cmd === cmd);

describe('the SQL handle', () => {
  it('is opened once for concurrent first callers, with the schema run once in order', async () => {
    await fresh({ 'plugin:sql|load': { value: 'sqlite:vora.db' }, 'plugin:sql|execute': ok, 'plugin:sql|select': { value: [] } });
    const [a, b] = await Promise.all([store.openStorageDb(), store.openStorageDb(), store.getMeta('x')]);
    expect(a).toBe(b);
    expect(calls('plugin:sql|load')).toEqual([{ cmd: 'plugin:sql|load', args: { db: 'sqlite:vora.db' } }]);
    // The schema, then the migration of a table without the storing order (this fake has no columns).
    const executed = calls('plugin:sql|execute').map((c) => String(c.args.query));
    expect(executed.slice(0, store.STORAGE_DB_SCHEMA.length)).toEqual(store.STORAGE_DB_SCHEMA);
    expect(executed.slice(store.STORAGE_DB_SCHEMA.length).map((q) => q.split(' ').slice(0, 3).join(' '))).toEqual([
      'ALTER TABLE conversations',
      'CREATE INDEX IF',
      'UPDATE conversations SET',
    ]);
    await store.openStorageDb();
    expect(calls('plugin:sql|load')).toHaveLength(1);
  });

  it('after a failed open logs, answers the fallbacks, and opens again on the next call', async () => {
    await fresh({ 'plugin:sql|load': { error: 'unable to open database file' } });
    expect(await store.getMeta('user_name')).toBe('');
    await store.setMeta('user_name', 'Ana');
    expect(await store.getDataAccess()).toEqual({ calendar: false, reminders: false, email: false, clipboard: false, screen: false });
    await expect(store.setDataAccess('screen', false)).rejects.toThrow('the setting could not be stored');
    expect(calls('plugin:sql|execute')).toEqual([]);
    expect(calls('plugin:sql|load').length).toBe(4);
    expect(console.error).toHaveBeenCalledWith('[storage] SQLite init failed:', expect.objectContaining({ message: 'unable to open database file' }));
    host.answer('plugin:sql|load', { value: 'sqlite:vora.db' });
    host.answer('plugin:sql|execute', ok);
    host.answer('plugin:sql|select', { value: [] });
    expect(await store.openStorageDb()).not.toBeNull();
  });

  it('rejects a refused statement with the service text and marks failed switch reads off', async () => {
    await fresh({ 'plugin:sql|load': { value: 'sqlite:vora.db' }, 'plugin:sql|execute': ok, 'plugin:sql|select': { value: [] } });
    await store.openStorageDb();
    host.answer('plugin:sql|select', { error: 'database is locked' });
    const error = await store.getMeta('x').catch((e: unknown) => e);
    expect(error).toBeInstanceOf(store.StorageError);
    expect(error).toMatchObject({ message: 'database is locked', command: 'plugin:sql|select' });
    expect(await store.getDataAccess()).toEqual({ calendar: false, reminders: false, email: false, clipboard: false, screen: false });
  });

  it('tells the host clipboard watcher when the clipboard switch is stored, and only then', async () => {
    await fresh({ 'plugin:sql|load': { value: 'sqlite:vora.db' }, 'plugin:sql|execute': ok, 'plugin:sql|select': { value: [] } });
    await store.setDataAccess('clipboard', true);
    await store.setDataAccess('screen', true);
    await store.setDataAccess('clipboard', false);
    expect(host.emitted).toEqual([
      { event: 'vora://clipboard-switch', payload: true },
      { event: 'vora://clipboard-switch', payload: false },
    ]);
  });

  it('reads the switches in one bound statement: "false" turns off, clipboard and screen need "true"', async () => {
    await fresh({
      'plugin:sql|load': { value: 'sqlite:vora.db' },
      'plugin:sql|execute': ok,
      'plugin:sql|select': {
        value: [
          { key: 'data_access_email', value: 'false' },
          { key: 'data_access_screen', value: 'FALSE' },
          { key: 'data_access_clipboard', value: 'true' },
        ],
      },
    });
    expect(await store.getDataAccess()).toEqual({ calendar: true, reminders: true, email: false, clipboard: true, screen: false });
    const select = calls('plugin:sql|select').find((c) => String(c.args.query).includes('FROM metadata'))!;
    expect(select.args.values).toEqual([...store.DATA_ACCESS_KEYS]);
    expect(select.args.query).not.toContain('data_access');
  });
});

describe('outside the shell', () => {
  it('gives no SQL handle, and a store that cannot open counts the switches off', async () => {
    vi.resetModules();
    store = await import('.');
    expect(await store.openStorageDb()).toBeNull();
    // jsdom has no IndexedDB: every read fails, so nothing the user may have switched off is on.
    expect(await store.getDataAccess()).toEqual({ calendar: false, reminders: false, email: false, clipboard: false, screen: false });
    await expect(store.setDataAccess('screen', true)).rejects.toThrow('IndexedDB is not available');
    expect(store.syncPath('/context')).toBe('/api/sync/context');
  });
});
