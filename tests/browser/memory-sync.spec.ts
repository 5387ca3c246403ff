import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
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
import { FIRST_IDB_STORES, SEQ_IDB_STORES, SEQ_SQL_SCHEMA, seedIndexedDb, seedSqlite } from './fixtures/first-schema-store';
import { syncContractCases } from './memory-sync/cases';

// Long-term memory and synchronisation in real Chromium on both back ends, against the real
// backend stand-in: the contract cases one page each, then two devices syncing as one user.

const standinUrl = workerStandinUrl();
const origin = new URL(standinUrl).origin;
let browser: Browser;
let bundle: string;

beforeAll(async () => {
  [browser, bundle] = await Promise.all([
    launchChromium(),
    bundleMemoryEntry(path.join(import.meta.dirname, 'memory-sync/entry.ts'), 'VoraSyncTest'),
  ]);
});
afterAll(async () => {
  await browser?.close();
});

const withPage = <T>(backend: MemoryBackend, body: (memory: MemoryPage) => Promise<T>): Promise<T> =>
  withMemoryPage(browser, origin, bundle, backend, body);

describe.each(memoryBackends)('memory and sync contract on %s', (backend) => {
  it.each(syncContractCases.map((c) => c.name))('%s', async (name) => {
    await withPage(backend, (memory) => memory.page.evaluate((n) => window.__sync!.run(n), name));
  });
});

async function session(sub: string): Promise<string> {
  const res = await fetch(`${standinUrl}/__control/auth/session`, { method: 'POST', body: JSON.stringify({ sub }) });
  return ((await res.json()) as { access_token: string }).access_token;
}

/** Signs the page in with `token`: stored as the access token, the at-rest key derived. */
function signIn(page: Page, token: string): Promise<void> {
  return page.evaluate(async (t) => {
    localStorage.setItem('vora_token', t);
    await window.__sync!.crypto.deriveAtRestKey(t);
  }, token);
}

/** One context round as a device runs it: download, then upload. */
function contextRound(page: Page, token: string): Promise<void> {
  return page.evaluate(async (t) => {
    await window.__sync!.sync.pullSyncContext(t);
    await window.__sync!.sync.pushSyncContext();
  }, token);
}

function weights(page: Page): Promise<Array<[string, number]>> {
  return page.evaluate(async () =>
    (await window.__sync!.graph.listRelationships()).map((r) => [r.key, r.weight] as [string, number]).sort(),
  );
}

function entityIds(page: Page): Promise<string[]> {
  return page.evaluate(async () => (await window.__sync!.graph.listEntities()).map((e) => e.id).sort());
}

