// The page side of the memory and sync browser tests: the real memory, extraction and sync
// modules and the contract cases, on the store test page's raw access to its back end.

import '../memory-store/entry';
import * as crypto from '../../../web/memory/crypto';
import * as device from '../../../web/memory/device';
import * as documents from '../../../web/memory/documents';
import * as embeddings from '../../../web/memory/embeddings/store';
import * as exchanges from '../../../web/memory/exchanges';
import * as extraction from '../../../web/memory/extraction';
import * as graph from '../../../web/memory/graph';
import * as store from '../../../web/memory/store';
import * as sync from '../../../web/memory/sync';
import { backendBase, loadServedConfig } from '../../../web/shell/config';
import { Backend, syncContractCases, type SyncEnv } from './cases';
import { uploadBench } from './upload-bench';

function env(): SyncEnv {
  const raw = window.__memory?.raw();
  if (!raw) throw new Error('the store test page is missing');
  return { crypto, device, documents, embeddings, exchanges, extraction, graph, store, sync, raw };
}

const memorySync = {
  Backend,
  crypto,
  device,
  documents,
  embeddings,
  exchanges,
  extraction,
  graph,
  store,
  sync,
  cases: syncContractCases.map((c) => c.name),
  uploadBench,
  run(name: string): Promise<void> {
    const found = syncContractCases.find((c) => c.name === name);
    if (!found) throw new Error(`no sync case named ${name}`);
    return found.run(env());
  },
  /**
   * In the desktop program: the backend its /config.json names (the stand-in) for the sync
   * and for the cases' own calls, then each named case on an emptied store, one after another,
   * with its outcome given to `report`.
   */
  async runInProgram(names: readonly string[], report: (line: string) => Promise<unknown>): Promise<void> {
    await loadServedConfig();
    Backend.base = backendBase();
    for (const name of names) {
      try {
        await emptyStore();
        await memorySync.run(name);
        await report(`case-ok ${name}`);
      } catch (error) {
        await report(`case-failed ${name}: ${error instanceof Error ? error.message : String(error)}`);
      }
    }
    await report('cases-done');
  },
};

/** Every row of the program's database gone, so a case finds the store as a new device has it. */
async function emptyStore(): Promise<void> {
  const db = await store.openStorageDb();
  if (!db) throw new Error('the program has no database');
  const tables = await db.select<{ name: string }>("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
  for (const { name } of tables) await db.execute(`DELETE FROM "${name.replace(/"/g, '""')}"`);
}

declare global {
  interface Window {
    __sync?: typeof memorySync;
  }
}

window.__sync = memorySync;
