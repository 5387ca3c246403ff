// The page side of the embeddings worker: one worker per page, a request id per text and a
// promise per request. A request never waits forever: a worker that reports a failed load
// answers every request with the empty list, and a worker that stops answering (its script
// failed, it died, its model download stalled) rejects every waiting request within a bounded
// time, so a caller such as the talk turn goes on without the embedding.

import type { PageToWorker, WorkerToPage } from './protocol';

/** The part of a dedicated worker that the client uses. */
export interface EmbeddingsWorkerLike {
  postMessage(message: PageToWorker): void;
  addEventListener(type: 'message', listener: (event: MessageEvent<unknown>) => void): void;
  addEventListener(type: 'error' | 'messageerror', listener: (event: Event) => void): void;
  terminate(): void;
}

export interface EmbeddingsClientOptions {
  createWorker: () => EmbeddingsWorkerLike;
  /** Loading counts as failed after this long without any message from the worker. */
  loadStallMs?: number;
  /** A posted request fails when its answer takes longer than this. */
  answerTimeoutMs?: number;
  /** Whether this runs in a page window (embedding is only offered there). */
  hasWindow?: () => boolean;
}

/** How long a model load may go without a sign of life (progress counts). */
export const EMBEDDINGS_LOAD_STALL_MS = 15_000;
/** How long one posted text may take to come back. */
export const EMBEDDINGS_ANSWER_TIMEOUT_MS = 15_000;
const PREWARM_IDLE_TIMEOUT_MS = 4_000;
const PREWARM_FALLBACK_MS = 2_000;

/** The embedding could not be made because the worker stopped answering. */
export class EmbeddingsUnavailableError extends Error {
  override name = 'EmbeddingsUnavailableError';
}

interface PendingEmbedding {
  text: string;
  resolve: (vector: number[]) => void;
  reject: (error: Error) => void;
  timer?: ReturnType<typeof setTimeout>;
  posted: boolean;
}

export class EmbeddingsClient {
  private embeddingsWorker: EmbeddingsWorkerLike | undefined;
  private embeddingsReady = false;
  // Set when the worker reported that the model could not be loaded: every request is then
  // rejected at once (the worker does not retry a failed load).
  private loadError: string | undefined;
  // Set when the load went quiet for too long; a later "ready" or "error" still counts.
  private loadStalled = false;
  private loadWatchdog: ReturnType<typeof setTimeout> | undefined;
  private readonly pendingEmbeddings = new Map<number, PendingEmbedding>();
  private embeddingSeq = 0;
  private embeddingsPrewarmed = false;
  private readonly loadStallMs: number;
  private readonly answerTimeoutMs: number;
  private readonly hasWindow: () => boolean;

  constructor(private readonly options: EmbeddingsClientOptions) {
    this.loadStallMs = options.loadStallMs ?? EMBEDDINGS_LOAD_STALL_MS;
    this.answerTimeoutMs = options.answerTimeoutMs ?? EMBEDDINGS_ANSWER_TIMEOUT_MS;
    this.hasWindow = options.hasWindow ?? (() => typeof window !== 'undefined');
  }

  private get loadingEnded(): boolean {
    return this.embeddingsReady || this.loadError !== undefined;
  }

  /** The worker, created (and told to load the model) on the first call. */
  getEmbeddingsWorker(): EmbeddingsWorkerLike {
    if (this.embeddingsWorker) return this.embeddingsWorker;
    // A constructor that throws leaves no worker behind, so the next call tries again.
    const worker = this.options.createWorker();
    this.embeddingsWorker = worker;
    worker.addEventListener('message', (event) => {
      if (this.embeddingsWorker === worker) this.onMessage(event.data);
    });
    const onFailure = (event: Event) => {
      if (this.embeddingsWorker !== worker) return;
      const text = typeof ErrorEvent !== 'undefined' && event instanceof ErrorEvent ? event.message : '';
      const detail = text ? `: ${text}` : '';
      this.discardWorker(`the embeddings worker failed${detail}`);
    };
    worker.addEventListener('error', onFailure);
    worker.addEventListener('messageerror', onFailure);
    this.armLoadWatchdog();
    worker.postMessage({ type: 'load' });
    return worker;
  }

  /**
   * Embeds one text: 384 numbers of unit length, or the empty list when the model could not
   * embed this text. Rejects with EmbeddingsUnavailableError, in bounded time, when the model
   * cannot be loaded or the worker fails, dies or stops answering.
   */
  embedText(text: string): Promise<number[]> {
    if (!this.hasWindow()) return Promise.resolve([]);
    let worker: EmbeddingsWorkerLike;
    try {
      worker = this.getEmbeddingsWorker();
    } catch (error) {
      return Promise.reject(error instanceof Error ? error : new Error(String(error)));
    }
    const id = ++this.embeddingSeq;
    return new Promise<number[]>((resolve, reject) => {
      const request: PendingEmbedding = { text, resolve, reject, posted: false };
      this.pendingEmbeddings.set(id, request);
      if (this.loadError !== undefined) this.fail(id, this.loadFailure());
      else if (this.embeddingsReady) this.post(worker, id, request);
      else if (this.loadStalled) this.fail(id, new EmbeddingsUnavailableError('the embedding model is not loading'));
      // Otherwise the request waits for the end of loading (see onMessage).
    });
  }

