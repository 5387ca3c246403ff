// Recall by meaning, the pure part: whether an utterance asks about the past, how alike two
// embeddings are, and which stored texts come back for a query.

/** An utterance asks for recall only from this many words on. */
export const RECALL_MIN_WORDS = 8;
/** Recall looks at this many of the newest embeddings. */
export const RECALL_CANDIDATES = 200;
/** A stored text comes back only when it scores above this. */
export const RECALL_MIN_SCORE = 0.3;

/** Phrases that mark an utterance as asking about the past (plain substrings, lower case). */
export const RECALL_PHRASES = [
  'remember',
  'told',
  'mentioned',
  'said',
  'talked',
  'discussed',
  'last time',
  'before',
  'earlier',
  'ago',
  'what did i',
  'do you know',
  'do you recall',
  'you said',
  'we talked',
] as const;

/** True when the text has at least 8 words and contains one of the recall phrases. */
export function wantsRecall(text: unknown): boolean {
  if (typeof text !== 'string') return false;
  const trimmed = text.trim();
  if (!trimmed || trimmed.split(/\s+/).length < RECALL_MIN_WORDS) return false;
  const lower = trimmed.toLowerCase();
  return RECALL_PHRASES.some((phrase) => lower.includes(phrase));
}

/**
 * Cosine similarity of two vectors of the same length. Vectors of different lengths (such as
 * the empty vector saved after a failed embedding, or one from another model) score 0, as does
 * a vector of all zeros.
 */
export function cosineSimilarity(a: ArrayLike<number>, b: ArrayLike<number>): number {
  if (a.length !== b.length) return 0;
  let dot = 0;
  let aa = 0;
  let bb = 0;
  for (let i = 0; i < a.length; i++) {
    const x = a[i] as number;
    const y = b[i] as number;
    dot += x * y;
    aa += x * x;
    bb += y * y;
  }
  if (aa === 0 || bb === 0) return 0;
  const score = dot / Math.sqrt(aa * bb);
  return Number.isFinite(score) ? score : 0;
}

export interface RecallCandidate {
  text: string;
  vector: ArrayLike<number>;
}

export interface Match {
  index: number;
  score: number;
}

/**
 * The candidates that score above 0.3 against the query, best first (equal scores in candidate
 * order, as a stable sort gives them), at most `limit` of them.
 */
export function bestMatches(query: ArrayLike<number>, vectors: readonly ArrayLike<number>[], limit: number): Match[] {
  if (limit <= 0 || vectors.length === 0 || query.length === 0) return [];
  let qq = 0;
  for (let i = 0; i < query.length; i++) qq += (query[i] as number) ** 2;
  if (qq === 0 || !Number.isFinite(qq)) return [];
  // Kept sorted as they come: limit is small next to the number of candidates.
  const best: Match[] = [];
  for (let index = 0; index < vectors.length; index++) {
    const score = scoreAgainst(query, qq, vectors[index] as ArrayLike<number>);
    if (!(score > RECALL_MIN_SCORE)) continue;
    if (best.length === limit && !(score > (best[limit - 1] as Match).score)) continue;
    let at = best.length;
    while (at > 0 && score > (best[at - 1] as Match).score) at--;
    best.splice(at, 0, { index, score });
    if (best.length > limit) best.pop();
  }
  return best;
}

/**
 * The texts of the k candidates most similar to the query, best first, keeping only those that
 * score above 0.3 (of the top k; a score of exactly 0.3 is dropped).
 */
export function rankSimilar(query: ArrayLike<number>, candidates: readonly RecallCandidate[], k = 3): string[] {
  return bestMatches(
    query,
    candidates.map((c) => c.vector),
    k,
  ).map((match) => (candidates[match.index] as RecallCandidate).text);
}

// cosineSimilarity(query, vector) with the query's sum of squares computed once.
function scoreAgainst(query: ArrayLike<number>, qq: number, vector: ArrayLike<number>): number {
  if (vector.length !== query.length) return 0;
  let dot = 0;
  let vv = 0;
  for (let i = 0; i < query.length; i++) {
    const y = vector[i] as number;
    dot += (query[i] as number) * y;
    vv += y * y;
  }
  if (vv === 0) return 0;
  const score = dot / Math.sqrt(qq * vv);
  return Number.isFinite(score) ? score : 0;
}