describe('two devices of one user', () => {
  it('share turns in order, keep weights stable, keep a forget, and keep a second user out', async () => {
    const bridge = new SqlBridge();
    const laptop = await openMemoryPage(browser, origin, bundle);
    const desktop = await openMemoryPage(browser, origin, bundle, bridge);
    try {
      const user = `two-devices-${Date.now()}`;
      const token = await session(user);
      await Promise.all([signIn(laptop.page, token), signIn(desktop.page, token)]);

      // A turn said on one device appears on the other after a pull, in order and decrypted.
      await laptop.page.evaluate(async (t) => {
        const s = window.__sync!;
        for (const [i, text] of ['Good morning', 'What is on today?', 'Thanks, bye'].entries()) {
          await s.exchanges.saveExchange('tab-1', text, `reply ${i}`);
          await new Promise((resolve) => setTimeout(resolve, 5));
        }
        await s.sync.pushConversations(t);
      }, token);
      const taken = await desktop.page.evaluate(async (t) => {
        const count = await window.__sync!.sync.pullConversations(t);
        const list = await window.__sync!.exchanges.listExchanges();
        return { count, list: list.map((e) => [e.userMessage, e.assistantMessage, e.sessionId.startsWith('sync-web-')]) };
      }, token);
      expect(taken).toEqual({
        count: 3,
        list: [
          ['Good morning', 'reply 0', true],
          ['What is on today?', 'reply 1', true],
          ['Thanks, bye', 'reply 2', true],
        ],
      });
      const stored = await desktop.page.evaluate(async () => {
        const rows = await window.__memory!.raw().read('conversations', (await window.__sync!.exchanges.listExchanges())[0]!.id);
        return String(rows?.user_message);
      });
      expect(stored.startsWith('enc1:')).toBe(true);

      // Relationship weights stay as learned over ten download-upload cycles on both devices.
      await laptop.page.evaluate(() => window.__sync!.extraction.extractMemory('I met Ana in Lisbon', 'Lovely.'));
      await desktop.page.evaluate(() => window.__sync!.extraction.extractMemory('Ana loves Lisbon', 'Nice.'));
      const pair = 'topic-ana||topic-lisbon||mentioned_with';
      for (let cycle = 0; cycle < 10; cycle++) {
        await contextRound(laptop.page, token);
        await contextRound(desktop.page, token);
      }
      expect((await weights(laptop.page)).find(([key]) => key === pair)).toEqual([pair, 1]);
      expect(await weights(laptop.page)).toEqual(await weights(desktop.page));
      expect(await entityIds(desktop.page)).toEqual(['topic-ana', 'topic-lisbon']);

      // A forget on one device stays forgotten on both.
      await desktop.page.evaluate(() => window.__sync!.extraction.extractMemory('Please forget Ana', 'Done.'));
      for (let cycle = 0; cycle < 3; cycle++) {
        await contextRound(laptop.page, token);
        await contextRound(desktop.page, token);
      }
      expect(await entityIds(laptop.page)).toEqual(['topic-lisbon']);
      expect(await entityIds(desktop.page)).toEqual(['topic-lisbon']);

      // A second user on the first device sees none of the first user's memory, and none of it
      // reaches the second user's account.
      await laptop.page.evaluate(() => window.__sync!.extraction.setProfileField('name', 'Ana'));
      const second = await session(`${user}-second`);
      await signIn(laptop.page, second);
      const seen = await laptop.page.evaluate(async (t) => {
        const s = window.__sync!;
        await s.sync.pushSyncContext();
        await s.sync.pushConversations(t);
        await s.sync.pullSyncContext(t);
        return {
          profile: await s.extraction.getProfile(),
          pattern: await s.extraction.buildPatternContext(),
          visible: await s.sync.memoryVisible(),
        };
      }, second);
      expect(seen).toEqual({ profile: {}, pattern: '', visible: false });
      const headers = { Authorization: `Bearer ${second}` };
      const context = (await (await fetch(`${standinUrl}/sync/context`, { headers })).json()) as { entries: unknown[] };
      const turns = (await (await fetch(`${standinUrl}/sync/conversations`, { headers })).json()) as { turns: unknown[] };
      expect([context.entries, turns.turns]).toEqual([[], []]);
    } finally {
      await laptop.close();
      await desktop.close();
      await bridge.close();
    }
  });
});

// A store written before exchanges had a storing order: own exchanges, one of them written
// after the clock went back (older than the upload's time cursor, so never uploaded), a copy
// of a phone's turn and both time cursors.
const T0 = 1_765_000_000_000;
const iso = (ms: number) => new Date(ms).toISOString();
const oldExchanges = [
  { id: 'tab-1', sessionId: 'tab', userMessage: 'one', assistantMessage: 'ok', createdAt: T0 },
  { id: 'tab-2', sessionId: 'tab', userMessage: 'two', assistantMessage: 'ok', createdAt: T0 + 2000 },
  { id: 'tab-3', sessionId: 'tab', userMessage: 'three, after the clock went back', assistantMessage: 'ok', createdAt: T0 + 1000 },
  { id: `sync-phone-${iso(T0 + 500)}`, sessionId: 'sync-phone', userMessage: 'from phone', assistantMessage: 'ok', createdAt: T0 + 500 },
];
const oldMeta = [
  { key: 'last_sync_push_cursor', value: String(T0 + 2000) },
  { key: 'last_sync_pull_cursor', value: iso(T0 + 500) },
];

