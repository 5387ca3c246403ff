// Recall by meaning over the stored embeddings.

import { tryDecryptAtRest } from '../crypto';
import { latestSealedEmbeddings } from '../embeddings/store';
import { RECALL_CANDIDATES, bestMatches } from './similarity';

/**
 * The texts of up to k of the 200 newest embeddings that are most similar to the query vector
 * and score above 0.3, best first. Ranking uses the vectors alone; only the texts that come
 * back are decrypted. A text that cannot be decrypted is left out (the next best takes its
 * place): an empty text is no memory worth handing to the chat.
 */
export async function recallSimilar(query: readonly number[], k = 3): Promise<string[]> {
  const records = await latestSealedEmbeddings(RECALL_CANDIDATES);
  const matches = bestMatches(
    query,
    records.map((record) => record.vector),
    records.length,
  );
  const texts: string[] = [];
  for (const match of matches) {
    if (texts.length >= k) break;
    const text = await tryDecryptAtRest((records[match.index] as (typeof records)[number]).sealedText);
    if (text !== null) texts.push(text);
  }
  return texts;
}