  /** Creates the worker, and so starts loading the model, at the next idle moment. */
  prewarmEmbeddings(): void {
    if (!this.hasWindow() || this.embeddingsPrewarmed || this.embeddingsWorker) return;
    this.embeddingsPrewarmed = true;
    const create = () => {
      try {
        this.getEmbeddingsWorker();
      } catch {
        // Background work fails silently; the first request tries again.
      }
    };
    if (typeof requestIdleCallback === 'function') requestIdleCallback(create, { timeout: PREWARM_IDLE_TIMEOUT_MS });
    else setTimeout(create, PREWARM_FALLBACK_MS);
  }

  private onMessage(data: unknown): void {
    if (typeof data !== 'object' || data === null) return;
    const message = data as Partial<WorkerToPage>;
    switch (message.type) {
      case 'ready':
        this.embeddingsReady = true;
        this.endLoading();
        break;
      case 'error': {
        const reason = (message as { message?: unknown }).message;
        this.loadError = typeof reason === 'string' ? reason : '';
        this.endLoading();
        break;
      }
      case 'progress':
        // A sign of life: the download goes on, so waiting is worth it again.
        if (this.loadingEnded) break;
        this.loadStalled = false;
        this.armLoadWatchdog();
        break;
      case 'embedding': {
        const id = (message as { id?: unknown }).id;
        const request = typeof id === 'number' ? this.pendingEmbeddings.get(id) : undefined;
        if (!request || !request.posted) return;
        this.pendingEmbeddings.delete(id as number);
        clearTimeout(request.timer);
        const embedding = (message as { embedding?: unknown }).embedding;
        request.resolve(Array.isArray(embedding) ? embedding.filter((x): x is number => typeof x === 'number') : []);
        break;
      }
    }
  }

  private endLoading(): void {
    clearTimeout(this.loadWatchdog);
    this.loadWatchdog = undefined;
    this.loadStalled = false;
    const worker = this.embeddingsWorker;
    if (!worker) return;
    // Waiting requests go out in the order they were made, or fail together.
    for (const [id, request] of this.pendingEmbeddings) {
      if (request.posted) continue;
      if (this.loadError !== undefined) this.fail(id, this.loadFailure());
      else this.post(worker, id, request);
    }
  }

  private loadFailure(): EmbeddingsUnavailableError {
    const detail = this.loadError ? `: ${this.loadError}` : '';
    return new EmbeddingsUnavailableError(`the embedding model could not be loaded${detail}`);
  }

  private post(worker: EmbeddingsWorkerLike, id: number, request: PendingEmbedding): void {
    request.posted = true;
    request.timer = setTimeout(
      () => this.fail(id, new EmbeddingsUnavailableError('the embeddings worker did not answer')),
      this.answerTimeoutMs,
    );
    try {
      worker.postMessage({ type: 'embed', id, text: request.text });
    } catch (error) {
      this.fail(id, error instanceof Error ? error : new Error(String(error)));
    }
  }

  private fail(id: number, error: Error): void {
    const request = this.pendingEmbeddings.get(id);
    if (!request) return;
    this.pendingEmbeddings.delete(id);
    clearTimeout(request.timer);
    request.reject(error);
  }

  private armLoadWatchdog(): void {
    clearTimeout(this.loadWatchdog);
    this.loadWatchdog = setTimeout(() => {
      this.loadWatchdog = undefined;
      if (this.loadingEnded) return;
      this.loadStalled = true;
      const error = new EmbeddingsUnavailableError('the embedding model did not load in time');
      for (const [id, request] of this.pendingEmbeddings) if (!request.posted) this.fail(id, error);
    }, this.loadStallMs);
  }

  // A worker that errored is of no further use: every waiting request is rejected and the next
  // request starts a new worker.
  private discardWorker(reason: string): void {
    const worker = this.embeddingsWorker;
    this.embeddingsWorker = undefined;
    this.embeddingsReady = false;
    this.loadError = undefined;
    this.loadStalled = false;
    clearTimeout(this.loadWatchdog);
    this.loadWatchdog = undefined;
    const error = new EmbeddingsUnavailableError(reason);
    for (const id of [...this.pendingEmbeddings.keys()]) this.fail(id, error);
    try {
      worker?.terminate();
    } catch {
      // Already gone.
    }
  }
}

function createEmbeddingsWorker(): EmbeddingsWorkerLike {
  return new Worker(new URL('./embeddings.worker.ts', import.meta.url), { type: 'module', name: 'embeddings' });
}

const pageClient = new EmbeddingsClient({ createWorker: createEmbeddingsWorker });

/** Embeds a text in the page's embeddings worker (see EmbeddingsClient.embedText). */
export function embedText(text: string): Promise<number[]> {
  return pageClient.embedText(text);
}

export function getEmbeddingsWorker(): EmbeddingsWorkerLike {
  return pageClient.getEmbeddingsWorker();
}

export function prewarmEmbeddings(): void {
  pageClient.prewarmEmbeddings();
}
