// The conversation upload's benchmark, run in the page on its own back end (SQLite through the
// host in the desktop program, IndexedDB in Chromium): a store of 1,000 and of 10,000
// exchanges (one in five taken over from another device), and the upload timed with nothing
// pending and with the 50 newest of this device's exchanges pending. The backend's answer is
// given in the page, so the figures are the device's own work; every timed upload is checked to
// have sent what was pending.

import { isShell } from '../../../web/shell/bridge';
import * as crypto from '../../../web/memory/crypto';
import * as store from '../../../web/memory/store';
import { tokenFor } from '../../../web/memory/store/contract';
import { PUSH_SEQ_KEY, pushConversations } from '../../../web/memory/sync';

interface Seeded {
  id: string;
  sessionId: string;
  userMessage: string;
  assistantMessage: string;
  createdAt: number;
  /** This device's storing order; copies of other devices' turns have none. */
  seq?: number;
}

const START = 1_700_000_000_000;

export interface UploadTimes {
  /** Per size: milliseconds of each timed upload with nothing pending, and with 50 pending. */
  [stored: number]: { idle: number[]; pending: number[] };
}

async function clearConversations(): Promise<void> {
  if (isShell()) {
    await (await store.openStorageDb())!.execute('DELETE FROM conversations');
    return;
  }
  await store.idbTransaction('conversations', 'readwrite', (tx) => store.idbRequest(tx.objectStore('conversations').clear()));
}

async function seed(records: Seeded[]): Promise<void> {
  if (isShell()) {
    const db = (await store.openStorageDb())!;
    for (let at = 0; at < records.length; at += 100) {
      const chunk = records.slice(at, at + 100);
      await db.execute(
        `INSERT INTO conversations (id, session_id, user_message, assistant_message, created_at, seq) VALUES ${chunk.map(() => '(?, ?, ?, ?, ?, ?)').join(', ')}`,
        chunk.flatMap((r) => [r.id, r.sessionId, r.userMessage, r.assistantMessage, r.createdAt, r.seq ?? null]),
      );
    }
    return;
  }
  await store.idbTransaction('conversations', 'readwrite', (tx) => {
    const conversations = tx.objectStore('conversations');
    return Promise.all(records.map((r) => store.idbRequest(conversations.put(r))));
  });
}

/** `sizes` stores in turn, `rounds` times over; each time `runs` uploads of either kind, alternated. */
export async function uploadBench(sizes: number[], rounds: number, runs: number): Promise<UploadTimes> {
  const token = tokenFor('bench-user');
  localStorage.setItem('vora_token', token);
  await crypto.deriveAtRestKey(token);
  const sealed = await Promise.all(
    Array.from({ length: 32 }, async (_, i) => [
      await crypto.encryptAtRest(`What did I tell you about the trip to Lisbon, turn ${i}?`),
      await crypto.encryptAtRest(`You said you would go in spring and stay by the river. ${'More detail. '.repeat(12)}`),
    ]),
  );
  let posted = 0;
  const realFetch = window.fetch;
  window.fetch = async (input, init) => {
    const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
    if (url.includes('/sync/conversations') && init?.method === 'POST') {
      posted += (JSON.parse(String(init.body)) as { turns: unknown[] }).turns.length;
      return new Response('{"stored":0}', { status: 200, headers: { 'Content-Type': 'application/json' } });
    }
    return realFetch(input, init);
  };
  const times: UploadTimes = {};
  try {
    for (let round = 0; round < rounds; round++) {
      for (const size of sizes) {
        let own = 0;
        const records: Seeded[] = Array.from({ length: size }, (_, i) => {
          const createdAt = START + i * 1000;
          const [userMessage, assistantMessage] = sealed[i % sealed.length] as string[];
          const foreign = i % 5 === 4;
          const record: Seeded = {
            id: foreign ? `sync-phone-${new Date(createdAt).toISOString()}` : `tab-${createdAt}-x${i.toString(36)}`,
            sessionId: foreign ? 'sync-phone' : 'tab',
            userMessage: userMessage as string,
            assistantMessage: assistantMessage as string,
            createdAt,
          };
          if (!foreign) record.seq = ++own;
          return record;
        });
        await clearConversations();
        await seed(records);
        const newest = own;
        const beforePending = own - 50;
        const upload = async (cursor: number, expected: number) => {
          await store.setMeta(PUSH_SEQ_KEY, String(cursor));
          posted = 0;
          const start = performance.now();
          await pushConversations(token);
          const ms = performance.now() - start;
          if (posted !== expected) throw new Error(`an upload sent ${posted} turns, not ${expected}`);
          if ((await store.getMeta(PUSH_SEQ_KEY)) !== String(newest)) throw new Error('the upload did not reach the newest exchange');
          return ms;
        };
        // Warm-up, untimed.
        await upload(newest, 0);
        await upload(beforePending, 50);
        const entry = (times[size] ??= { idle: [], pending: [] });
        for (let run = 0; run < runs; run++) {
          entry.idle.push(await upload(newest, 0));
          entry.pending.push(await upload(beforePending, 50));
        }
      }
    }
  } finally {
    window.fetch = realFetch;
  }
  return times;
}
