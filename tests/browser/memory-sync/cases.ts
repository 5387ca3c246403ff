// Contract cases for long-term memory and synchronisation: each runs inside the page on both
// back ends, against the real backend stand-in of the page's own origin, with a fake clock, and
// throws an Error that says what differed. Every case signs in a user of its own; the stand-in's
// scripted faults are set from the page and cleared when the case ends.

import type { RawAccess } from '../../../web/memory/store/contract';
import type * as cryptoModule from '../../../web/memory/crypto';
import type * as deviceModule from '../../../web/memory/device';
import type * as documentsModule from '../../../web/memory/documents';
import type * as embeddingsModule from '../../../web/memory/embeddings/store';
import type * as exchangesModule from '../../../web/memory/exchanges';
import type * as extractionModule from '../../../web/memory/extraction';
import type * as graphModule from '../../../web/memory/graph';
import type * as storeModule from '../../../web/memory/store';
import type * as syncModule from '../../../web/memory/sync';

export interface SyncEnv {
  crypto: typeof cryptoModule;
  device: typeof deviceModule;
  documents: typeof documentsModule;
  embeddings: typeof embeddingsModule;
  exchanges: typeof exchangesModule;
  extraction: typeof extractionModule;
  graph: typeof graphModule;
  store: typeof storeModule;
  sync: typeof syncModule;
  raw: RawAccess;
}

export interface SyncCase {
  name: string;
  run(env: SyncEnv): Promise<void>;
}

const T0 = 1_765_000_000_000;
/** A stored text that no key decrypts. */
const UNREADABLE = `enc1:${'A'.repeat(16)}.${'B'.repeat(24)}`;

function same(actual: unknown, expected: unknown, what: string): void {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(`${what}: expected ${e}, got ${a}`);
}

function check(condition: boolean, what: string): void {
  if (!condition) throw new Error(what);
}

/** Date.now() answers `now` until the case ends. */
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

export interface Recorded {
  method: string;
  path: string;
  query: string;
  body: string;
  headers: Record<string, string>;
}

/** The page's view of the stand-in: sessions, fault rules, the request log and direct calls. */
export class Backend {
  /** The stand-in's address: the page's own origin unless set (the desktop program's page). */
  static base = '';

  constructor(readonly token: string) {}

  static async signIn(sub: string): Promise<string> {
    const res = await fetch(`${Backend.base}/__control/auth/session`, { method: 'POST', body: JSON.stringify({ sub }) });
    if (!res.ok) throw new Error(`no session: ${res.status}`);
    return ((await res.json()) as { access_token: string }).access_token;
  }

  static async rule(rule: Record<string, unknown>): Promise<void> {
    const res = await fetch(`${Backend.base}/__control/rules`, { method: 'POST', body: JSON.stringify(rule) });
    if (!res.ok) throw new Error(`rule refused: ${res.status}`);
  }

  static async clearRules(): Promise<void> {
    await fetch(`${Backend.base}/__control/rules`, { method: 'DELETE' });
  }

  /** The requests this user sent to `path`, oldest first. */
  async requests(path: string): Promise<Recorded[]> {
    const res = await fetch(`${Backend.base}/__control/requests?path=${encodeURIComponent(path)}`);
    const rows = (await res.json()) as Recorded[];
    return rows.filter((row) =>
      Object.entries(row.headers).some(([name, value]) => name.toLowerCase() === 'authorization' && value === `Bearer ${this.token}`),
    );
  }

