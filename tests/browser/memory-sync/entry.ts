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
};

declare global {
  interface Window {
    __sync?: typeof memorySync;
  }
}

window.__sync = memorySync;
