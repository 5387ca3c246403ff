import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import path from 'node:path';
import { launchChromium, Standin, workerStandinUrl } from './support';
import { bundleMemoryEntry } from './memory-store/harness';
import type { ReplyRun, ReplyScript } from './speech/entry';

// Spoken replies in real headless Chromium against the real stand-in: espeak-ng synthesises
// each piece, the page decodes and plays it through Web Audio (or the audio element).

const standin = new Standin(workerStandinUrl());
const origin = new URL(standin.url).origin;
let browser: Browser;
let bundle: string;

beforeAll(async () => {
  [browser, bundle] = await Promise.all([
    launchChromium(['--autoplay-policy=no-user-gesture-required']),
    bundleMemoryEntry(path.join(import.meta.dirname, 'speech/entry.ts'), 'VoraSpeechTest'),
  ]);
  // A fast voice keeps the clips between 100 and 300 ms.
  await fetch(`${standin.url}/__control/speech`, { method: 'POST', body: '{"rate":330}' });
});
afterAll(async () => {
  await fetch(`${standin.url}/__control/speech`, { method: 'POST', body: '{}' });
  await browser?.close();
});
beforeEach(() => standin.reset());

/** A fresh page on the stand-in's origin; `patch` runs in it before the speech code loads. */
async function withPage<T>(body: (page: Page) => Promise<T>, patch?: () => void): Promise<T> {
  const context = await browser.newContext();
  await context.route(`${origin}/__speech.html`, (route) =>
    route.fulfill({ contentType: 'text/html', body: '<!doctype html><title>speech</title>' }),
  );
  const page = await context.newPage();
  try {
    await page.goto(`${origin}/__speech.html`);
    if (patch) await page.evaluate(patch);
    await page.addScriptTag({ content: bundle });
    return await body(page);
  } finally {
    await context.close();
  }
}

const reply = (page: Page, script: ReplyScript) => page.evaluate((s) => window.__speech!.reply(s), script);

// Three pieces: "Yes. No. " cuts "Yes. ", "Go. " cuts "No. ", the end speaks "Go.".
const threePieces: ReplyScript = { deltas: ['Yes. No. ', 'Go. '], gapMs: 60 };