const oldRecords = { conversations: oldExchanges, metadata: oldMeta };

async function oldSqliteStore(): Promise<SqlBridge> {
  const bridge = new SqlBridge();
  await seedSqlite(bridge, { salt: '', records: oldRecords });
  return bridge;
}

/** "vora_web" as version 5 left it, holding the same records. */
function oldIndexedDb(page: Page): Promise<void> {
  return page.evaluate(seedIndexedDb, { stores: FIRST_IDB_STORES, records: oldRecords });
}

describe.each(memoryBackends)('a store from before the storing order, on %s', (backend) => {
  it('uploads every own exchange once more, hidden ones included, and no device holds one twice', async () => {
    const bridge = backend === 'sqlite' ? await oldSqliteStore() : undefined;
    const memory = await openMemoryPage(browser, origin, bundle, bridge, backend === 'indexeddb' ? oldIndexedDb : undefined);
    try {
      const token = await session(`old-store-${backend}-${Date.now()}`);
      await signIn(memory.page, token);
      const me = await memory.page.evaluate(() => window.__sync!.device.getInstallId());
      const post = (turns: unknown[]) =>
        fetch(`${standinUrl}/sync/conversations`, {
          method: 'POST',
          headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
          body: JSON.stringify({ turns }),
        });
      const turn = (deviceId: string, ms: number, text: string) => ({ device_id: deviceId, turn_at: iso(ms), user_message: text, assistant_message: 'ok' });
      // What the old upload and download did: "one" and "two" went up, the phone's turn came
      // down. A late phone turn with an older time arrived afterwards.
      await post([turn(me, T0, 'one'), turn(me, T0 + 2000, 'two'), turn('phone', T0 + 500, 'from phone')]);
      await post([turn('phone', T0 - 1000, 'late from phone')]);

      const seen = await memory.page.evaluate(async (t) => {
        const s = window.__sync!;
        const raw = window.__memory!.raw();
        const numbers = await Promise.all(['tab-1', 'tab-3', 'tab-2'].map(async (id) => (await raw.read('conversations', id))?.seq));
        const uploads = [await s.sync.uploadConversations(t), await s.sync.uploadConversations(t)];
        const downloads = [await s.sync.downloadConversations(t), await s.sync.downloadConversations(t)];
        await s.exchanges.saveExchange('tab', 'four', 'ok');
        await s.sync.pushConversations(t);
        return { numbers, uploads, downloads, texts: (await s.exchanges.listExchanges()).map((e) => e.userMessage) };
      }, token);
      expect(seen.numbers).toEqual([1, 2, 3]);
      expect(seen.uploads).toEqual([
        { ok: true, unreadable: 0 },
        { ok: true, unreadable: 0 },
      ]);
      expect(seen.downloads).toEqual([
        { ok: true, count: 1 },
        { ok: true, count: 0 },
      ]);
      expect(seen.texts).toEqual(['late from phone', 'one', 'from phone', 'three, after the clock went back', 'two', 'four']);

      const headers = { Authorization: `Bearer ${token}` };
      const posted = (await (await fetch(`${standinUrl}/__control/requests?path=/sync/conversations`)).json()) as Array<{ method: string; body: string; headers: Record<string, string> }>;
      const sent = posted
        .filter((r) => r.method === 'POST' && Object.values(r.headers).includes(`Bearer ${token}`))
        .slice(2)
        .map((r) => (JSON.parse(r.body) as { turns: Array<{ user_message: string }> }).turns.map((x) => x.user_message));
      expect(sent).toEqual([['one', 'three, after the clock went back', 'two'], ['four']]);
      const held = (await (await fetch(`${standinUrl}/sync/conversations?after_seq=0&limit=1000`, { headers })).json()) as { turns: Array<{ device_id: string; user_message: string }> };
      expect(held.turns.filter((x) => x.device_id === me).map((x) => x.user_message)).toEqual(['one', 'two', 'three, after the clock went back', 'four']);
    } finally {
      await memory.close();
      await bridge?.close();
    }
  });
});

