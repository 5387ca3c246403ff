import { mkdirSync, writeFileSync } from 'node:fs';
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
import { recordsContractCases } from './memory-records/cases';
import {
  FIRST_IDB_STORES,
  FIRST_STORE_SECRET,
  FIRST_STORE_TEXT,
  firstSchemaStore,
  seedIndexedDb,
  seedSqlite,
} from './fixtures/first-schema-store';
import { tokenFor } from '../../web/memory/store/contract';

// The memory records (exchanges, embeddings, recall, the entity graph, documents) in real
// Chromium on both back ends: IndexedDB as in a browser, and SQLite through the real C++ SQL
// service behind a thin fake of the host bridge. Each case runs on a fresh profile and database.

const origin = new URL(workerStandinUrl()).origin;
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

describe.each(memoryBackends)('a store made by the first schema on %s', (backend) => {
  it('opens, reads what it holds and takes new records beside them', async () => {
    const fixture = firstSchemaStore(Date.now());
    const bridge = backend === 'sqlite' ? new SqlBridge() : undefined;
    if (bridge) await seedSqlite(bridge, fixture);
    const memory = await openMemoryPage(
      browser,
      origin,
      bundle,
      bridge,
      bridge ? undefined : (page) => page.evaluate(seedIndexedDb, { stores: FIRST_IDB_STORES, records: fixture.records }),
    );
    try {
      const seen = await memory.page.evaluate(
        async ({ salt, token }) => {
          const r = window.__records!;
          localStorage.setItem('vora_enc_salt', salt);
          const texts = async () => (await r.exchanges.listExchanges()).map((e) => [e.id.slice(0, 3), e.userMessage, e.assistantMessage]);
          const signedOut = await texts();
          await r.exchanges.saveExchange('s1', 'enc1: looks sealed, is not', 'kept whole');
          await window.__memory!.crypto.deriveAtRestKey(token);
          await r.exchanges.saveExchange('s1', 'sealed now', 'ok');
          await r.graph.addRelationship('ana', 'lisbon', 'lives_in');
          await r.graph.saveEntity({ id: 'bea', type: 'person', name: 'Bea', confidence: 0.5 });
          await r.embeddings.saveEmbedding('new-1', 'sealed now', [0, 1, 0]);
          await r.documents.saveDocument({ id: 'doc-new', title: 'New', content: 'draft' });
          return {
            signedOut,
            signedIn: await texts(),
            weights: (await r.graph.listRelationships()).map((x) => [x.key, x.weight]),
            entities: (await r.graph.listEntities()).map((e) => e.id).sort(),
            embeddings: (await r.embeddings.listEmbeddings()).map((e) => [e.id, e.text, e.vector]).sort(),
            recalled: await r.recall.recallSimilar([1, 0, 0]),
            name: await window.__memory!.store.getMeta('user_name'),
            documents: (await r.documents.listDocuments()).map((d) => [d.id, d.content, d.synced]).sort(),
          };
        },
        { salt: fixture.salt, token: tokenFor(FIRST_STORE_SECRET) },
      );
      expect(seen).toEqual({
        signedOut: [
          ['old', '', 'On level 2.'],
          ['old', 'said while signed out', 'noted'],
        ],
        signedIn: [
          ['old', FIRST_STORE_TEXT, 'On level 2.'],
          ['old', 'said while signed out', 'noted'],
          ['s1-', 'enc1: looks sealed, is not', 'kept whole'],
          ['s1-', 'sealed now', 'ok'],
        ],
        weights: [['ana||lisbon||lives_in', 2]],
        entities: ['ana', 'bea'],
        embeddings: [
          ['new-1', 'sealed now', [0, 1, 0]],
          ['old-1', 'said while signed out', [1, 0, 0]],
        ],
        recalled: ['said while signed out'],
        name: 'Ana',
        documents: [
          ['doc-new', 'draft', false],
          ['doc-old', 'old notes', true],
        ],
      });
    } finally {
      await memory.close();
      await bridge?.close();
    }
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