describe('spoken replies', () => {
  it('plays a three-piece reply in order although its synthesis answers arrive in reverse', async () => {
    // The first piece waits 900 ms at the stand-in, the second 450 ms, the third not at all.
    await standin.rule({ path: '/tts-free', body_contains: '"Yes."', stall_ms: 900, times: 1 });
    await standin.rule({ path: '/tts-free', body_contains: '"No."', stall_ms: 450, times: 1 });
    const run: ReplyRun = await withPage((page) => reply(page, threePieces));
    const answered = [...run.synthesis].sort((a, b) => a.answeredAt - b.answeredAt).map((s) => s.text);
    // The first piece's answer came after a later piece's, so playback had to reorder.
    expect(answered.indexOf('Yes.')).toBeGreaterThan(answered.indexOf('Go.'));
    expect(run.clips.map((c) => [c.text, c.path, c.end])).toEqual([
      ['Yes.', 'webaudio', 'ended'],
      ['No.', 'webaudio', 'ended'],
      ['Go.', 'webaudio', 'ended'],
    ]);
    for (const clip of run.clips) {
      // Real decoded speech of the stand-in, played in real time, one clip after the other.
      expect(clip.durationMs).toBeGreaterThan(80);
      expect(clip.durationMs).toBeLessThan(320);
      expect(clip.endedAt! - clip.startedAt!).toBeGreaterThan(clip.durationMs! - 30);
    }
    expect(run.clips[1]!.startedAt!).toBeGreaterThanOrEqual(run.clips[0]!.endedAt!);
    expect(run.clips[2]!.startedAt!).toBeGreaterThanOrEqual(run.clips[1]!.endedAt!);
    expect(run.ended).toMatchObject({ interrupted: false });
    expect(run.levels.length).toBeGreaterThan(0);
    expect(run.levels.filter((l) => l !== 0).every((l) => l >= 0.25 && l < 0.5)).toBe(true);
    expect(run.levels.at(-1)).toBe(0);
    const sent = await standin.requests('/tts-free');
    expect(sent.map((r) => JSON.parse(r.body) as unknown)).toEqual(
      expect.arrayContaining([{ text: 'Yes.', languageTag: 'en-US' }, { text: 'No.', languageTag: 'en-US' }, { text: 'Go.', languageTag: 'en-US' }]),
    );
  });

  it('an interruption mid-clip stops it at once and nothing later plays, even audio that arrives afterwards', async () => {
    await standin.rule({ path: '/tts-free', body_contains: '"Hello there, my friend."', stall_ms: 400, times: 1 });
    // piece two arrives after the interruption
    await standin.rule({ path: '/tts-free', body_contains: '"See you."', stall_ms: 800, times: 1 });
    const run = await withPage((page) =>
      reply(page, { deltas: ['Hello there, my friend. ', 'See you. ', 'Bye.'], gapMs: 60, interruptAfterMs: 100 }),
    );
    expect(run.clips).toHaveLength(1);
    const [clip] = run.clips;
    expect(clip).toMatchObject({ text: 'Hello there, my friend.', end: 'aborted' });
    expect(clip!.durationMs!).toBeGreaterThan(300);
    expect(clip!.endedAt! - clip!.startedAt!).toBeLessThan(200);
    expect(run.ended).toMatchObject({ interrupted: true });
  });

  it('a clip whose end never comes is finished by the guard 500 ms after its length', async () => {
    const run = await withPage(
      (page) => reply(page, { deltas: ['Yes.'] }),
      () => {
        // The source's end event is swallowed.
        Object.defineProperty(AudioBufferSourceNode.prototype, 'onended', { configurable: true, set() {}, get: () => null });
      },
    );
    expect(run.clips).toHaveLength(1);
    const [clip] = run.clips;
    expect(clip!.end).toBe('guard');
    const held = clip!.endedAt! - clip!.startedAt!;
    expect(held).toBeGreaterThanOrEqual(Math.ceil(clip!.durationMs!) + 490);
    expect(held).toBeLessThan(Math.ceil(clip!.durationMs!) + 800);
    expect(run.ended).toMatchObject({ interrupted: false });
  });

  it('a suspended context that will not resume plays through the audio element without a hang', async () => {
    const run = await withPage(
      async (page) => {
        expect(await page.evaluate(() => window.__speech!.suspendContext())).toBe('suspended');
        return reply(page, threePieces);
      },
      () => {
        AudioContext.prototype.resume = () => new Promise<void>(() => {});
      },
    );
    expect(run.clips.map((c) => [c.text, c.path, c.end])).toEqual([
      ['Yes.', 'html', 'ended'],
      ['No.', 'html', 'ended'],
      ['Go.', 'html', 'ended'],
    ]);
    expect(run.ended).toMatchObject({ interrupted: false });
  });

  it('the audio element that stalls is finished by the same guard', async () => {
    const run = await withPage(
      async (page) => {
        await page.evaluate(() => window.__speech!.suspendContext());
        return reply(page, { deltas: ['Yes.'] });
      },
      () => {
        AudioContext.prototype.resume = () => new Promise<void>(() => {});
        Object.defineProperty(HTMLMediaElement.prototype, 'onended', { configurable: true, set() {}, get: () => null });
      },
    );
    expect(run.clips.map((c) => [c.path, c.end])).toEqual([['html', 'guard']]);
    const held = run.clips[0]!.endedAt! - run.clips[0]!.startedAt!;
    expect(held).toBeGreaterThanOrEqual(Math.ceil(run.clips[0]!.durationMs!) + 490);
  });

  it('a failed synthesis skips its piece and the rest is still spoken', async () => {
    await standin.rule({ path: '/tts-free', body_contains: '"Yes."', status: 503, body: '{"error":"busy"}', times: 1 });
    const run = await withPage((page) => reply(page, threePieces));
    expect(run.clips.map((c) => c.text)).toEqual(['No.', 'Go.']);
    expect(run.ended).toMatchObject({ interrupted: false });
  });
});
