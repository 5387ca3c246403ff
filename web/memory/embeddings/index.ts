// Sentence embeddings: the worker client and the stored vectors.
export {
  EMBEDDINGS_ANSWER_TIMEOUT_MS,
  EMBEDDINGS_LOAD_STALL_MS,
  EmbeddingsClient,
  EmbeddingsUnavailableError,
  embedText,
  getEmbeddingsWorker,
  prewarmEmbeddings,
  type EmbeddingsWorkerLike,
} from './client';
export { EMBEDDING_DIMENSIONS, EMBEDDING_MODEL } from './protocol';
export { MAX_EMBEDDINGS, latestEmbeddings, listEmbeddings, saveEmbedding, type EmbeddingRecord } from './store';
