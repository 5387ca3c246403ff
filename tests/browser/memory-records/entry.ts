// The page side of the memory records' browser tests: the real record modules and the contract
// cases, on the store test page's raw access to whichever back end the page runs on.

import '../memory-store/entry';
import * as crypto from '../../../web/memory/crypto';
import * as documents from '../../../web/memory/documents';
// The stored vectors only: the worker client is tested on its own page.
import * as embeddings from '../../../web/memory/embeddings/store';
import * as exchanges from '../../../web/memory/exchanges';
import * as graph from '../../../web/memory/graph';
import * as recall from '../../../web/memory/recall';
import { recordsContractCases, type RecordsEnv } from './cases';

function env(): RecordsEnv {
  const raw = window.__memory?.raw();
  if (!raw) throw new Error('the store test page is missing');
  return { exchanges, embeddings, graph, recall, documents, crypto, raw };
}

const records = {
  exchanges,
  embeddings,
  graph,
  recall,
  documents,
  cases: recordsContractCases.map((c) => c.name),
  run(name: string): Promise<void> {
    const found = recordsContractCases.find((c) => c.name === name);
    if (!found) throw new Error(`no records case named ${name}`);
    return found.run(env());
  },
};

declare global {
  interface Window {
    __records?: typeof records;
  }
}

window.__records = records;