  async call(method: string, path: string, body?: unknown): Promise<unknown> {
    const res = await fetch(`${Backend.base}${path}`, {
      method,
      headers: { Authorization: `Bearer ${this.token}`, 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!res.ok) throw new Error(`${method} ${path}: ${res.status}`);
    return res.json();
  }

  /** Uploads context entries as another device would. */
  pushContext(deviceId: string, entries: Record<string, unknown>): Promise<unknown> {
    return this.call('POST', '/sync/context', {
      device_id: deviceId,
      entries: Object.entries(entries).map(([key, value]) => ({ key, value: typeof value === 'string' ? value : JSON.stringify(value) })),
    });
  }
}

let userCount = 0;

/** Signs a fresh user in on this page: the token stored, the at-rest key derived, the store claimed. */
async function signIn(env: SyncEnv, name: string): Promise<Backend> {
  const token = await Backend.signIn(`${name}-${env.raw.backend}-${Date.now().toString(36)}-${++userCount}-${Math.random().toString(36).slice(2)}`);
  localStorage.setItem('vora_token', token);
  await env.crypto.deriveAtRestKey(token);
  return new Backend(token);
}

async function withCase(start: number, body: (clock: Clock) => Promise<void>): Promise<void> {
  const clock = new Clock(start);
  try {
    await body(clock);
  } finally {
    clock.restore();
    await Backend.clearRules();
  }
}

const localTime = (day: number, hour: number, minute = 0) => new Date(2025, 11, day, hour, minute).getTime();

async function graphState(env: SyncEnv) {
  const entities = (await env.graph.listEntities()).map((e) => [e.id, e.name, e.confidence]).sort();
  const relationships = (await env.graph.listRelationships()).map((r) => [r.key, r.weight]).sort();
  return { entities, relationships };
}

/** The arrival stamps of the user's turns at the backend, in arrival order. */
async function arrivalStamps(backend: Backend): Promise<number[]> {
  const answer = (await backend.call('GET', '/sync/conversations?after_seq=0&limit=1000')) as { turns: Array<{ arrival_seq: number }> };
  return answer.turns.map((t) => t.arrival_seq);
}

type RawExchange = {
  id: string;
  sessionId: string;
  userMessage: string;
  assistantMessage: string;
  createdAt: number;
  seq: number;
};

/** An exchange's stored record as it is (texts as stored), in the form raw.write takes. */
async function rawExchange(raw: RawAccess, id: string): Promise<RawExchange> {
  const row = await raw.read('conversations', id);
  if (!row) throw new Error(`no exchange ${id}`);
  const field = (camel: string) => row[raw.backend === 'sqlite' ? camel.replace(/[A-Z]/g, (c) => `_${c.toLowerCase()}`) : camel];
  return {
    id,
    sessionId: String(field('sessionId')),
    userMessage: String(field('userMessage')),
    assistantMessage: String(field('assistantMessage')),
    createdAt: Number(field('createdAt')),
    seq: Number(field('seq')),
  };
}

export const syncContractCases: SyncCase[] = [
  {
    name: 'extraction applies deletions before additions, a missing weight adds 1, and unreadable answers change nothing',
    async run(env) {
      const { extraction, graph } = env;
      const backend = await signIn(env, 'extract');
      await withCase(T0, async () => {
        await graph.saveEntity({ id: 'cid', type: 'person', name: 'Cid', confidence: 0.5 });
        const script = {
          entities: [
            { id: 'ana', type: 'person', name: 'Ana', confidence: 0.9 },
            { id: 'lisbon', type: 'place', name: 'Lisbon', confidence: 0.8 },
            { id: '', type: 'person', name: 'no id', confidence: 1 },
          ],
          relationships: [{ fromId: 'ana', toId: 'lisbon', type: 'lives_in' }, { fromId: 'ana', toId: 'cid', type: 'knows', weight: 0.5 }],
          deletions: ['ana', 'cid'],
        };
        await extraction.extractMemory(`I met Ana #memory ${JSON.stringify(script)}`, 'Nice!');
        same(await graphState(env), {
          entities: [['ana', 'Ana', 0.9], ['lisbon', 'Lisbon', 0.8]],
          relationships: [['ana||cid||knows', 0.5], ['ana||lisbon||lives_in', 1]],
        }, 'after the first extraction');
        const sent = await backend.requests('/memory/extract');
        same(sent.length, 1, 'one request');
        same(JSON.parse(sent[0]!.body), { userMessage: `I met Ana #memory ${JSON.stringify(script)}`, assistantMessage: 'Nice!' }, 'request body');

        await extraction.extractMemory('We talked about Ana and Lisbon again.', 'Good.');
        const before = await graphState(env);
        same(before.relationships.find(([key]) => key === 'topic-ana||topic-lisbon||mentioned_with'), ['topic-ana||topic-lisbon||mentioned_with', 1], 'scripted default weight');

        for (const fault of [
          { status: 500, body: { detail: 'down' } },
          { status: 200, body: 'this is not json', content_type: 'text/plain' },
          { status: 200, body: { entities: [{ id: 'x', type: 't', name: 'X', confidence: 1 }] } },
        ]) {
          await Backend.rule({ path: '/memory/extract', times: 1, ...fault });
          await extraction.extractMemory('Ana and Lisbon once more', 'ok');
          same(await graphState(env), before, `unchanged after ${JSON.stringify(fault)}`);
        }
        localStorage.removeItem('vora_token');
        await extraction.extractMemory('signed out', 'ok');
        same((await backend.requests('/memory/extract')).length, 5, 'nothing sent signed out');
      });
    },
  },
  {
    name: 'reflection: the counter is reset before the request, which carries the newest 20 exchanges newest first',
    async run(env) {
      const { extraction, exchanges, store } = env;
      const backend = await signIn(env, 'reflect');
      await withCase(T0, async (clock) => {
        for (let i = 0; i < 24; i++) {
          await exchanges.saveExchange('tab', i === 23 ? 'last one #persona Keep answers short.' : `turn ${i}`, `reply ${i}`);
          clock.tick(1000);
        }
        await store.setMeta('reflection_count', '8');
        await extraction.maybeReflect();
        same(await store.getMeta('reflection_count'), '9', 'counted');
        same((await backend.requests('/memory/reflect')).length, 0, 'nothing sent before the tenth');
        await extraction.maybeReflect();
        same(await store.getMeta('reflection_count'), '0', 'reset');
        const [sent] = await backend.requests('/memory/reflect');
        const turns = (JSON.parse(sent!.body) as { turns: Array<Record<string, unknown>> }).turns;
        same(turns.length, 20, 'twenty turns');
        same(turns.slice(0, 2).map((t) => t.userMessage), ['last one #persona Keep answers short.', 'turn 22'], 'newest first, in the clear');
        same(Object.keys(turns[0]!).sort(), ['assistantMessage', 'createdAt', 'id', 'sessionId', 'userMessage'], 'exchange fields');
        same(turns[0]!.createdAt, T0 + 23_000, 'milliseconds');
        same(await extraction.getPersonaAddendum(), 'Keep answers short.', 'addendum stored');
        await extraction.maybeReflect();
        same((await backend.requests('/memory/reflect')).length, 1, 'the eleventh sends nothing');

        // A reflection that fails at the backend still leaves the counter at "0" and the addendum.
        await store.setMeta('reflection_count', '9');
        await Backend.rule({ path: '/memory/reflect', status: 503, times: 1 });
        await extraction.maybeReflect();
        same([await store.getMeta('reflection_count'), await extraction.getPersonaAddendum()], ['0', 'Keep answers short.'], 'after a failure');
        // A stored count that is not a number counts as reached; signed out nothing is sent.
        await store.setMeta('reflection_count', 'lots');
        localStorage.removeItem('vora_token');
        await extraction.maybeReflect();
        same(await store.getMeta('reflection_count'), '0', 'unreadable count reset');
        same((await backend.requests('/memory/reflect')).length, 2, 'nothing sent signed out');
      });
    },
  },
  {
    name: 'pattern context: the modal local hour with its tie rule, five names of seven, the trimmed addendum',
    async run(env) {
      const { extraction, exchanges, graph } = env;
      await signIn(env, 'pattern');
      await withCase(T0, async (clock) => {
        same(await extraction.buildPatternContext(), '', 'nothing to say');
        for (const [day, hour] of [[1, 9], [2, 9], [3, 9], [1, 19], [2, 19]] as const) {
          clock.now = localTime(day, hour, 30);
          await exchanges.saveExchange('tab', 'hi', 'hello');
        }
        same(await extraction.buildPatternContext(), 'The user most often talks to Vora in the morning.', 'five exchanges');
        clock.now = localTime(3, 19, 45);
        await exchanges.saveExchange('tab', 'hi', 'hello');
        same(await extraction.buildPatternContext(), 'The user most often talks to Vora in the morning.', 'a tie goes to the earlier hour');
        clock.now = localTime(4, 19, 5);
        await exchanges.saveExchange('tab', 'hi', 'hello');
        same(await extraction.buildPatternContext(), 'The user most often talks to Vora in the evening.', 'the most frequent hour');

        const names = ['Ana', 'Bea', 'Cid', 'Dora', 'Eli', 'Fay', 'Gus'];
        for (const [i, name] of names.entries()) {
          await graph.saveEntity({ id: name.toLowerCase(), type: 'person', name, confidence: 1 });
          await graph.addRelationship(name.toLowerCase(), 'user', 'knows', 10 - i);
        }
        await extraction.setPersonaAddendum('  Prefers short answers.\n');
        same(
          await extraction.buildPatternContext(),
          'The user most often talks to Vora in the evening. Recurring topics and people: Ana, Bea, Cid, Dora, Eli. Prefers short answers.',
          'all three sentences',
        );
      });
    },
  },
  {
    name: 'profile: a stored value that is not an object reads as {}, one field at a time, names and values bounded',
    async run(env) {
      const { extraction, store } = env;
      await signIn(env, 'profile');
      await withCase(T0, async () => {
        for (const stored of ['[1,2]', '"Ana"', '42', 'null', '{"name":', '']) {
          await store.setMeta('profile', stored);
          same(await extraction.getProfile(), {}, `profile ${JSON.stringify(stored)}`);
        }
        await store.setMeta('profile', '{not json');
        await extraction.setProfileField('city', 'Lisboa');
        same(await store.getMeta('profile'), '{"city":"Lisboa"}', 'invalid JSON overwritten by one field');
        await extraction.setProfileField('name', 'Ana');
        await extraction.setProfileField('city', 'Porto');
        same(await extraction.getProfile(), { city: 'Porto', name: 'Ana' }, 'one field replaced, the other kept');
        for (const [key, value] of [
          ['__proto__', { admin: true }],
          ['constructor', 'x'],
          ['prototype', 'x'],
          ['k'.repeat(65), 'x'],
          ['', 'x'],
          ['line\nbreak', 'x'],
          ['notes', 'v'.repeat(1001)],
          ['nested', { a: 1 }],
          ['list', [1]],
        ] as const) {
          await extraction.setProfileField(key, value);
        }
        same(await store.getMeta('profile'), '{"city":"Porto","name":"Ana"}', 'refused names and values change nothing');
        same(Object.getPrototypeOf(await extraction.getProfile()), Object.prototype, 'no prototype swapped in');
        await store.setMeta('profile', JSON.stringify(Object.fromEntries([...Array(100).keys()].map((i) => [`f${i}`, i]))));
        await extraction.setProfileField('one_more', 'x');
        await extraction.setProfileField('f5', 'changed');
        const full = await extraction.getProfile();
        same([Object.keys(full).length, 'one_more' in full, full.f5], [100, false, 'changed'], 'a full profile takes no new field');
        await store.setMeta('profile', '{"__proto__":{"polluted":true},"age":30}');
        same([await extraction.getProfile(), ({} as Record<string, unknown>).polluted], [{ age: 30 }, undefined], 'a stored prototype key is dropped');
      });
    },
  },
  {
    name: 'context upload: nothing from an empty device, otherwise one request with every non-empty entry in order',
    async run(env) {
      const { sync, store, graph, embeddings, device, raw } = env;
      const backend = await signIn(env, 'push');
      await withCase(T0, async (clock) => {
        await store.setMeta('profile', '{}');
        await sync.pushSyncContext();
        same((await backend.requests('/sync/context')).length, 0, 'an empty device sends nothing');
        await store.setMeta('profile', '{"name":"Ana"}');
        await graph.saveEntity({ id: 'ana', type: 'person', name: 'Ana', confidence: 0.9 });
        await graph.addRelationship('ana', 'lisbon', 'lives_in', 2);
        await store.setMeta('profile_skills', '["cooking"]');
        for (let i = 0; i < 105; i++) {
          await embeddings.saveEmbedding(`e${i}`, `text ${i}`, [i, 1]);
          clock.tick();
        }
        // The newest embedding does not decrypt: it must not reach other devices as "".
        await raw.write('embeddings', {
          id: 'unreadable',
          text: UNREADABLE,
          vector: raw.backend === 'sqlite' ? '[1,1]' : [1, 1],
          createdAt: T0 + 1_000_000,
        });
        await sync.pushSyncContext();
        const [sent] = await backend.requests('/sync/context');
        const body = JSON.parse(sent!.body) as { device_id: string; entries: Array<{ key: string; value: string }> };
        same(body.device_id, device.getInstallId(), 'tagged with the installation id');
        check(body.device_id.startsWith('web-'), `installation id ${body.device_id}`);
        same(body.entries.map((e) => e.key), ['profile', 'entities', 'relationships', 'embeddings', 'profile_skills'], 'keys in order');
        const uploaded = JSON.parse(body.entries[3]!.value) as Array<{ id: string; text: string; createdAt: number }>;
        same([uploaded.length, uploaded[0]!.id, uploaded[0]!.text, uploaded[99]!.id], [100, 'e104', 'text 104', 'e5'], 'the 100 newest, texts in the clear');
        same(JSON.parse(body.entries[2]!.value)[0].weight, 2, 'relationship weight');
      });
    },
  },
  {
    name: 'context download merges per key and a second download of the same entries changes nothing',
    async run(env) {
      const { sync, store, graph, embeddings, extraction } = env;
      const backend = await signIn(env, 'pull');
      await withCase(T0, async (clock) => {
        await graph.addRelationship('ana', 'lisbon', 'lives_in', 2);
        await embeddings.saveEmbedding('shared', 'local newer text', [1, 0]);
        await sync.pushSyncContext();
        clock.tick(10_000);
        await backend.pushContext('dev-x', {
          profile: { a: 1, b: 1 },
          entities: [{ id: 'ana', type: 'person', name: 'Ana', confidence: 0.4 }, { id: 'bea', type: 'person', name: 'Bea', confidence: 0.5 }],
          relationships: [{ key: 'ana||lisbon||lives_in', fromId: 'ana', toId: 'lisbon', type: 'lives_in', weight: 3, updatedAt: 1 }],
          embeddings: [{ id: 'old', text: 'from x', vector: [0, 1], createdAt: T0 - 5000 }, { id: 'shared', text: 'older copy', vector: [0, 1], createdAt: T0 - 1 }],
          persona_addendum: 'from x',
        });
        await backend.pushContext('dev-y', {
          profile: { b: 2 },
          entities: [{ id: 'ana', type: 'person', name: 'Ana Maria', confidence: 0.9 }, { id: 'bea', type: 'person', name: 'Bea B', confidence: 0.5 }],
          relationships: [{ fromId: 'ana', toId: 'lisbon', type: 'lives_in', weight: 1 }, { fromId: 'x', toId: 'y', type: 'z', weight: 'heavy' }],
          embeddings: [{ id: 'old', text: 'from y', vector: [1, 1], createdAt: T0 - 4000 }],
          persona_addendum: 'from y',
          profile_identity: '',
        });
        await sync.pullSyncContext(backend.token);
        const after = {
          profile: await extraction.getProfile(),
          graph: await graphState(env),
          addendum: await store.getMeta('persona_addendum'),
          embeddings: (await embeddings.listEmbeddings()).map((e) => [e.id, e.text, e.createdAt]).sort(),
        };
        same(after.profile, { a: 1, b: 2 }, 'profiles: union, newest field wins');
        same(after.graph, {
          entities: [['ana', 'Ana Maria', 0.9], ['bea', 'Bea', 0.5]],
          relationships: [['ana||lisbon||lives_in', 3]],
        }, 'highest confidence (first on a tie); the heaviest weight, not a sum');
        same(after.addendum, 'from y', 'newest non-empty text');
        same(after.embeddings, [['old', 'from x', T0 - 5000], ['shared', 'local newer text', T0]], 'first met, own time kept, newer local kept');
        for (let i = 0; i < 3; i++) {
          await sync.pullSyncContext(backend.token);
          await sync.pushSyncContext();
        }
        same(await graphState(env), after.graph, 'stable over repeated downloads and uploads');
        same(await extraction.getProfile(), after.profile, 'profile stable');
      });
    },
  },
  {
    name: 'a local change not yet uploaded goes up before the download and wins when that upload fails',
    async run(env) {
      const { sync, store, extraction } = env;
      const backend = await signIn(env, 'local-wins');
      await withCase(T0, async () => {
        await backend.pushContext('dev-x', { profile: { city: 'Porto', name: 'Ana' }, persona_addendum: 'old note' });
        await sync.pullSyncContext(backend.token);
        same(await extraction.getProfile(), { city: 'Porto', name: 'Ana' }, 'first download');
        await extraction.setProfileField('city', 'Lisboa');
        await extraction.setProfileField('pet', 'cat');
        await store.setMeta('persona_addendum', 'new note');
        await Backend.rule({ path: '/sync/context', method: 'POST', status: 503, times: 1 });
        await sync.pullSyncContext(backend.token);
        same(await extraction.getProfile(), { city: 'Lisboa', name: 'Ana', pet: 'cat' }, 'local fields kept when the upload failed');
        same(await store.getMeta('persona_addendum'), 'new note', 'local text kept');
        const before = (await backend.requests('/sync/context')).filter((r) => r.method === 'POST').length;
        await sync.pullSyncContext(backend.token);
        const posts = (await backend.requests('/sync/context')).filter((r) => r.method === 'POST');
        same(posts.length, before + 1, 'uploaded before the download');
        const entries = (await backend.call('GET', '/sync/context')) as { entries: Array<{ key: string; value: string }> };
        const mine = entries.entries.filter((e) => e.key === 'profile').map((e) => JSON.parse(e.value) as unknown);
        check(mine.some((p) => JSON.stringify(p) === '{"city":"Lisboa","name":"Ana","pet":"cat"}'), `backend holds ${JSON.stringify(mine)}`);
        same(await extraction.getProfile(), { city: 'Lisboa', name: 'Ana', pet: 'cat' }, 'after the next download');
      });
    },
  },
  {
    name: 'a forget stays forgotten when another device still uploads the entity, and a later mention brings it back',
    async run(env) {
      const { sync, graph, extraction } = env;
      const backend = await signIn(env, 'forget');
      await withCase(T0, async (clock) => {
        const ana = { id: 'ana', type: 'person', name: 'Ana', confidence: 0.9 };
        await backend.pushContext('dev-x', { entities: [ana] });
        await sync.pullSyncContext(backend.token);
        same((await graph.listEntities()).map((e) => e.id), ['ana'], 'downloaded');
        clock.tick(1000);
        await extraction.extractMemory(`forget her #memory ${JSON.stringify({ entities: [], relationships: [], deletions: ['ana'] })}`, 'ok');
        same((await graph.listEntities()).length, 0, 'forgotten here');
        await sync.pullSyncContext(backend.token);
        same((await graph.listEntities()).length, 0, 'still forgotten after a download holding it');
        const pushed = (await backend.call('GET', '/sync/context')) as { entries: Array<{ key: string; value: string }> };
        check(pushed.entries.some((e) => e.key === 'forgotten_entities' && e.value.includes('"ana"')), 'the forget went up');
        clock.tick(1000);
        await extraction.extractMemory(`about her #memory ${JSON.stringify({ entities: [ana], relationships: [] })}`, 'ok');
        await sync.pullSyncContext(backend.token);
        same((await graph.listEntities()).map((e) => e.id), ['ana'], 'learned again');
      });
    },
  },
  {
    name: 'conversation download: arrival stamps and pages of 200, own turns only move the cursor, bad turns skipped',
    async run(env) {
      const { sync, store, exchanges, device } = env;
      const backend = await signIn(env, 'pull-turns');
      await withCase(T0, async () => {
        const me = device.getInstallId();
        const at = (i: number) => new Date(T0 + i * 1000).toISOString();
        const turn = (i: number, deviceId: string) => ({ device_id: deviceId, turn_at: at(i), user_message: `question ${i}`, assistant_message: `answer ${i}` });
        for (let start = 0; start < 400; start += 100) {
          await backend.call('POST', '/sync/conversations', {
            turns: [...Array(100).keys()].map((k) => turn(start + k, start + k >= 200 && start + k < 230 ? me : 'phone')),
          });
        }
        const stamps = await arrivalStamps(backend);
        same(await sync.pullConversations(backend.token), 370, 'other devices turns taken over');
        // The sync's own requests (the test's look at the stamps asks for 1,000).
        const getsOf = async () =>
          (await backend.requests('/sync/conversations')).filter((r) => r.method === 'GET' && !r.query.includes('limit=1000'));
        const gets = await getsOf();
        same(gets.map((r) => r.query), ['after_seq=0&limit=200', `after_seq=${stamps[199]}&limit=200`, `after_seq=${stamps[399]}&limit=200`], 'requests');
        same([await store.getMeta('last_sync_pull_seq'), await store.getMeta('last_sync_pull_cursor')], [String(stamps[399]), ''], 'cursor');
        const all = await exchanges.listExchanges();
        same(all.length, 370, 'stored');
        same(all[0], { id: `sync-phone-${at(0)}`, sessionId: 'sync-phone', userMessage: 'question 0', assistantMessage: 'answer 0', createdAt: T0 }, 'first, decrypted');
        same(await sync.pullConversations(backend.token), 0, 'nothing new');

        // A backend without arrival stamps is read by time, as before; one that ignores the
        // cursor repeats a full page, and the paging asks past its millisecond once, then stops.
        const page = [...Array(200).keys()].map((i) => turn(500 + i, 'tablet'));
        page[3] = { ...page[3]!, turn_at: 'yesterday' };
        await Backend.rule({ path: '/sync/conversations', method: 'GET', status: 200, body: { turns: page } });
        const stamp = stamps[399]!;
        same(await sync.downloadConversations(backend.token), { ok: false, count: 199 }, 'the readable turns once, not whole');
        same(
          (await getsOf()).slice(gets.length + 1).map((r) => r.query),
          [
            `after_seq=${stamp}&limit=200`,
            `after_seq=${stamp}&limit=200&since=${new Date(T0 + 699_000 - 1).toISOString()}`,
            `after_seq=${stamp}&limit=200&since=${at(699)}`,
          ],
          'by time, then past the stuck millisecond',
        );
        same([await store.getMeta('last_sync_pull_cursor'), await store.getMeta('last_sync_pull_seq')], [at(699), String(stamp)], 'time cursor kept beside the stamp');
        same(await exchanges.countExchanges(), 569, 'stored once');
      });
    },
  },
  {
    name: 'turns that reach the backend after this device synced past their time come down: offline, clock behind, another page',
    async run(env) {
      const { sync, exchanges } = env;
      const backend = await signIn(env, 'pull-late');
      await withCase(T0, async (clock) => {
        const turnAt = (ms: number, deviceId: string, text: string) => ({ device_id: deviceId, turn_at: new Date(ms).toISOString(), user_message: text, assistant_message: 'ok' });
        // This device talks and syncs; its own turn moves the download past T0.
        await exchanges.saveExchange('tab', 'here', 'ok');
        await sync.pushConversations(backend.token);
        await backend.call('POST', '/sync/conversations', { turns: [turnAt(T0 - 60_000, 'phone', 'before')] });
        same(await sync.downloadConversations(backend.token), { ok: true, count: 1 }, 'first sync');
        clock.tick(60_000);
        // A phone saved a turn while offline and uploads it now; a tablet's clock is 10 minutes
        // behind. Both turns are older than what this device has seen.
        await backend.call('POST', '/sync/conversations', { turns: [turnAt(T0 - 30_000, 'phone', 'offline')] });
        await backend.call('POST', '/sync/conversations', { turns: [turnAt(T0 + 60_000 - 600_000, 'tablet', 'behind')] });
        same(await sync.downloadConversations(backend.token), { ok: true, count: 2 }, 'the late turns');
        same(await sync.downloadConversations(backend.token), { ok: true, count: 0 }, 'a second sync adds nothing');
        // More than a page of late turns, all older than the cursor's time.
        await backend.call('POST', '/sync/conversations', {
          turns: [...Array(230).keys()].map((i) => turnAt(T0 - 3_600_000 + i, 'laptop', `late ${i}`)),
        });
        same(await sync.downloadConversations(backend.token), { ok: true, count: 230 }, 'a late page and more');
        const texts = (await exchanges.listExchanges()).map((e) => e.userMessage);
        same([texts.length, new Set(texts).size], [234, 234], 'each once');
        same(texts.filter((t) => !t.startsWith('late ')), ['behind', 'before', 'offline', 'here'], 'in time order');
      });
    },
  },
  {
    name: 'more turns in one millisecond than a page holds stop nothing, and a second sync adds nothing',
    async run(env) {
      const { sync, exchanges } = env;
      const backend = await signIn(env, 'pull-same-ms');
      await withCase(T0, async () => {
        const at = (ms: number) => new Date(T0 + ms).toISOString();
        const turn = (ms: number, deviceId: string) => ({ device_id: deviceId, turn_at: at(ms), user_message: `q ${deviceId} ${ms}`, assistant_message: 'a' });
        await backend.call('POST', '/sync/conversations', { turns: [...Array(450).keys()].map((i) => turn(5, `device-${i}`)) });
        await backend.call('POST', '/sync/conversations', { turns: [turn(6, 'phone'), turn(7, 'phone')] });
        same(await sync.downloadConversations(backend.token), { ok: true, count: 452 }, 'every turn taken over');
        same((await exchanges.listExchanges()).slice(-2).map((e) => e.id), [`sync-phone-${at(6)}`, `sync-phone-${at(7)}`], 'the turns after the millisecond');
        same(await sync.downloadConversations(backend.token), { ok: true, count: 0 }, 'nothing twice');
        same(await exchanges.countExchanges(), 452, 'stored once');
      });
    },
  },
  {
    name: 'a download page that cannot be stored leaves the cursor where it was, and the next download stores it',
    async run(env) {
      const { sync, store, exchanges, raw } = env;
      const backend = await signIn(env, 'pull-fails');
      await withCase(T0, async () => {
        await backend.call('POST', '/sync/conversations', {
          turns: [0, 1, 2].map((i) => ({ device_id: 'phone', turn_at: new Date(T0 + i).toISOString(), user_message: `q${i}`, assistant_message: `a${i}` })),
        });
        await exchanges.countExchanges();
        // Break the conversations store underneath the sync.
        let restore: () => Promise<void>;
        if (raw.backend === 'sqlite') {
          const db = (await store.openStorageDb())!;
          await db.execute('DROP TABLE conversations');
          restore = async () => {
            for (const statement of store.STORAGE_DB_SCHEMA) await db.execute(statement);
            await store.migrateStorageDb(db);
          };
        } else {
          const put = IDBObjectStore.prototype.put;
          IDBObjectStore.prototype.put = function (this: IDBObjectStore, ...args: Parameters<IDBObjectStore['put']>) {
            if (this.name === 'conversations') throw new DOMException('the disk is full', 'QuotaExceededError');
            return put.apply(this, args);
          };
          restore = async () => {
            IDBObjectStore.prototype.put = put;
          };
        }
        const failed = await sync.pullConversations(backend.token).then(
          () => 'resolved',
          () => 'rejected',
        );
        await restore();
        same([failed, await store.getMeta('last_sync_pull_seq'), await exchanges.countExchanges()], ['rejected', '', 0], 'nothing stored, cursor kept');
        same(await sync.pullConversations(backend.token), 3, 'the next download');
        same(await store.getMeta('last_sync_pull_seq'), String((await arrivalStamps(backend))[2]), 'cursor moved');
      });
    },
  },
  {
    name: 'conversation upload: batches of 50 stop at a failure, the cursor only covers what went up',
    async run(env) {
      const { sync, store, exchanges, raw } = env;
      const backend = await signIn(env, 'push-turns');
      await withCase(T0, async (clock) => {
        const save = async (from: number, to: number) => {
          for (let i = from; i < to; i++) {
            await exchanges.saveExchange('tab', `question ${i}`, `answer ${i}`);
            clock.tick(1000);
          }
        };
        await save(0, 101);
        // A text that does not decrypt, stored after question 100: set aside, never uploaded.
        await raw.write('conversations', { id: 'tab-broken', sessionId: 'tab', userMessage: UNREADABLE, assistantMessage: 'x', createdAt: T0 + 100_500, seq: 102 });
        await save(101, 120);
        await raw.write('conversations', { id: 'sync-phone-x', sessionId: 'sync-phone', userMessage: 'foreign', assistantMessage: 'x', createdAt: T0 + 5 });
        await Backend.rule({ path: '/sync/conversations', method: 'POST', status: 503, skip: 1, times: 1 });
        await sync.pushConversations(backend.token);
        let posts = (await backend.requests('/sync/conversations')).filter((r) => r.method === 'POST');
        same(posts.map((p) => (JSON.parse(p.body) as { turns: unknown[] }).turns.length), [50, 50], 'the third batch is not sent');
        same(await store.getMeta('last_sync_push_seq'), '50', 'cursor at the first batch');
        await sync.pushConversations(backend.token);
        posts = (await backend.requests('/sync/conversations')).filter((r) => r.method === 'POST');
        const sent = posts.slice(2).flatMap((p) => (JSON.parse(p.body) as { turns: Array<{ user_message: string; turn_at: string; device_id: string }> }).turns);
        same(sent.length, 70, 'the rest, past the unreadable exchange');
        same(
          [sent[0]!.user_message, sent[0]!.turn_at, sent[50]!.user_message, sent[51]!.user_message, sent[69]!.user_message],
          ['question 50', new Date(T0 + 50_000).toISOString(), 'question 100', 'question 101', 'question 119'],
          'oldest first',
        );
        check(!sent.some((t) => t.user_message === 'foreign' || t.user_message === ''), 'no foreign or unreadable turn');
        same([await store.getMeta('last_sync_push_seq'), await store.getMeta('sync_push_set_aside')], ['121', '[102]'], 'cursor past the unreadable exchange, which is set aside');
      });
    },
  },
  {
    name: 'upload cursor: exchanges saved in one millisecond and split by a failed batch are all sent, each once',
    async run(env) {
      const { sync, store, exchanges } = env;
      const backend = await signIn(env, 'push-same-ms');
      await withCase(T0, async () => {
        // The clock stands still while sixty exchanges are saved.
        for (let i = 0; i < 60; i++) await exchanges.saveExchange('tab', `same ${i}`, 'ok');
        await Backend.rule({ path: '/sync/conversations', method: 'POST', status: 503, skip: 1, times: 1 });
        same(await sync.uploadConversations(backend.token), { ok: false, unreadable: 0 }, 'the second batch failed');
        same(await sync.uploadConversations(backend.token), { ok: true, unreadable: 0 }, 'the rest went up');
        same(await sync.uploadConversations(backend.token), { ok: true, unreadable: 0 }, 'nothing pending');
        const posts = (await backend.requests('/sync/conversations')).filter((r) => r.method === 'POST');
        const bodies = posts.map((p) => (JSON.parse(p.body) as { turns: Array<{ user_message: string }> }).turns.map((t) => t.user_message));
        same(bodies.map((b) => b.length), [50, 10, 10], 'batches: sent, failed, sent again');
        same([...bodies[0]!, ...bodies[2]!], [...Array(60).keys()].map((i) => `same ${i}`), 'every exchange once, in storing order');
        same(await store.getMeta('last_sync_push_seq'), '60', 'cursor');
      });
    },
  },
  {
    name: 'a clock set back hides no new exchange from the upload, and a fresh device gets both',
    async run(env) {
      const { sync, exchanges } = env;
      const backend = await signIn(env, 'push-clock-back');
      await withCase(T0, async (clock) => {
        await exchanges.saveExchange('tab', 'first', 'ok');
        same(await sync.uploadConversations(backend.token), { ok: true, unreadable: 0 }, 'first upload');
        clock.now = T0 - 3_600_000;
        await exchanges.saveExchange('tab', 'after the clock went back', 'ok');
        same(await sync.uploadConversations(backend.token), { ok: true, unreadable: 0 }, 'second upload');
        const before = (await backend.requests('/sync/conversations')).length;
        same(await sync.uploadConversations(backend.token), { ok: true, unreadable: 0 }, 'third upload');
        same((await backend.requests('/sync/conversations')).length, before, 'nothing pending: nothing sent');
        const fresh = (await backend.call('GET', '/sync/conversations?after_seq=0&limit=200')) as { turns: Array<{ user_message: string }> };
        same(fresh.turns.map((t) => t.user_message), ['first', 'after the clock went back'], 'what a fresh device downloads');
      });
    },
  },
  {
    name: 'after the purge took every exchange, the next one is still numbered past the upload cursor and goes up',
    async run(env) {
      const { sync, store, exchanges } = env;
      const backend = await signIn(env, 'push-after-purge');
      await withCase(T0, async (clock) => {
        await exchanges.saveExchange('tab', 'last week', 'ok');
        await exchanges.saveExchange('tab', 'also last week', 'ok');
        same(await sync.uploadConversations(backend.token), { ok: true, unreadable: 0 }, 'first upload');
        clock.tick(8 * 86_400_000);
        await exchanges.purgeOldExchanges();
        same(await exchanges.countExchanges(), 0, 'all purged');
        await exchanges.saveExchange('tab', 'back again', 'ok');
        same(await sync.uploadConversations(backend.token), { ok: true, unreadable: 0 }, 'second upload');
        const posts = (await backend.requests('/sync/conversations')).filter((r) => r.method === 'POST');
        same(posts.map((p) => (JSON.parse(p.body) as { turns: Array<{ user_message: string }> }).turns.map((t) => t.user_message)), [['last week', 'also last week'], ['back again']], 'uploads');
        same(await store.getMeta('last_sync_push_seq'), '3', 'cursor');
      });
    },
  },
  {
    name: 'an exchange that does not decrypt is set aside: the later ones go up, and the sync says how many until it decrypts again or is purged',
    async run(env) {
      const { sync, store, exchanges, raw } = env;
      const backend = await signIn(env, 'set-aside');
      await withCase(T0, async (clock) => {
        localStorage.setItem('vora_sync_conversations', 'true');
        localStorage.setItem('vora_sync_memory', 'false');
        const ids: string[] = [];
        for (const text of ['one', 'two', 'three', 'four']) {
          ids.push(await exchanges.saveExchange('tab', text, 'ok'));
          clock.tick(1000);
        }
        // "two" no longer decrypts (say its key's salt was lost); the record stays as it is.
        const two = await rawExchange(raw, ids[1]!);
        await raw.write('conversations', { ...two, userMessage: UNREADABLE });
        const posted = async () =>
          (await backend.requests('/sync/conversations'))
            .filter((r) => r.method === 'POST')
            .map((r) => (JSON.parse(r.body) as { turns: Array<{ user_message: string; turn_at: string }> }).turns.map((t) => `${t.user_message} ${t.turn_at}`));
        const at = (ms: number) => new Date(ms).toISOString();
        same(await sync.syncNow(backend.token), { ok: false, pulled: 0, unreadable: 1 }, 'the first sync');
        same(await posted(), [[`one ${at(T0)}`, `three ${at(T0 + 2000)}`, `four ${at(T0 + 3000)}`]], 'the ones after it went up');
        same([await store.getMeta('last_sync_push_seq'), await store.getMeta('sync_push_set_aside')], ['4', `[${two.seq}]`], 'the cursor passed it, set aside');
        same([await sync.unreadableSetAside(backend.token), (await rawExchange(raw, ids[1]!)).userMessage], [1, UNREADABLE], 'kept as it was');
        await exchanges.saveExchange('tab', 'five', 'ok');
        same(await sync.syncNow(backend.token), { ok: false, pulled: 0, unreadable: 1 }, 'a sync while it cannot be read');
        same((await posted()).slice(1), [[`five ${at(T0 + 4000)}`]], 'only the new one');

        // It decrypts again (the key is back): the next sync sends it, with its own time.
        await raw.write('conversations', two);
        same(await sync.syncNow(backend.token), { ok: true, pulled: 0, unreadable: 0 }, 'the sync once it decrypts');
        same([(await posted()).slice(2), await store.getMeta('sync_push_set_aside'), await sync.unreadableSetAside(backend.token)], [[[`two ${at(T0 + 1000)}`]], '[]', 0], 'sent and off the list');

        // One that never decrypts leaves the list when the purge takes it.
        await raw.write('conversations', { id: 'tab-lost', sessionId: 'tab', userMessage: UNREADABLE, assistantMessage: 'x', createdAt: clock.now, seq: 90 });
        same(await sync.syncNow(backend.token), { ok: false, pulled: 0, unreadable: 1 }, 'another that cannot be read');
        clock.tick(8 * 86_400_000);
        await exchanges.purgeOldExchanges();
        same(await sync.unreadableSetAside(backend.token), 0, 'purged');
        same(await sync.syncNow(backend.token), { ok: true, pulled: 0, unreadable: 0 }, 'the sync after the purge');
        same([(await posted()).length, await store.getMeta('sync_push_set_aside')], [3, '[]'], 'nothing more sent, the list empty');
      });
    },
  },
  {
    name: 'no two exchanges of this device share a millisecond: one saved in a taken one moves on to the next free one, and each goes up',
    async run(env) {
      const { sync, exchanges, raw } = env;
      const backend = await signIn(env, 'own-ms');
      await withCase(T0, async (clock) => {
        const save = (text: string) => exchanges.saveExchange('tab', text, 'ok');
        // Another device's turn at T0 holds no millisecond of this device's.
        await raw.write('conversations', { id: `sync-phone-${new Date(T0).toISOString()}`, sessionId: 'sync-phone', userMessage: 'phone', assistantMessage: 'x', createdAt: T0 });
        // Five saved at once while the clock stands still.
        await Promise.all([0, 1, 2, 3, 4].map((i) => save(`at once ${i}`)));
        clock.now = T0 + 10;
        await save('ten');
        clock.now = T0 + 2; // set back
        await save('after the clock went back');
        clock.now = T0 + 9;
        await save('nine');
        await save('after nine');
        const own = (await exchanges.listExchanges()).filter((e) => !e.id.startsWith('sync-'));
        same(own.map((e) => e.createdAt - T0), [0, 1, 2, 3, 4, 5, 9, 10, 11], 'their milliseconds');
        same(own.slice(5).map((e) => e.userMessage), ['after the clock went back', 'nine', 'ten', 'after nine'], 'the later ones');
        same(own.slice(0, 5).map((e) => e.userMessage).sort(), [0, 1, 2, 3, 4].map((i) => `at once ${i}`), 'the five at once');
        same(await sync.uploadConversations(backend.token), { ok: true, unreadable: 0 }, 'upload');
        const held = (await backend.call('GET', '/sync/conversations?after_seq=0&limit=100')) as { turns: Array<{ device_id: string; turn_at: string; user_message: string }> };
        const mine = held.turns.filter((t) => t.device_id !== 'phone');
        same(mine.map((t) => `${t.user_message} ${Date.parse(t.turn_at) - T0}`).sort(), own.map((e) => `${e.userMessage} ${e.createdAt - T0}`).sort(), 'the backend keeps every one');
      });
    },
  },
  {
    name: "a download cursor beyond the backend's highest stamp (its data restored or moved) asks again from the start, and nothing is doubled",
    async run(env) {
      const { sync, store, exchanges } = env;
      const backend = await signIn(env, 'restored');
      await withCase(T0, async () => {
        const turn = (i: number, text: string) => ({ device_id: 'phone', turn_at: new Date(T0 + i).toISOString(), user_message: text, assistant_message: 'ok' });
        await backend.call('POST', '/sync/conversations', { turns: [turn(0, 'a'), turn(1, 'b')] });
        same(await sync.downloadConversations(backend.token), { ok: true, count: 2 }, 'the first download');
        const stamps = await arrivalStamps(backend);
        // The backend's data is replaced by an older copy: the cursor is past every stamp it has.
        const beyond = stamps[1]! + 1000;
        await store.setMeta('last_sync_pull_seq', String(beyond));
        await backend.call('POST', '/sync/conversations', { turns: [turn(2, 'after the restore')] });
        const gets = async () =>
          (await backend.requests('/sync/conversations')).filter((r) => r.method === 'GET' && !r.query.includes('limit=1000')).map((r) => r.query);
        const before = (await gets()).length;
        same(await sync.downloadConversations(backend.token), { ok: true, count: 1 }, 'the new turn; those stored already kept once');
        same((await gets()).slice(before), [`after_seq=${beyond}&limit=200`, 'after_seq=0&limit=200'], 'asked again from the start');
        same(await store.getMeta('last_sync_pull_seq'), String((await arrivalStamps(backend))[2]), 'cursor');
        same(await sync.downloadConversations(backend.token), { ok: true, count: 0 }, 'nothing twice');
        same((await exchanges.listExchanges()).map((e) => e.userMessage), ['a', 'b', 'after the restore'], 'each once');
      });
    },
  },
  {
    name: 'a download page whose stamps are out of order stops the download, not ok, and leaves the cursor where it was',
    async run(env) {
      const { sync, store } = env;
      const backend = await signIn(env, 'out-of-order');
      await withCase(T0, async () => {
        const turn = (i: number) => ({ device_id: 'phone', turn_at: new Date(T0 + i).toISOString(), user_message: `q${i}`, assistant_message: 'ok' });
        await backend.call('POST', '/sync/conversations', { turns: [turn(0)] });
        same(await sync.downloadConversations(backend.token), { ok: true, count: 1 }, 'the first download');
        const cursor = await store.getMeta('last_sync_pull_seq');
        const s = Number(cursor);
        const stamped = (i: number, stamp: number) => ({ ...turn(i), arrival_seq: stamp });
        const pages: Array<[string, unknown[]]> = [
          ['falling', [stamped(1, s + 2), stamped(2, s + 1)]],
          ['repeated', [stamped(1, s + 1), stamped(2, s + 1)]],
          ['not past the cursor', [stamped(1, s)]],
          ['one turn without a stamp', [stamped(1, s + 1), turn(2)]],
        ];
        for (const [what, turns] of pages) {
          await Backend.rule({ path: '/sync/conversations', method: 'GET', status: 200, body: { turns }, times: 1 });
          const { ok } = await sync.downloadConversations(backend.token);
          same([ok, await store.getMeta('last_sync_pull_seq')], [false, cursor], what);
        }
        // In order again: the download goes on from the cursor.
        await backend.call('POST', '/sync/conversations', { turns: [turn(3)] });
        same((await sync.downloadConversations(backend.token)).ok, true, 'in order again');
        same(await store.getMeta('last_sync_pull_seq'), String((await arrivalStamps(backend)).at(-1)), 'the cursor moved');
      });
    },
  },
  {
    name: 'conversation upload reads and decrypts only the exchanges past its cursor',
    async run(env) {
      const { sync, exchanges } = env;
      const backend = await signIn(env, 'push-reads');
      await withCase(T0, async (clock) => {
        const save = async (n: number) => {
          for (let i = 0; i < n; i++) {
            await exchanges.saveExchange('tab', `question ${i}`, `answer ${i}`);
            clock.tick(1000);
          }
        };
        const decrypt = SubtleCrypto.prototype.decrypt;
        let decrypted = 0;
        SubtleCrypto.prototype.decrypt = function (this: SubtleCrypto, ...args: Parameters<SubtleCrypto['decrypt']>) {
          decrypted += 1;
          return decrypt.apply(this, args);
        };
        const push = async () => {
          decrypted = 0;
          const before = (await backend.requests('/sync/conversations')).length;
          await sync.pushConversations(backend.token);
          const posts = (await backend.requests('/sync/conversations')).slice(before);
          return [posts.flatMap((p) => (JSON.parse(p.body) as { turns: unknown[] }).turns).length, decrypted];
        };
        try {
          await save(30);
          same(await push(), [30, 60], 'the first upload: every exchange, two texts each');
          same(await push(), [0, 0], 'nothing pending: nothing read or sent');
          await save(2);
          same(await push(), [2, 4], 'only the two new ones');
        } finally {
          SubtleCrypto.prototype.decrypt = decrypt;
        }
      });
    },
  },
  {
    name: 'documents: the device takes what it lacks as synced, uploads take the backend id, overlapping syncs upload once',
    async run(env) {
      const { sync, documents, raw } = env;
      const backend = await signIn(env, 'documents');
      await withCase(T0, async () => {
        const remote = (await backend.call('POST', '/documents', { title: 'From phone', doc_type: 'note', content: '# Phone' })) as { id: string };
        const localId = await documents.saveDocument({ title: 'Written here', docType: null, content: 'local text' });
        await raw.write('documents', { id: 'broken', title: 'Unreadable', docType: 'note', content: UNREADABLE, createdAt: 1, updatedAt: 1, synced: 0 });
        const earlier = (await backend.requests('/documents')).length;
        await Promise.all([sync.conversationApi.syncDocuments(backend.token), sync.conversationApi.syncDocuments(backend.token)]);
        const posts = (await backend.requests('/documents')).slice(earlier).filter((r) => r.method === 'POST');
        same(posts.map((p) => JSON.parse(p.body)), [{ title: 'Written here', doc_type: 'document', content: 'local text' }], 'one upload, type defaulted');
        const local = (await documents.listDocuments()).map((d) => [d.id, d.title, d.content, d.synced, d.decryptFailed ?? false]).sort();
        const uploadedId = (await backend.call('GET', '/documents') as Array<{ id: string; title: string }>).find((d) => d.title === 'Written here')!.id;
        same(local, [
          ['broken', 'Unreadable', '', false, true],
          [remote.id, 'From phone', '# Phone', true, false],
          [uploadedId, 'Written here', 'local text', true, false],
        ].sort(), 'documents on the device');
        same(await documents.getDocument(localId), null, 'the local id is gone');
        same(String((await raw.read('documents', 'broken'))?.content).startsWith('enc1:'), true, 'unreadable original kept');
      });
    },
  },
  {
    name: 'another user signing in on this device neither sees nor uploads the owner\'s memory',
    async run(env) {
      const { sync, extraction, exchanges, graph } = env;
      const owner = await signIn(env, 'owner');
      await withCase(T0, async () => {
        await extraction.setProfileField('name', 'Ana');
        await graph.saveEntity({ id: 'ana', type: 'person', name: 'Ana', confidence: 1 });
        await graph.addRelationship('ana', 'lisbon', 'lives_in');
        for (let i = 0; i < 5; i++) await exchanges.saveExchange('tab', 'private', 'reply');
        await sync.pushSyncContext();
        same((await owner.requests('/sync/context')).length, 1, 'the owner uploads');

        const other = await signIn(env, 'visitor');
        await other.pushContext('dev-b', { profile: { name: 'Bo' } });
        same(await extraction.getProfile(), {}, 'no profile');
        same(await extraction.buildPatternContext(), '', 'no pattern context');
        await sync.pushSyncContext();
        await sync.pullSyncContext(other.token);
        await sync.pushConversations(other.token);
        same(await sync.pullConversations(other.token), 0, 'no turns taken over');
        await extraction.extractMemory('I met Cid in Porto', 'ok');
        await extraction.setProfileField('name', 'Bo');
        same((await other.requests('/sync/context')).filter((r) => r.method === 'POST').length, 1, 'only the test upload');
        same([(await other.requests('/sync/conversations')).length, (await other.requests('/memory/extract')).length], [0, 0], 'nothing else sent');
        same((await graph.listEntities()).map((e) => e.id), ['ana'], 'owner graph untouched');
        localStorage.setItem('vora_token', owner.token);
        same(await extraction.getProfile(), { name: 'Ana' }, 'the owner still sees it');
      });
    },
  },
  {
    name: 'every injected fault leaves local data intact and the next trigger succeeds',
    async run(env) {
      const { sync, extraction, exchanges, graph } = env;
      const backend = await signIn(env, 'faults');
      await withCase(T0, async () => {
        await extraction.setProfileField('name', 'Ana');
        await graph.saveEntity({ id: 'ana', type: 'person', name: 'Ana', confidence: 0.8 });
        await exchanges.saveExchange('tab', 'kept question', 'kept answer');
        await sync.pushSyncContext();
        await backend.pushContext('dev-x', { entities: [{ id: 'bea', type: 'person', name: 'Bea', confidence: 0.5 }] });
        await backend.call('POST', '/sync/conversations', { turns: [{ device_id: 'phone', turn_at: new Date(T0).toISOString(), user_message: 'from phone', assistant_message: 'ok' }] });
        const snapshot = async () => ({
          profile: await extraction.getProfile(),
          graph: await graphState(env),
          exchanges: (await exchanges.listExchanges()).map((e) => [e.id, e.userMessage]),
        });
        const before = await snapshot();
        const faults = [
          { status: 500, body: { detail: 'boom' } },
          { status: 401, body: { detail: 'expired' } },
          { status: 200, body: '{"entries": [', content_type: 'application/json' },
          { status: 200, body: '<html>gateway</html>', content_type: 'text/html' },
          { status: 200, body: { entries: 'nope', turns: 'nope' } },
        ];
        for (const fault of faults) {
          for (const path of ['/sync/context', '/sync/conversations']) {
            await Backend.rule({ path, method: 'GET', times: 1, ...fault });
          }
          await sync.pullSyncContext(backend.token).catch(() => undefined);
          await sync.pullConversations(backend.token).catch(() => undefined);
          same(await snapshot(), before, `local data after ${JSON.stringify(fault)}`);
        }
        // A stall only delays the answer.
        await Backend.rule({ path: '/sync/context', method: 'GET', stall_ms: 300, times: 1 });
        await sync.pullSyncContext(backend.token);
        same((await graphState(env)).entities.map(([id]) => id), ['ana', 'bea'], 'the next download merges');
        same(await sync.pullConversations(backend.token), 1, 'the next conversation download stores');
      });
    },
  },
];
