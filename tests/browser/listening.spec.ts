import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { beforeAll, describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { heardAlone, listeningPage, typelessRecorder } from './listening/suite';
import { keepScreenshot } from './support';

// Listening in real headless Chromium: a fake microphone plays a phrase spoken by flite (whose
// "rms" voice pocketsphinx recognises word for word), the page's voice activity loop cuts one
// clip, and the backend stand-in decodes it and recognises it offline. The page and the
// stand-in share one origin: the stand-in serves the test page.

const PHRASE = 'turn on the lights';

let spoken = '';

/** The phrase with 1.5 s of quiet before it and 3 s after, as 48 kHz mono 16-bit WAV. */
function speechWav(dir: string): string {
  const raw = path.join(dir, 'phrase.wav');
  spoken = path.join(dir, 'speech.wav');
  execFileSync('flite', ['-voice', 'rms', '-t', PHRASE, '-o', raw]);
  execFileSync('sox', [raw, '-r', '48000', '-c', '1', '-b', '16', spoken, 'pad', '1.5', '3']);
  return spoken;
}

const suite = listeningPage('listening-page', speechWav);
/** What the recogniser hears from the phrase alone: the words a turn of its clip must carry. */
let control = '';
beforeAll(async () => {
  control = await heardAlone(suite.standin(), spoken);
});

async function openPage(init?: (context: BrowserContext) => Promise<unknown>): Promise<Page> {
  await suite.standin().reset();
  const context = await suite.browser().newContext({ permissions: ['microphone'] });
  await init?.(context);
  const page = await context.newPage();
  page.on('pageerror', (e) => console.error('[page]', e));
  await page.goto(`${suite.url()}/index.html`);
  await page.waitForFunction(() => document.body.dataset.ready === '1');
  return page;
}

interface Heard {
  turns: { text: string }[];
  uploads: { type: string; bytes: number }[];
  emotions: string[];
  replies: number;
  state: string;
}

const heard = (page: Page) =>
  page.evaluate((): Heard => {
    const t = window.listeningTest;
    return { turns: t.turns, uploads: t.uploads, emotions: t.emotions, replies: t.replies, state: t.state };
  });

describe('listening with a fake microphone', () => {
  it('hears the phrase, sends one clip as recorded, and a turn runs with the recognised words', async () => {
    const page = await openPage();
    await page.click('#tap');
    await page.waitForFunction(() => window.listeningTest.turns.length > 0);
    // The reply plays, then the page listens again.
    await page.waitForFunction(() => window.listeningTest.replies === 1 && window.listeningTest.state === 'listening');
    const got = await heard(page);
    expect(got.turns.map((t) => t.text)).toEqual([control]);
    expect(got.uploads).toHaveLength(1);
    expect(got.uploads[0]!.type).toBe('audio/webm;codecs=opus');
    expect(got.emotions).toHaveLength(1);
    const sent = await suite.standin().requests('/transcribe-free');
    expect(sent).toHaveLength(1);
    const headers = Object.fromEntries(Object.entries(sent[0]!.headers).map(([k, v]) => [k.toLowerCase(), v]));
    expect(headers['content-type']).toBe('audio/webm;codecs=opus');
    await keepScreenshot(page, 'listening-heard');
    await page.context().close();
  });

  it('with the recorder types switched off, sends raw 16 kHz floats that are recognised too', async () => {
    const page = await openPage((context) => context.addInitScript(typelessRecorder));
    await page.click('#tap');
    await page.waitForFunction(() => window.listeningTest.turns.length > 0);
    const got = await heard(page);
    expect(got.turns.map((t) => t.text)).toEqual([control]);
    expect(got.uploads).toHaveLength(1);
    expect(got.uploads[0]!.type).toBe('application/octet-stream');
    // 64,000 bytes a second: the clip runs from the onset to about a second after the words.
    expect(got.uploads[0]!.bytes % 4).toBe(0);
    expect(got.uploads[0]!.bytes).toBeGreaterThan(64_000 * 1.5);
    expect(got.uploads[0]!.bytes).toBeLessThan(64_000 * 4);
    await page.context().close();
  });

  it('a failed transcription shows nothing in the turn and listening goes on', async () => {
    const page = await openPage();
    await suite.standin().rule({ path: '/transcribe-free', status: 502, body: { detail: 'down' }, times: 1 });
    await page.click('#tap');
    await page.waitForFunction(() => window.listeningTest.uploads.some((u) => u.answeredAt > 0));
    const banner = () => page.evaluate(() => (window.listeningTest.snapshot() as { banner: unknown }).banner);
    await expect.poll(banner).toEqual({ key: 'transcribeFailed', status: 502 });
    const got = await heard(page);
    expect(got.turns).toEqual([]);
    expect(got.state).toBe('listening');
    await page.context().close();
  });

  it('a host that refuses the microphone shows the host form; Try again listens', async () => {
    const page = await openPage((context) =>
      context.addInitScript(() => {
        let allow = false;
        const calls: string[] = [];
        (window as unknown as { hostCalls: string[] }).hostCalls = calls;
        window.__VORA_HOST__ = {
          version: 1,
          invoke(cmd: string) {
            calls.push(cmd);
            if (cmd === 'request_mic_permission') {
              const answer = allow;
              allow = true; // the user grants it in the system settings
              return Promise.resolve(answer);
            }
            return Promise.resolve(null);
          },
          listen: () => Promise.resolve(() => {}),
          emit: () => Promise.resolve(),
        };
      }),
    );
    await page.click('#tap');
    await page.waitForSelector('[data-testid="mic-screen-host"]');
    await keepScreenshot(page, 'listening-host-refused');
    await page.getByRole('button', { name: 'Open Microphone Settings' }).click();
    await page.getByRole('button', { name: 'Try again' }).click();
    await page.waitForFunction(() => window.listeningTest.state === 'listening');
    const calls = await page.evaluate(() => (window as unknown as { hostCalls: string[] }).hostCalls);
    expect(calls).toEqual(['request_mic_permission', 'open_mic_settings', 'request_mic_permission']);
    await page.context().close();
  });

  it('a microphone the browser refuses shows the browser form', async () => {
    // Chromium's answer when the site's microphone is blocked (the launch flags here grant every
    // prompt, so the refusal is scripted at the same call).
    const page = await openPage((context) =>
      context.addInitScript(() => {
        navigator.mediaDevices.getUserMedia = () => Promise.reject(new DOMException('Permission denied', 'NotAllowedError'));
      }),
    );
    await page.click('#tap');
    await page.waitForSelector('[data-testid="mic-screen-browser"]');
    await page.getByRole('button', { name: 'Try again' }).click();
    await page.waitForSelector('#tap');
    const snapshot = (await page.evaluate(() => window.listeningTest.snapshot())) as { started: boolean };
    expect(snapshot.started).toBe(false);
    await page.context().close();
  });
});
