// What the embeddings worker does with each message, apart from the library it runs: the
// worker script hands in the real pipeline factory, unit tests a fake one.

import type { PageToWorker, WorkerToPage } from './protocol';

/** The library's feature-extraction pipeline, as far as this worker calls it. */
export type EmbeddingPipeline = (
  text: string,
  options: { pooling: 'mean'; normalize: true },
) => Promise<{ data: ArrayLike<number> }>;

/** One library progress event; only those with status "progress" go to the page. */
export interface LibraryProgress {
  status: string;
  file?: string;
  loaded?: number;
  total?: number;
}

export type PipelineFactory = (onProgress: (event: LibraryProgress) => void) => Promise<EmbeddingPipeline>;

export interface EmbeddingsWorkerHandler {
  getEmbeddingPipeline(): Promise<EmbeddingPipeline>;
  onEmbeddingsWorkerMessage(message: unknown): Promise<void>;
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function progressMessage(event: LibraryProgress): WorkerToPage | undefined {
  if (event.status !== 'progress') return undefined;
  const message: WorkerToPage = { type: 'progress', loaded: event.loaded ?? 0, file: event.file ?? '' };
  if (typeof event.total === 'number' && event.total > 0) message.total = event.total;
  return message;
}

export function createEmbeddingsWorkerHandler(
  createPipeline: PipelineFactory,
  post: (message: WorkerToPage) => void,
): EmbeddingsWorkerHandler {
  let embeddingPipeline: EmbeddingPipeline | undefined;
  let embeddingLoadError = '';
  // A load in progress is shared, so a "load" and an early "embed" start one download.
  let loading: Promise<EmbeddingPipeline> | undefined;

  async function getEmbeddingPipeline(): Promise<EmbeddingPipeline> {
    if (embeddingLoadError) throw new Error(embeddingLoadError);
    if (embeddingPipeline) return embeddingPipeline;
    loading ??= createPipeline((event) => {
      const message = progressMessage(event);
      if (message) post(message);
    }).then(
      (loaded) => {
        embeddingPipeline = loaded;
        return loaded;
      },
      (error: unknown) => {
        // A failed load is not retried for the worker's life.
        embeddingLoadError = messageOf(error) || 'the embedding model could not be loaded';
        throw new Error(embeddingLoadError);
      },
    );
    return loading;
  }

  async function embed(text: string): Promise<number[]> {
    try {
      const run = await getEmbeddingPipeline();
      const output = await run(text, { pooling: 'mean', normalize: true });
      const vector = Array.from(output.data, Number);
      return vector.every(Number.isFinite) ? vector : [];
    } catch {
      return [];
    }
  }

  async function onEmbeddingsWorkerMessage(message: unknown): Promise<void> {
    if (typeof message !== 'object' || message === null) return;
    const request = message as Partial<PageToWorker>;
    if (request.type === 'load') {
      try {
        await getEmbeddingPipeline();
        post({ type: 'ready' });
      } catch (error) {
        post({ type: 'error', message: messageOf(error) });
      }
    } else if (request.type === 'embed' && typeof request.id === 'number') {
      const text = typeof request.text === 'string' ? request.text : '';
      post({ type: 'embedding', id: request.id, embedding: await embed(text) });
    }
  }

  return { getEmbeddingPipeline, onEmbeddingsWorkerMessage };
}
