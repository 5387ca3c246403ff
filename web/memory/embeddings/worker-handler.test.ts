import { describe, expect, it, vi } from 'vitest';
import type { WorkerToPage } from './protocol';
import { createEmbeddingsWorkerHandler, type EmbeddingPipeline, type PipelineFactory } from './worker-handler';

// A stand-in pipeline: one number per character code, so answers are easy to tell apart.
const fakePipeline: EmbeddingPipeline = (text) =>
  Promise.resolve({ data: Float32Array.from([text.length, ...Array.from(text, (c) => c.charCodeAt(0))]) });

function setUp(factory: PipelineFactory) {
  const posted: WorkerToPage[] = [];
  const handler = createEmbeddingsWorkerHandler(factory, (message) => posted.push(message));
  return { posted, handler };
}

describe('embeddings worker handler', () => {
  it('answers "load" with "ready" and each "embed" with a plain list under its id', async () => {
    const factory = vi.fn<PipelineFactory>(() => Promise.resolve(fakePipeline));
    const { posted, handler } = setUp(factory);
    await handler.onEmbeddingsWorkerMessage({ type: 'load' });
    await handler.onEmbeddingsWorkerMessage({ type: 'embed', id: 7, text: 'ab' });
    await handler.onEmbeddingsWorkerMessage({ type: 'embed', id: 8, text: '' });
    expect(posted).toEqual([
      { type: 'ready' },
      { type: 'embedding', id: 7, embedding: [2, 97, 98] },
      { type: 'embedding', id: 8, embedding: [0] },
    ]);
    expect(Array.isArray((posted[1] as { embedding: unknown }).embedding)).toBe(true);
    expect(factory).toHaveBeenCalledTimes(1);
  });

  it('passes mean pooling and normalisation to the pipeline', async () => {
    const run = vi.fn<EmbeddingPipeline>(fakePipeline);
    const { handler } = setUp(() => Promise.resolve(run));
    await handler.onEmbeddingsWorkerMessage({ type: 'embed', id: 1, text: 'x' });
    expect(run).toHaveBeenCalledWith('x', { pooling: 'mean', normalize: true });
  });

  it('shares one load between a "load" and an early "embed"', async () => {
    let finish!: (p: EmbeddingPipeline) => void;
    const factory = vi.fn<PipelineFactory>(() => new Promise((resolve) => (finish = resolve)));
    const { posted, handler } = setUp(factory);
    const load = handler.onEmbeddingsWorkerMessage({ type: 'load' });
    const embed = handler.onEmbeddingsWorkerMessage({ type: 'embed', id: 1, text: 'a' });
    finish(fakePipeline);
    await Promise.all([load, embed]);
    expect(factory).toHaveBeenCalledTimes(1);
    expect(posted).toContainEqual({ type: 'ready' });
    expect(posted).toContainEqual({ type: 'embedding', id: 1, embedding: [1, 97] });
  });

  it('reports a failed load once, never retries it, and answers every later "embed" with []', async () => {
    const factory = vi.fn<PipelineFactory>(() => Promise.reject(new Error('model host unreachable')));
    const { posted, handler } = setUp(factory);
    await handler.onEmbeddingsWorkerMessage({ type: 'load' });
    await handler.onEmbeddingsWorkerMessage({ type: 'embed', id: 3, text: 'a' });
    await expect(handler.getEmbeddingPipeline()).rejects.toThrow('model host unreachable');
    expect(posted).toEqual([
      { type: 'error', message: 'model host unreachable' },
      { type: 'embedding', id: 3, embedding: [] },
    ]);
    expect(factory).toHaveBeenCalledTimes(1);
  });

  it('turns a thrown non-error into its text', async () => {
    const { posted, handler } = setUp(() => Promise.reject('offline'));
    await handler.onEmbeddingsWorkerMessage({ type: 'load' });
    expect(posted).toEqual([{ type: 'error', message: 'offline' }]);
  });

  it('answers [] when one text fails and keeps the model for the next', async () => {
    const run: EmbeddingPipeline = (text) => (text === 'bad' ? Promise.reject(new Error('boom')) : fakePipeline(text, { pooling: 'mean', normalize: true }));
    const { posted, handler } = setUp(() => Promise.resolve(run));
    await handler.onEmbeddingsWorkerMessage({ type: 'embed', id: 1, text: 'bad' });
    await handler.onEmbeddingsWorkerMessage({ type: 'embed', id: 2, text: 'a' });
    expect(posted).toEqual([
      { type: 'embedding', id: 1, embedding: [] },
      { type: 'embedding', id: 2, embedding: [1, 97] },
    ]);
  });

  it('answers [] for an output that is not all finite numbers', async () => {
    const { posted, handler } = setUp(() => Promise.resolve(() => Promise.resolve({ data: [0.5, Number.NaN] })));
    await handler.onEmbeddingsWorkerMessage({ type: 'embed', id: 1, text: 'a' });
    expect(posted).toEqual([{ type: 'embedding', id: 1, embedding: [] }]);
  });

  it('forwards only "progress" events, with the total only when it is known', async () => {
    const { posted, handler } = setUp((onProgress) => {
      onProgress({ status: 'initiate', file: 'config.json' });
      onProgress({ status: 'progress', file: 'onnx/model_quantized.onnx', loaded: 10, total: 100 });
      onProgress({ status: 'progress', file: 'tokenizer.json', loaded: 5, total: 0 });
      onProgress({ status: 'done', file: 'config.json' });
      return Promise.resolve(fakePipeline);
    });
    await handler.onEmbeddingsWorkerMessage({ type: 'load' });
    expect(posted).toEqual([
      { type: 'progress', file: 'onnx/model_quantized.onnx', loaded: 10, total: 100 },
      { type: 'progress', file: 'tokenizer.json', loaded: 5 },
      { type: 'ready' },
    ]);
  });

  it('ignores messages it does not know', async () => {
    const factory = vi.fn<PipelineFactory>(() => Promise.resolve(fakePipeline));
    const { posted, handler } = setUp(factory);
    for (const message of [null, 'load', { type: 'other' }, { type: 'embed', text: 'no id' }]) {
      await handler.onEmbeddingsWorkerMessage(message);
    }
    expect(posted).toEqual([]);
    expect(factory).not.toHaveBeenCalled();
  });
});
