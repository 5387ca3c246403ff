import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { EmbeddingsClient, EmbeddingsUnavailableError, type EmbeddingsWorkerLike } from './client';
import type { PageToWorker, WorkerToPage } from './protocol';

// A worker that answers only when the test tells it to.
class FakeWorker implements EmbeddingsWorkerLike {
  readonly received: PageToWorker[] = [];
  terminated = false;
  private readonly listeners = new Map<string, Array<(event: never) => void>>();

  postMessage(message: PageToWorker): void {
    this.received.push(message);
  }
  addEventListener(type: string, listener: (event: never) => void): void {
    this.listeners.set(type, [...(this.listeners.get(type) ?? []), listener]);
  }
  terminate(): void {
    this.terminated = true;
  }
  reply(message: WorkerToPage): void {
    for (const listener of this.listeners.get('message') ?? []) listener({ data: message } as never);
  }
  fail(): void {
    for (const listener of this.listeners.get('error') ?? []) listener(new Event('error') as never);
  }
  embeds(): Array<{ id: number; text: string }> {
    return this.received.filter((m): m is Extract<PageToWorker, { type: 'embed' }> => m.type === 'embed');
  }
}

function setUp(options: { loadStallMs?: number; answerTimeoutMs?: number } = {}) {
  const workers: FakeWorker[] = [];
  const createWorker = vi.fn(() => {
    const worker = new FakeWorker();
    workers.push(worker);
    return worker;
  });
  const client = new EmbeddingsClient({ createWorker, loadStallMs: 1_000, answerTimeoutMs: 500, ...options });
  return { client, createWorker, workers };
}

