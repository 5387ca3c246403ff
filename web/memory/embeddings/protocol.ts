// Messages between the page and the embeddings worker (structured-clone objects).

/** Width of the model's sentence embeddings. */
export const EMBEDDING_DIMENSIONS = 384;

/** The sentence-embedding model and the task it runs as. */
export const EMBEDDING_MODEL = 'Xenova/all-MiniLM-L6-v2';
export const EMBEDDING_TASK = 'feature-extraction';

export type PageToWorker = { type: 'load' } | { type: 'embed'; id: number; text: string };

export type WorkerToPage =
  | { type: 'ready' }
  | { type: 'error'; message: string }
  | { type: 'progress'; loaded: number; total?: number; file: string }
  | { type: 'embedding'; id: number; embedding: number[] };
