// Contract cases for the memory records (exchanges, embeddings, recall, the entity graph and
// documents): each must hold on both back ends. They run inside the page with a fake clock and
// throw an Error that says what differed.

import type { RawAccess } from '../../../web/memory/store/contract';
import type * as cryptoModule from '../../../web/memory/crypto';
import type * as documentsModule from '../../../web/memory/documents';
import type * as embeddingsModule from '../../../web/memory/embeddings/store';
import type * as exchangesModule from '../../../web/memory/exchanges';
import type * as graphModule from '../../../web/memory/graph';
import type * as recallModule from '../../../web/memory/recall';

export interface RecordsEnv {
  exchanges: typeof exchangesModule;
  embeddings: typeof embeddingsModule;
  graph: typeof graphModule;
  recall: typeof recallModule;
  documents: typeof documentsModule;
  crypto: typeof cryptoModule;
  raw: RawAccess;
}

export interface RecordsCase {
  name: string;
  run(env: RecordsEnv): Promise<void>;
}

const DAY = 86_400_000;
const T0 = 1_765_000_000_000;

function same(actual: unknown, expected: unknown, what: string): void {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(`${what}: expected ${e}, got ${a}`);
}

function check(condition: boolean, what: string): void {
  if (!condition) throw new Error(what);
}

async function rejects(promise: Promise<unknown>, what: string): Promise<string> {
  try {
    await promise;
  } catch (error) {
    return error instanceof Error ? error.message : String(error);
  }
  throw new Error(`${what}: expected a rejection`);
}

/** A fake clock for the page: Date.now() answers `now` until the case ends. */
class Clock {
  private readonly real = Date.now;
  constructor(public now: number) {
    Date.now = () => this.now;
  }
  tick(ms = 1): number {
    this.now += ms;
    return this.now;
  }
  restore(): void {
    Date.now = this.real;
  }
}

async function withClock(start: number, body: (clock: Clock) => Promise<void>): Promise<void> {
  const clock = new Clock(start);
  try {
    await body(clock);
  } finally {
    clock.restore();
  }
}

const column = (raw: RawAccess, camel: string) =>
  raw.backend === 'sqlite' ? camel.replace(/[A-Z]/g, (c) => `_${c.toLowerCase()}`) : camel;

