// Recall by meaning: whether an utterance asks for it, and the search itself.
export { recallSimilar } from './recall';
export {
  RECALL_CANDIDATES,
  RECALL_MIN_SCORE,
  RECALL_MIN_WORDS,
  RECALL_PHRASES,
  cosineSimilarity,
  rankSimilar,
  wantsRecall,
  type RecallCandidate,
} from './similarity';
