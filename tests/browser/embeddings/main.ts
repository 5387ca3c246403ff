// The page side of the embeddings browser tests: the real worker client (its worker and the
// runtime's WebAssembly built as assets, as in the product), the stored vectors and recall.

import { embedText, prewarmEmbeddings } from '../../../web/memory/embeddings/client';
import { saveEmbedding } from '../../../web/memory/embeddings/store';
import { recallSimilar, wantsRecall } from '../../../web/memory/recall';

/** What a talk turn does before its chat request: recall when asked, and never wait forever. */
async function talkLikeTurn(utterance: string): Promise<{ memories: string[]; failure: string; ms: number }> {
  const started = performance.now();
  let memories: string[] = [];
  let failure = '';
  if (wantsRecall(utterance)) {
    try {
      memories = await recallSimilar(await embedText(utterance), 3);
    } catch (error) {
      failure = error instanceof Error ? error.name : String(error);
    }
  }
  return { memories, failure, ms: performance.now() - started };
}

const embeddings = { embedText, prewarmEmbeddings, saveEmbedding, recallSimilar, talkLikeTurn };

declare global {
  interface Window {
    __embeddings?: typeof embeddings;
  }
}

window.__embeddings = embeddings;