/** A JWT-shaped token: the at-rest key comes from its subject. */
function tokenFor(sub: string): string {
  const part = (value: unknown) => btoa(JSON.stringify(value)).replace(/=+$/, '').replace(/\+/g, '-').replace(/\//g, '_');
  return `${part({ alg: 'HS256', typ: 'JWT' })}.${part({ sub, exp: 4102444800 })}.c2ln`;
}

// A unit vector in 4 dimensions whose cosine with [1, 0, 0, 0] is `score`.
const at = (score: number) => [score, Math.sqrt(1 - score * score), 0, 0];

export const recordsContractCases: RecordsCase[] = [
  {
    name: 'a text kept in the clear that begins with "enc1:" reads back whole',
    async run({ exchanges, embeddings, documents, crypto }) {
      crypto.clearAtRestKey();
      const text = 'enc1: remind me to call Ana';
      await exchanges.saveExchange('s1', text, 'enc1:!');
      await embeddings.saveEmbedding('e1', text, [1, 0]);
      const id = await documents.saveDocument({ title: 't', content: text });
      const read = async () => [
        (await exchanges.listExchanges()).map((e) => [e.userMessage, e.assistantMessage]),
        (await embeddings.listEmbeddings()).map((e) => e.text),
        (await documents.getDocument(id))?.content,
      ];
      const expected = [[[text, 'enc1:!']], [text], text];
      same(await read(), expected, 'signed out');
      await crypto.deriveAtRestKey(tokenFor('user-1'));
      same(await read(), expected, 'signed in');
    },
  },
  {
    name: 'no record is stored without its key',
    async run({ documents, raw }) {
      await documents.listDocuments();
      const keyless: Array<[string, Record<string, unknown>]> = [
        ['conversations', { id: null, sessionId: 's', userMessage: 'u', assistantMessage: 'a', createdAt: 1 }],
        ['embeddings', { id: null, text: 't', vector: '[]', createdAt: 1 }],
        ['entities', { id: null, type: 'person', name: 'n', confidence: 1, createdAt: 1 }],
        ['relationships', { key: null, fromId: 'a', toId: 'b', type: 'knows', weight: 1, updatedAt: 1 }],
        ['metadata', { key: null, value: 'v' }],
        ['documents', { id: null, title: 't', content: 'c', createdAt: 1, updatedAt: 1, synced: 0 }],
      ];
      if (raw.backend === 'sqlite') {
        keyless.push(['meetings', { id: null, startedAt: 1 }]);
        keyless.push(['meeting_segments', { id: null, meetingId: 'm', text: 't', timestampMs: 1 }]);
      }
      for (const [table, record] of keyless) await rejects(raw.write(table, record), `${table} without a key`);
    },
  },
  {
    name: 'exchanges are stored encrypted and listed in time order',
    async run({ exchanges, crypto, raw }) {
      await crypto.deriveAtRestKey(tokenFor('user-1'));
      await withClock(T0, async (clock) => {
        const ids: string[] = [];
        for (let i = 0; i < 10; i++) {
          ids.push(await exchanges.saveExchange(i % 2 ? 'tab-b' : 'tab-a', `question ${i}`, `answer ${i}`));
          clock.tick(1_000);
        }
        check(/^tab-a-1765000000000-[0-9a-z]+$/.test(ids[0] as string), `id form: ${ids[0]}`);
        const row = await raw.read('conversations', ids[3] as string);
        const kept = String(row?.[column(raw, 'userMessage')]);
        check(kept.startsWith('enc1:'), `stored in the clear: ${kept}`);
        same(row?.[column(raw, 'sessionId')], 'tab-b', 'session stored in the clear');

        same(await exchanges.countExchanges(), 10, 'count');
        const all = await exchanges.listExchanges();
        same(all.map((e) => e.userMessage), [...Array(10).keys()].map((i) => `question ${i}`), 'all, oldest first');
        same(all[0], { id: ids[0], sessionId: 'tab-a', userMessage: 'question 0', assistantMessage: 'answer 0', createdAt: T0 }, 'record');
        same((await exchanges.listExchanges('tab-b')).map((e) => e.assistantMessage), ['answer 1', 'answer 3', 'answer 5', 'answer 7', 'answer 9'], 'one session');
        same((await exchanges.listExchanges('nobody')).length, 0, 'unknown session');
        same((await exchanges.recentExchanges()).map((e) => e.userMessage), [4, 5, 6, 7, 8, 9].map((i) => `question ${i}`), 'recent 6, oldest first');
        same((await exchanges.latestExchanges(3)).map((e) => e.userMessage), ['question 9', 'question 8', 'question 7'], 'latest 3, newest first');
        same((await exchanges.latestExchanges()).length, 10, 'latest default');
        same((await exchanges.recentExchanges(0)).length, 0, 'none asked');
        await rejects(exchanges.latestExchanges(-1), 'negative count');
        await rejects(exchanges.saveExchange('tab', 7 as unknown as string, 'x'), 'non-text message');
        same(await exchanges.countExchanges(), 10, 'nothing stored for refused input');
      });
    },
  },
  {
    name: 'an exchange that cannot be decrypted reads as "" and is marked, its stored text kept',
    async run({ exchanges, crypto, raw }) {
      await crypto.deriveAtRestKey(tokenFor('user-1'));
      const foreign = `enc1:${'A'.repeat(16)}.${'B'.repeat(24)}`;
      await raw.write('conversations', { id: 'x-1', sessionId: 's', userMessage: foreign, assistantMessage: 'plain reply', createdAt: T0 });
      const [record] = await exchanges.listExchanges();
      same(record, { id: 'x-1', sessionId: 's', userMessage: '', assistantMessage: 'plain reply', createdAt: T0, decryptFailed: true }, 'record');
      same((await raw.read('conversations', 'x-1'))?.[column(raw, 'userMessage')], foreign, 'original kept');
    },
  },
  {
    name: 'the purge removes exchanges older than 7 days, to the millisecond',
    async run({ exchanges, raw }) {
      const now = T0 + 30 * DAY;
      const cases = [
        ['too-old', now - 7 * DAY - 1],
        ['exactly-7-days', now - 7 * DAY],
        ['just-inside', now - 7 * DAY + 1],
        ['sync-other-old', now - 9 * DAY],
        ['fresh', now],
      ] as const;
      for (const [id, createdAt] of cases) {
        await raw.write('conversations', { id, sessionId: 's', userMessage: 'u', assistantMessage: 'a', createdAt });
      }
      await withClock(now, async () => {
        await exchanges.purgeOldExchanges();
      });
      same((await exchanges.listExchanges()).map((e) => e.id), ['exactly-7-days', 'just-inside', 'fresh'], 'kept');
    },
  },
  {
    name: 'embeddings keep the newest 500: the 501st drops exactly the oldest, a re-save does not grow',
    async run({ embeddings, crypto, raw }) {
      crypto.clearAtRestKey();
      await withClock(T0, async (clock) => {
        for (let i = 0; i < 500; i++) {
          await embeddings.saveEmbedding(`e${i}`, `text ${i}`, [i, 1]);
          clock.tick();
        }
        same((await embeddings.listEmbeddings()).length, 500, 'at the cap');
        await embeddings.saveEmbedding('e0', 'text 0 again', [0, 2]); // now the newest
        clock.tick();
        same((await embeddings.listEmbeddings()).length, 500, 're-save keeps the count');
        await embeddings.saveEmbedding('e500', 'text 500', [500, 1]);
        const ids = new Set((await embeddings.listEmbeddings()).map((e) => e.id));
        same(ids.size, 500, 'count after the 501st');
        check(!ids.has('e1') && ids.has('e0') && ids.has('e2') && ids.has('e500'), 'the oldest (e1) went');
        const latest = await embeddings.latestEmbeddings(3);
        same(latest.map((e) => [e.id, e.text, e.vector, e.createdAt]), [
          ['e500', 'text 500', [500, 1], T0 + 501],
          ['e0', 'text 0 again', [0, 2], T0 + 500],
          ['e499', 'text 499', [499, 1], T0 + 499],
        ], 'latest 3');
        same((await embeddings.latestEmbeddings()).length, 50, 'latest default');
      });
      same(typeof (await raw.read('embeddings', 'e0'))?.vector, raw.backend === 'sqlite' ? 'string' : 'object', 'vector storage');
    },
  },
  {
    name: 'embedding texts are encrypted, bad vectors are refused, and a damaged stored vector reads as []',
    async run({ embeddings, crypto, raw }) {
      await crypto.deriveAtRestKey(tokenFor('user-1'));
      await embeddings.saveEmbedding('ok', 'I met Ana in Lisbon\nHow nice!', [0.6, 0.8]);
      check(String((await raw.read('embeddings', 'ok'))?.text).startsWith('enc1:'), 'text encrypted');
      for (const bad of [[1, Number.NaN], [Infinity], 'not a list', [1, '2']]) {
        await rejects(embeddings.saveEmbedding('bad', 'x', bad as number[]), `vector ${JSON.stringify(bad)}`);
      }
      await rejects(embeddings.saveEmbedding('', 'x', [1]), 'empty id');
      await embeddings.saveEmbedding('empty', 'embedding failed', []);
      await raw.write('embeddings', { id: 'damaged', text: 'x', vector: raw.backend === 'sqlite' ? '[1, 2' : 'nope', createdAt: 1 });
      const all = new Map((await embeddings.listEmbeddings()).map((e) => [e.id, e]));
      same([...all.keys()].sort(), ['damaged', 'empty', 'ok'], 'ids');
      same(all.get('ok')?.text, 'I met Ana in Lisbon\nHow nice!', 'decrypted');
      same(all.get('ok')?.vector, [0.6, 0.8], 'vector');
      same(all.get('empty')?.vector, [], 'empty vector kept');
      same(all.get('damaged')?.vector, [], 'damaged vector');
    },
  },
  {
    name: 'recall gives the texts of the best matches above 0.3 among the 200 newest',
    async run({ embeddings, recall, crypto, raw }) {
      crypto.clearAtRestKey();
      const query = [1, 0, 0, 0];
      same(await recall.recallSimilar(query), [], 'nothing stored');
      await withClock(T0, async (clock) => {
        // The oldest is a perfect match but falls outside the 200 newest.
        await embeddings.saveEmbedding('too-old', 'forgotten', [1, 0, 0, 0]);
        for (let i = 0; i < 196; i++) {
          clock.tick();
          await embeddings.saveEmbedding(`noise-${i}`, `noise ${i}`, at(0.1));
        }
        for (const [id, score] of [['point-three', 0], ['just-above', 0.31], ['best', 0.9], ['empty', -1]] as const) {
          clock.tick();
          // Cosine exactly 0.3: 3 / sqrt(9 + 81 + 9 + 1).
          await embeddings.saveEmbedding(id, id, score === 0 ? [3, 9, 3, 1] : score < 0 ? [] : at(score));
        }
        // Vectors of another length score 0, even when their common part matches exactly.
        for (const [id, vector] of [['shorter', [1, 0]], ['longer', [1, 0, 0, 0, 0]]] as const) {
          clock.tick();
          await embeddings.saveEmbedding(id, id, [...vector]);
        }
      });
      same(await recall.recallSimilar(query, 3), ['best', 'just-above'], 'top 3 above 0.3');
      same(await recall.recallSimilar(query, 1), ['best'], 'k = 1');
      same(await recall.recallSimilar([], 3), [], 'an empty query vector recalls nothing');
      // A match whose text cannot be decrypted is left out.
      await raw.write('embeddings', {
        id: 'unreadable',
        text: `enc1:${'A'.repeat(16)}.${'B'.repeat(24)}`,
        vector: raw.backend === 'sqlite' ? '[1,0,0,0]' : [1, 0, 0, 0],
        createdAt: T0 + 1_000,
      });
      same(await recall.recallSimilar(query, 3), ['best', 'just-above'], 'unreadable left out');
    },
  },
  {
    name: 'relationship weights add under one key per source, target and type',
    async run({ graph }) {
      await withClock(T0, async (clock) => {
        await graph.addRelationship('ana', 'lisbon', 'lives_in');
        clock.tick(10);
        await graph.addRelationship('ana', 'lisbon', 'lives_in');
        same((await graph.listRelationships()).map((r) => [r.key, r.weight, r.updatedAt]), [['ana||lisbon||lives_in', 2, T0 + 10]], 'twice');
        clock.tick(10);
        await graph.addRelationship('ana', 'lisbon', 'lives_in', 0.5);
        await graph.addRelationship('lisbon', 'ana', 'lives_in');
        const byKey = new Map((await graph.listRelationships()).map((r) => [r.key, r]));
        same(byKey.get('ana||lisbon||lives_in'), { key: 'ana||lisbon||lives_in', fromId: 'ana', toId: 'lisbon', type: 'lives_in', weight: 2.5, updatedAt: T0 + 20 }, 'plus 0.5');
        same(byKey.get('lisbon||ana||lives_in')?.weight, 1, 'swapped direction is its own relationship');
      });
      for (const weight of ['3', Number.NaN, null]) {
        await rejects(graph.addRelationship('ana', 'lisbon', 'lives_in', weight as number), `weight ${String(weight)}`);
      }
      same((await graph.listRelationships()).find((r) => r.fromId === 'ana')?.weight, 2.5, 'refused weights added nothing');
    },
  },
  {
    name: 'entities upsert keeping their first creation time, and rank by graph weight',
    async run({ graph }) {
      await withClock(T0, async (clock) => {
        const entity = (id: string, name = id) => ({ id, type: 'person', name, confidence: 0.5 });
        for (const id of ['carl', 'ana', 'bea', 'dan', 'eve', 'zoe']) await graph.saveEntity(entity(id));
        clock.tick(5_000);
        await graph.saveEntity({ id: 'ana', type: 'friend', name: 'Ana Lima', confidence: 0.9 });
        same((await graph.listEntities()).find((e) => e.id === 'ana'), { id: 'ana', type: 'friend', name: 'Ana Lima', confidence: 0.9, createdAt: T0 }, 'updated, first time kept');
        same((await graph.listEntities()).length, 6, 'no duplicate');

        await graph.addRelationship('ana', 'bea', 'knows', 2); // ana 2, bea 2
        await graph.addRelationship('carl', 'bea', 'knows', 1); // carl 1, bea 3
        // A self-loop counts twice: dan 2.5, between bea and ana (once would put him after
        // carl, three times ahead of bea).
        await graph.addRelationship('dan', 'dan', 'self', 1.25);
        await graph.addRelationship('eve', 'ghost', 'knows', 0); // eve weighs 0, like zoe
        await graph.addRelationship('ghost', 'carl', 'knows', 1); // carl 2; ghost is no entity
        same((await graph.topEntities()).map((e) => e.id), ['bea', 'dan', 'ana', 'carl', 'eve', 'zoe'], 'ranked, ties by id');
        same((await graph.topEntities(2)).map((e) => e.id), ['bea', 'dan'], 'cut to n');
        same((await graph.topEntities(1))[0], { id: 'bea', type: 'person', name: 'bea', confidence: 0.5, createdAt: T0 }, 'entity record');

        await graph.deleteEntity('bea');
        same((await graph.topEntities()).map((e) => e.id), ['dan', 'ana', 'carl', 'eve', 'zoe'], 'deleted entity not ranked');
        same((await graph.listRelationships()).filter((r) => r.toId === 'bea').length, 2, 'its relationships stay');
        await graph.deleteEntity('nobody');
      });
      for (const bad of [{ type: 't', name: 'n', confidence: 1 }, { id: '', type: 't', name: 'n', confidence: 1 }, { id: 'x', type: 't', name: 'n', confidence: '1' }]) {
        await rejects(graph.saveEntity(bad as never), `entity ${JSON.stringify(bad)}`);
      }
      same((await graph.listEntities()).length, 5, 'refused entities not stored');
    },
  },
  {
    name: 'documents keep their creation time, lose their synced flag on every save, and list newest first',
    async run({ documents, crypto, raw }) {
      await crypto.deriveAtRestKey(tokenFor('user-1'));
      await withClock(T0, async (clock) => {
        const first = await documents.saveDocument({ title: 'Plan', content: 'Buy **milk**' });
        check(/^doc-1765000000000-[0-9a-z]+$/.test(first), `local id ${first}`);
        same(await documents.getDocument(first), { id: first, title: 'Plan', docType: null, content: 'Buy **milk**', createdAt: T0, updatedAt: T0, synced: false }, 'saved');
        check(String((await raw.read('documents', first))?.content).startsWith('enc1:'), 'content encrypted');
        await documents.markDocumentSynced(first);
        same((await documents.getDocument(first))?.synced, true, 'marked');
        same((await documents.getDocument(first))?.updatedAt, T0, 'marking keeps updatedAt');

        clock.tick(1_000);
        await documents.saveDocument({ id: 'srv/42?x#y', title: 'Notes', docType: 'meeting', content: 'We met.' });
        clock.tick(1_000);
        await documents.saveDocument({ id: 'c', title: 'Third', content: '' });
        clock.tick(1_000);
        await documents.saveDocument({ id: first, title: 'Plan v2', content: 'Buy oat milk' });
        same(await documents.getDocument(first), { id: first, title: 'Plan v2', docType: null, content: 'Buy oat milk', createdAt: T0, updatedAt: T0 + 3_000, synced: false }, 're-saved');
        const notes = await documents.getDocument('srv/42?x#y');
        same([notes?.docType, notes?.createdAt, notes?.updatedAt], ['meeting', T0 + 1_000, T0 + 1_000], 'new id: created = updated');
        same((await documents.listDocuments()).map((d) => d.id), ['c', 'srv/42?x#y', first], 'newest created first');

        const unsynced = (await documents.unsyncedDocuments()).map((d) => d.id);
        same(unsynced, raw.backend === 'sqlite' ? [first, 'srv/42?x#y', 'c'] : ['c', 'srv/42?x#y', first], 'unsynced order');
      });
      same(await documents.getDocument('missing'), null, 'missing');
      await documents.markDocumentSynced('missing');
      await documents.deleteDocument('missing');
      same(await documents.getDocument('missing'), null, 'marking or deleting a missing id creates nothing');
      await documents.deleteDocument('c');
      same((await documents.listDocuments()).length, 2, 'deleted');
      await rejects(documents.saveDocument({ content: 'no title' } as never), 'missing title');
      same((await documents.listDocuments()).length, 2, 'nothing stored without a title');
    },
  },
  {
    name: 'a document that cannot be decrypted reads as "" and is marked, and marking it synced keeps its content',
    async run({ documents, crypto, raw }) {
      await crypto.deriveAtRestKey(tokenFor('user-1'));
      await documents.listDocuments(); // runs the documents schema in the shell
      const foreign = `enc1:${'A'.repeat(16)}.${'B'.repeat(24)}`;
      await raw.write('documents', { id: 'old', title: 'Old key', docType: null, content: foreign, createdAt: T0, updatedAt: T0, synced: 0 });
      same(await documents.listDocuments(), [{ id: 'old', title: 'Old key', docType: null, content: '', createdAt: T0, updatedAt: T0, synced: false, decryptFailed: true }], 'listed');
      await documents.markDocumentSynced('old');
      const row = await raw.read('documents', 'old');
      same([row?.content, row?.synced], [foreign, 1], 'content kept');
    },
  },
  {
    name: 'documents operations started together on a fresh page all succeed',
    async run({ documents }) {
      const [saved, listed, missing] = await Promise.all([
        documents.saveDocument({ id: 'together', title: 'T', content: 'x' }),
        documents.listDocuments(),
        documents.getDocument('nothing'),
      ]);
      same([saved, Array.isArray(listed), missing], ['together', true, null], 'results');
      same((await documents.getDocument('together'))?.content, 'x', 'stored');
    },
  },
];
