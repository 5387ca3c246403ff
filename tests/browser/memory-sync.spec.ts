import path from 'node:path';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchChromium } from './support';
import {
  bundleMemoryEntry,
  memoryBackends,
  openMemoryPage,
  SqlBridge,
  withMemoryPage,
  type MemoryBackend,
  type MemoryPage,
} from './memory-store/harness';
import { syncContractCases } from './memory-sync/cases';

// Long-term memory and synchronisation in real Chromium on both back ends, against the real
// backend stand-in: the contract cases one page each, then two devices syncing as one user.

const standinUrl = inject('standinUrl');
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
