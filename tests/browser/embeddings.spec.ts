import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { EMBEDDINGS_LOAD_STALL_MS } from '../../web/memory/embeddings/client';
import { launchChromium } from './support';
import { buildEmbeddingsPage, MODEL_PATH, serveEmbeddingsPage, type TestServer } from './embeddings/serve';

// The embeddings worker with the real transformers.js and ONNX Runtime Web in headless Chromium,
// on a tiny model the test makes, served with the page from 127.0.0.1. Nothing is fetched from
// anywhere else: not the model, not the runtime.

let browser: Browser;
let server: TestServer;
let context: BrowserContext | undefined;

beforeAll(async () => {
  const [launched, dir] = await Promise.all([launchChromium(), buildEmbeddingsPage()]);
  browser = launched;
  server = await serveEmbeddingsPage(dir);
}, 120_000);
afterAll(async () => {
  await browser?.close();
  await server?.close();
});
afterEach(async () => {
  await context?.close();
  context = undefined;
  server.modelHost = 'up';
  server.workerMissing = false;
  server.requests.length = 0;
});

/** A fresh profile (no cached model) on the test page; `outside` collects requests elsewhere. */
async function openPage(): Promise<{ page: Page; outside: string[] }> {
  context = await browser.newContext();
  const page = await context.newPage();
  const outside: string[] = [];
  page.on('request', (request) => {
    if (!request.url().startsWith(server.origin)) outside.push(request.url());
  });
  context.on('request', (request) => {
    if (!request.url().startsWith(server.origin)) outside.push(request.url());
  });
  await page.goto(`${server.origin}/`);
  await page.waitForFunction(() => window.__embeddings !== undefined);
  return { page, outside };
}

const norm = (v: number[]) => Math.hypot(...v);
const dot = (a: number[], b: number[]) => a.reduce((sum, x, i) => sum + x * (b[i] ?? 0), 0);

describe('embeddings worker in Chromium', () => {
  it('embeds with the real library, 384 numbers of unit length, from our own origin only', async () => {
    const { page, outside } = await openPage();
    const texts = ['I bought a new book on Monday', 'what book did I buy on monday', 'the weather in paris', '', 'I bought a new book on Monday'];
    const vectors = await page.evaluate((all) => Promise.all(all.map((t) => window.__embeddings!.embedText(t))), texts);
    for (const vector of vectors) {
      expect(vector).toHaveLength(384);
      expect(Math.abs(norm(vector) - 1)).toBeLessThan(1e-5);
    }
    const [book, bookQuestion, weather, , bookAgain] = vectors as [number[], number[], number[], number[], number[]];
    expect(bookAgain).toEqual(book);
    expect(dot(book, bookQuestion)).toBeGreaterThan(0.5);
    expect(Math.abs(dot(book, weather))).toBeLessThan(0.2);

    expect(outside).toEqual([]);
    expect(server.requests).toEqual(
      expect.arrayContaining([
        expect.stringMatching(/^\/assets\/embeddings\.worker-[\w-]+\.js$/),
        expect.stringMatching(/^\/assets\/ort-wasm-simd-threaded\.jsep-[\w-]+\.wasm$/),
        `${MODEL_PATH}config.json`,
        `${MODEL_PATH}tokenizer.json`,
        `${MODEL_PATH}onnx/model_quantized.onnx`,
      ]),
    );
    // One worker and one model load serve every request of the page.
    expect(server.requests.filter((p) => p.endsWith('model_quantized.onnx'))).toHaveLength(1);
  });

  it('recall by meaning brings back the related memory for a talk-like turn', async () => {
    const { page } = await openPage();
    const result = await page.evaluate(async () => {
      const e = window.__embeddings!;
      const memories = [
        'I bought a new book on Monday\nThat sounds lovely',
        'my sister went to paris last week\nHow was the trip?',
        'the weather was cold in the garden\nWrap up warm',
        'my dog had dinner early\nGood dog',
      ];
      for (const [i, text] of memories.entries()) await e.saveEmbedding(`ex-${i}`, text, await e.embedText(text));
      return e.talkLikeTurn('do you remember what book I bought on monday');
    });
    expect(result.failure).toBe('');
    expect(result.memories).toEqual(['I bought a new book on Monday\nThat sounds lovely']);
  });

  it('with the model host down every request rejects at once and the turn goes on', async () => {
    server.modelHost = 'down';
    const { page, outside } = await openPage();
    const result = await page.evaluate(async () => {
      const e = window.__embeddings!;
      const failure = (error: unknown) => (error instanceof Error ? error.name : String(error));
      const early = await e.embedText('asked while loading').then(() => 'resolved', failure);
      const turn = await e.talkLikeTurn('do you remember what book I bought on monday');
      const late = await e.embedText('asked after the failure').then(() => 'resolved', failure);
      return { early, late, turn };
    });
    expect(result.early).toBe('EmbeddingsUnavailableError');
    expect(result.late).toBe('EmbeddingsUnavailableError');
    expect(result.turn.failure).toBe('EmbeddingsUnavailableError');
    expect(result.turn.memories).toEqual([]);
    // Rejected at once, not after the stall limit a hanging host would take.
    expect(result.turn.ms).toBeLessThan(EMBEDDINGS_LOAD_STALL_MS);
    expect(outside).toEqual([]);
  });

  it('with the model host hanging, waiting requests are rejected in bounded time and the turn goes on', async () => {
    server.modelHost = 'stalled';
    const { page } = await openPage();
    const turn = await page.evaluate(() => window.__embeddings!.talkLikeTurn('do you remember what book I bought on monday'));
    expect(turn.failure).toBe('EmbeddingsUnavailableError');
    expect(turn.ms).toBeGreaterThanOrEqual(EMBEDDINGS_LOAD_STALL_MS - 100);
    expect(turn.ms).toBeLessThan(EMBEDDINGS_LOAD_STALL_MS + 5_000);
  });

  it('a worker script that fails to load rejects at once, and the next request tries a new worker', async () => {
    server.workerMissing = true;
    const { page } = await openPage();
    const first = await page.evaluate(() => window.__embeddings!.talkLikeTurn('do you remember what book I bought on monday'));
    expect(first.failure).toBe('EmbeddingsUnavailableError');
    expect(first.ms).toBeLessThan(EMBEDDINGS_LOAD_STALL_MS);
    server.workerMissing = false;
    const vector = await page.evaluate(() => window.__embeddings!.embedText('a new book'));
    expect(vector).toHaveLength(384);
  });
});