// Settles a promise into a value the test can inspect without awaiting it forever.
function track<T>(promise: Promise<T>) {
  const state: { value?: T; error?: unknown; settled: boolean } = { settled: false };
  promise.then(
    (value) => Object.assign(state, { value, settled: true }),
    (error: unknown) => Object.assign(state, { error, settled: true }),
  );
  return state;
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('embeddings client', () => {
  it('creates one worker, sends "load" once, and holds requests until the model is ready', async () => {
    const { client, createWorker, workers } = setUp();
    const first = client.embedText('one');
    const second = client.embedText('two');
    expect(createWorker).toHaveBeenCalledTimes(1);
    const worker = workers[0] as FakeWorker;
    expect(worker.received).toEqual([{ type: 'load' }]);

    worker.reply({ type: 'ready' });
    expect(worker.embeds()).toEqual([
      { type: 'embed', id: 1, text: 'one' },
      { type: 'embed', id: 2, text: 'two' },
    ]);
    // Answers come back in the other order; each request gets its own.
    worker.reply({ type: 'embedding', id: 2, embedding: [0, 1] });
    worker.reply({ type: 'embedding', id: 1, embedding: [1, 0] });
    await expect(first).resolves.toEqual([1, 0]);
    await expect(second).resolves.toEqual([0, 1]);
  });

  it('posts at once once loading has ended, and ignores answers for unknown ids', async () => {
    const { client, workers } = setUp();
    client.getEmbeddingsWorker();
    const worker = workers[0] as FakeWorker;
    worker.reply({ type: 'ready' });
    const request = client.embedText('now');
    expect(worker.embeds()).toEqual([{ type: 'embed', id: 1, text: 'now' }]);
    worker.reply({ type: 'embedding', id: 99, embedding: [9] });
    worker.reply({ type: 'embedding', id: 1, embedding: [0.6, 0.8] });
    await expect(request).resolves.toEqual([0.6, 0.8]);
  });

  it('rejects requests before and after a failed load at once, without posting them', async () => {
    const { client, workers } = setUp();
    const before = client.embedText('early');
    const worker = workers[0] as FakeWorker;
    worker.reply({ type: 'error', message: 'offline' });
    const after = client.embedText('late');
    await expect(before).rejects.toThrow('the embedding model could not be loaded: offline');
    await expect(after).rejects.toBeInstanceOf(EmbeddingsUnavailableError);
    expect(worker.embeds()).toEqual([]);
  });

  it('rejects waiting requests when the load goes quiet too long, and recovers on a late "ready"', async () => {
    const { client, workers } = setUp({ loadStallMs: 1_000 });
    const waiting = track(client.embedText('stuck'));
    const worker = workers[0] as FakeWorker;
    await vi.advanceTimersByTimeAsync(900);
    worker.reply({ type: 'progress', loaded: 10, total: 100, file: 'onnx/model_quantized.onnx' });
    await vi.advanceTimersByTimeAsync(900);
    expect(waiting.settled).toBe(false); // progress counts as a sign of life
    await vi.advanceTimersByTimeAsync(200);
    expect(waiting.error).toBeInstanceOf(EmbeddingsUnavailableError);

    // While the load stays quiet new requests fail at once rather than wait.
    await expect(client.embedText('meanwhile')).rejects.toBeInstanceOf(EmbeddingsUnavailableError);
    worker.reply({ type: 'ready' });
    const later = client.embedText('later');
    worker.reply({ type: 'embedding', id: 3, embedding: [1] });
    await expect(later).resolves.toEqual([1]);
    expect(worker.embeds().map((m) => m.text)).toEqual(['later']);
  });

  it('rejects a posted request whose answer never comes', async () => {
    const { client, workers } = setUp({ answerTimeoutMs: 500 });
    client.getEmbeddingsWorker();
    (workers[0] as FakeWorker).reply({ type: 'ready' });
    const request = track(client.embedText('hung'));
    await vi.advanceTimersByTimeAsync(499);
    expect(request.settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(request.error).toBeInstanceOf(EmbeddingsUnavailableError);
    // A late answer for it changes nothing.
    (workers[0] as FakeWorker).reply({ type: 'embedding', id: 1, embedding: [1] });
  });

  it('rejects every waiting request when the worker errors, and starts a new worker next time', async () => {
    const { client, createWorker, workers } = setUp();
    const loading = track(client.embedText('a'));
    const first = workers[0] as FakeWorker;
    first.reply({ type: 'ready' });
    const posted = track(client.embedText('b'));
    first.fail();
    await vi.advanceTimersByTimeAsync(0);
    expect(loading.error).toBeInstanceOf(EmbeddingsUnavailableError);
    expect(posted.error).toBeInstanceOf(EmbeddingsUnavailableError);
    expect(first.terminated).toBe(true);

    const retry = client.embedText('c');
    expect(createWorker).toHaveBeenCalledTimes(2);
    const second = workers[1] as FakeWorker;
    second.reply({ type: 'ready' });
    second.reply({ type: 'embedding', id: 3, embedding: [0.5] });
    await expect(retry).resolves.toEqual([0.5]);
  });

  it('rejects when the worker cannot be created, and tries again on the next call', async () => {
    const createWorker = vi
      .fn<() => EmbeddingsWorkerLike>()
      .mockImplementationOnce(() => {
        throw new Error('no module workers');
      })
      .mockImplementation(() => new FakeWorker());
    const client = new EmbeddingsClient({ createWorker });
    await expect(client.embedText('x')).rejects.toThrow('no module workers');
    void client.embedText('y').catch(() => undefined);
    expect(createWorker).toHaveBeenCalledTimes(2);
  });

  it('gives [] at once outside a page window, without a worker', async () => {
    const createWorker = vi.fn(() => new FakeWorker());
    const client = new EmbeddingsClient({ createWorker, hasWindow: () => false });
    await expect(client.embedText('x')).resolves.toEqual([]);
    client.prewarmEmbeddings();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(createWorker).not.toHaveBeenCalled();
  });
});

describe('prewarmEmbeddings', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it('creates the worker after 2,000 ms where there are no idle callbacks, once', async () => {
    vi.stubGlobal('requestIdleCallback', undefined);
    const { client, createWorker } = setUp();
    client.prewarmEmbeddings();
    client.prewarmEmbeddings();
    await vi.advanceTimersByTimeAsync(1_999);
    expect(createWorker).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(createWorker).toHaveBeenCalledTimes(1);
  });

  it('uses an idle callback with a 4,000 ms time-out where there is one', () => {
    const requestIdle = vi.fn();
    vi.stubGlobal('requestIdleCallback', requestIdle);
    const { client, createWorker } = setUp();
    client.prewarmEmbeddings();
    expect(requestIdle).toHaveBeenCalledWith(expect.any(Function), { timeout: 4_000 });
    (requestIdle.mock.calls[0]?.[0] as () => void)();
    expect(createWorker).toHaveBeenCalledTimes(1);
  });

  it('does nothing once a request has created the worker', async () => {
    vi.stubGlobal('requestIdleCallback', undefined);
    const { client, createWorker } = setUp();
    void client.embedText('x').catch(() => undefined);
    client.prewarmEmbeddings();
    await vi.advanceTimersByTimeAsync(3_000);
    expect(createWorker).toHaveBeenCalledTimes(1);
  });
});
