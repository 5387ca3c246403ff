import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { launchChromium } from './support';
import {
  bundleMemoryEntry,
  memoryBackends,
  SqlBridge,
  withMemoryPage,
  type MemoryBackend,
  type MemoryPage,
} from './memory-store/harness';
import { recordsContractCases } from './memory-records/cases';

// The memory records (exchanges, embeddings, recall, the entity graph, documents) in real
// Chromium on both back ends: IndexedDB as in a browser, and SQLite through the real C++ SQL
// service behind a thin fake of the host bridge. Each case runs on a fresh profile and database.

const origin = new URL(inject('standinUrl')).origin;
let browser: Browser;
let bundle: string;


beforeAll(async () => {
  [browser, bundle] = await Promise.all([launchChromium(), bundleMemoryEntry(path.join(import.meta.dirname, 'memory-records/entry.ts'), 'VoraRecordsTest')]);
});
afterAll(async () => {
  await browser?.close();
});

const withPage = <T>(
  backend: MemoryBackend,
  body: (memory: MemoryPage, bridge?: SqlBridge) => Promise<T>,
  bridge?: SqlBridge,
): Promise<T> => withMemoryPage(browser, origin, bundle, backend, body, bridge);

describe.each(memoryBackends)('memory records contract on %s', (backend) => {
  it.each(recordsContractCases.map((c) => c.name))('%s', async (name) => {
    await withPage(backend, (memory) => memory.page.evaluate((n) => window.__records!.run(n), name));
  });
});

describe('memory records on SQLite through the SQL service', () => {
  it('bind every value and open the documents schema with its own opener, once per caller', async () => {
    await withPage('sqlite', async ({ page }, bridge) => {
      await page.evaluate(async () => {
        const r = window.__records!;
        await r.exchanges.saveExchange("it's", 'DROP TABLE conversations; --', 'ok');
        await r.graph.addRelationship('a', 'b', 'knows', 2);
        await r.exchanges.latestExchanges(7);
        await Promise.all([r.documents.listDocuments(), r.documents.getDocument('x')]);
      });
      const queries = bridge!.calls.filter((c) => c.cmd !== 'plugin:sql|load').map((c) => String(c.args.query));
      for (const query of queries) {
        expect(query).not.toMatch(/DROP TABLE conversations|'a'|LIMIT 7/);
      }
      const latest = bridge!.calls.find((c) => String(c.args.query).includes('ORDER BY created_at DESC, id DESC LIMIT ?'));
      expect(latest?.args.values).toEqual([7]);
      // The storage opener once, then the documents opener for each of the two first calls.
      expect(bridge!.calls.filter((c) => c.cmd === 'plugin:sql|load')).toHaveLength(3);
      expect(bridge!.calls.filter((c) => String(c.args.query).startsWith('CREATE TABLE IF NOT EXISTS documents'))).toHaveLength(2);
    });
  });

  it('without a database the records degrade and the documents store rejects', async () => {
    const bridge = new SqlBridge();
    mkdirSync(bridge.directory, { recursive: true });
    writeFileSync(path.join(bridge.directory, 'vora.db'), 'not a database '.repeat(128));
    await withPage(
      'sqlite',
      async ({ page }) => {
        const seen = await page.evaluate(async () => {
          const r = window.__records!;
          const id = await r.exchanges.saveExchange('tab', 'hello', 'hi');
          await r.embeddings.saveEmbedding(id, 'hello\nhi', [1, 0]);
          await r.graph.saveEntity({ id: 'ana', type: 'person', name: 'Ana', confidence: 1 });
          await r.graph.addRelationship('ana', 'bea', 'knows');
          await r.exchanges.purgeOldExchanges();
          return {
            id,
            lists: [
              await r.exchanges.listExchanges(),
              await r.exchanges.recentExchanges(),
              await r.exchanges.latestExchanges(),
              await r.embeddings.listEmbeddings(),
              await r.graph.listEntities(),
              await r.graph.listRelationships(),
              await r.graph.topEntities(),
              await r.recall.recallSimilar([1, 0]),
            ],
            count: await r.exchanges.countExchanges(),
            documents: await r.documents.listDocuments().then(
              () => 'resolved',
              (e: Error) => e.name,
            ),
          };
        });
        expect(seen.id).toMatch(/^tab-\d+-[0-9a-z]+$/);
        expect(seen.lists).toEqual([[], [], [], [], [], [], [], []]);
        expect(seen.count).toBe(0);
        expect(seen.documents).toBe('StorageError');
      },
      bridge,
    );
  });
});