// A store of the storing order in which two own exchanges share a millisecond, as saves could
// give them before: both went up and the backend kept only the first. The next millisecond is
// held by a third; a phone's turn takes none of this device's.
const sharedExchanges = [
  { id: 'tab-1', sessionId: 'tab', userMessage: 'one', assistantMessage: 'ok', createdAt: T0, seq: 1 },
  { id: 'tab-2', sessionId: 'tab', userMessage: 'two, in the same millisecond', assistantMessage: 'ok', createdAt: T0, seq: 2 },
  { id: 'tab-3', sessionId: 'tab', userMessage: 'three', assistantMessage: 'ok', createdAt: T0 + 1, seq: 3 },
  { id: `sync-phone-${iso(T0 + 2)}`, sessionId: 'sync-phone', userMessage: 'from phone', assistantMessage: 'ok', createdAt: T0 + 2 },
];
const sharedRecords = { conversations: sharedExchanges, metadata: [{ key: 'last_sync_push_seq', value: '3' }] };

describe.each(memoryBackends)('a store holding two exchanges of one millisecond, on %s', (backend) => {
  it('gives the later one the next free millisecond and a new number, so it goes up once more and the backend keeps both', async () => {
    let bridge: SqlBridge | undefined;
    if (backend === 'sqlite') {
      bridge = new SqlBridge();
      await seedSqlite(bridge, { salt: '', records: sharedRecords }, SEQ_SQL_SCHEMA);
    }
    const seed = (page: Page) => page.evaluate(seedIndexedDb, { stores: SEQ_IDB_STORES, records: sharedRecords, version: 6 });
    const memory = await openMemoryPage(browser, origin, bundle, bridge, backend === 'indexeddb' ? seed : undefined);
    try {
      const token = await session(`shared-ms-${backend}-${Date.now()}`);
      await signIn(memory.page, token);
      const me = await memory.page.evaluate(() => window.__sync!.device.getInstallId());
      const turn = (ms: number, text: string) => ({ device_id: me, turn_at: iso(ms), user_message: text, assistant_message: 'ok' });
      const headers = { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' };
      // What the old upload sent: the backend kept "one" and "three".
      const first = await fetch(`${standinUrl}/sync/conversations`, {
        method: 'POST',
        headers,
        body: JSON.stringify({ turns: sharedExchanges.slice(0, 3).map((e) => turn(e.createdAt, e.userMessage)) }),
      });
      expect(await first.json()).toEqual({ stored: 2, skipped: 0 });

      const seen = await memory.page.evaluate(async (t) => {
        const s = window.__sync!;
        const raw = window.__memory!.raw();
        const field = (row: Record<string, unknown> | null, camel: string, snake: string) => row?.[raw.backend === 'sqlite' ? snake : camel];
        const stored = await Promise.all(
          ['tab-1', 'tab-2', 'tab-3'].map(async (id) => {
            const row = await raw.read('conversations', id);
            return [Number(field(row, 'createdAt', 'created_at')), Number(field(row, 'seq', 'seq'))];
          }),
        );
        const uploads = [await s.sync.uploadConversations(t), await s.sync.uploadConversations(t)];
        return { stored, uploads, texts: (await s.exchanges.listExchanges()).map((e) => e.userMessage) };
      }, token);
      expect(seen.stored).toEqual([
        [T0, 1],
        [T0 + 2, 4],
        [T0 + 1, 3],
      ]);
      expect(seen.uploads).toEqual([
        { ok: true, unreadable: 0 },
        { ok: true, unreadable: 0 },
      ]);
      expect(seen.texts).toEqual(['one', 'three', 'from phone', 'two, in the same millisecond']);
      const held = (await (await fetch(`${standinUrl}/sync/conversations?after_seq=0&limit=100`, { headers })).json()) as { turns: Array<{ turn_at: string; user_message: string }> };
      expect(held.turns.map((t) => [t.user_message, t.turn_at])).toEqual([
        ['one', iso(T0)],
        ['three', iso(T0 + 1)],
        ['two, in the same millisecond', iso(T0 + 2)],
      ]);
    } finally {
      await memory.close();
      await bridge?.close();
    }
  });
});

/**
 * "Sync Now" with only the conversation switch on, as the account page runs it; the count of
 * unreadable exchanges is left out when it is 0.
 */
function syncNow(page: Page, token: string): Promise<{ ok: boolean; pulled: number; unreadable?: number }> {
  return page.evaluate(async (t) => {
    localStorage.setItem('vora_sync_conversations', 'true');
    localStorage.setItem('vora_sync_memory', 'false');
    const { unreadable, ...result } = await window.__sync!.sync.syncNow(t);
    return unreadable === 0 ? result : { ...result, unreadable };
  }, token);
}

/** Moves the page's clock by `ms` from the real one (0 puts it right). */
function setClockOffset(page: Page, ms: number): Promise<void> {
  return page.evaluate((offset) => {
    const w = window as unknown as { __realNow?: () => number };
    w.__realNow ??= Date.now.bind(Date);
    const real = w.__realNow;
    Date.now = () => real() + offset;
  }, ms);
}

function said(page: Page, text: string): Promise<void> {
  return page.evaluate(async (t) => {
    await window.__sync!.exchanges.saveExchange('tab', t, 'ok');
  }, text);
}

function texts(page: Page): Promise<string[]> {
  return page.evaluate(async () => (await window.__sync!.exchanges.listExchanges()).map((e) => e.userMessage).sort());
}

describe('three devices of one user with offline spells and wrong clocks', () => {
  it('every turn reaches every device once, and a second sync adds nothing', async () => {
    const bridge = new SqlBridge();
    const a = await openMemoryPage(browser, origin, bundle);
    const b = await openMemoryPage(browser, origin, bundle, bridge);
    const c = await openMemoryPage(browser, origin, bundle);
    const fresh = await openMemoryPage(browser, origin, bundle);
    try {
      const token = await session(`three-devices-${Date.now()}`);
      const devices = [a, b, c, fresh].map((m) => m.page);
      await Promise.all(devices.map((page) => signIn(page, token)));

      // B saves a turn offline; A saves one and syncs; B comes back and syncs; A syncs again.
      await said(b.page, 'b offline');
      await said(a.page, 'a online');
      expect(await syncNow(a.page, token)).toEqual({ ok: true, pulled: 0 });
      expect(await syncNow(b.page, token)).toEqual({ ok: true, pulled: 1 });
      expect(await syncNow(a.page, token)).toEqual({ ok: true, pulled: 1 });

      // B's clock is 10 minutes behind: A still gets B's turn.
      await setClockOffset(b.page, -600_000);
      await said(b.page, 'b behind');
      expect(await syncNow(b.page, token)).toEqual({ ok: true, pulled: 0 });
      expect(await syncNow(a.page, token)).toEqual({ ok: true, pulled: 1 });

      // C syncs a turn, its clock is set back an hour, and it saves and syncs another.
      await said(c.page, 'c first');
      expect(await syncNow(c.page, token)).toEqual({ ok: true, pulled: 3 });
      await setClockOffset(c.page, -3_600_000);
      await said(c.page, 'c after the clock went back');
      expect(await syncNow(c.page, token)).toEqual({ ok: true, pulled: 0 });

      const all = ['a online', 'b behind', 'b offline', 'c after the clock went back', 'c first'];
      expect(await syncNow(a.page, token)).toEqual({ ok: true, pulled: 2 });
      expect(await syncNow(b.page, token)).toEqual({ ok: true, pulled: 2 });
      expect(await syncNow(fresh.page, token)).toEqual({ ok: true, pulled: 5 });
      for (const page of devices) {
        expect(await syncNow(page, token)).toEqual({ ok: true, pulled: 0 });
        expect(await texts(page)).toEqual(all);
      }
    } finally {
      await Promise.all([a, b, c, fresh].map((m) => m.close()));
      await bridge.close();
    }
  });
});
