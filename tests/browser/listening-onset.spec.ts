import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { heardAlone, listeningPage, typelessRecorder } from './listening/suite';

// The first sounds of an utterance in real headless Chromium: the fake microphone plays phrases
// that begin with a plosive or a short word, each with nothing but silence before and after it,
// and every clip the page uploads must begin before the voice, with the first word heard first.
// The page's turn only records the words and listens on, so each phrase is its own clip.

/** Phrases pocketsphinx hears word for word from flite's "rms" voice. */
const PHRASES = ['what time is it', 'tell me a joke', 'play some music'];

/** Each phrase alone, as the fake microphone plays it. */
let spoken: string[] = [];

/** The phrases at 48 kHz: 2 s of silence, then each phrase followed by 3 s of silence. */
function phrasesWav(dir: string): string {
  spoken = PHRASES.map((text, i) => {
    const raw = path.join(dir, `phrase-${i}.wav`);
    const padded = path.join(dir, `padded-${i}.wav`);
    execFileSync('flite', ['-voice', 'rms', '-t', text, '-o', raw]);
    execFileSync('sox', [raw, '-r', '48000', '-c', '1', '-b', '16', padded, 'pad', i === 0 ? '2' : '0', '3']);
    return padded;
  });
  const wav = path.join(dir, 'phrases.wav');
  execFileSync('sox', [...spoken, wav]);
  return wav;
}

const suite = listeningPage('listening-onset-page', phrasesWav);
/** What the recogniser hears from each phrase alone: the words a turn of its clip must carry. */
let controls: string[] = [];
beforeAll(async () => {
  controls = [];
  for (const wav of spoken) controls.push(await heardAlone(suite.standin(), wav));
});

async function hearAll(raw: boolean): Promise<{ texts: string[]; types: string[]; leads: number[] }> {
  const context = await suite.browser().newContext({ permissions: ['microphone'] });
  if (raw) await context.addInitScript(typelessRecorder);
  const page: Page = await context.newPage();
  page.on('pageerror', (e) => console.error('[page]', e));
  await page.goto(`${suite.url()}/index.html?turn=record`);
  await page.waitForFunction(() => document.body.dataset.ready === '1');
  await page.click('#tap');
  await page.waitForFunction((n) => window.listeningTest.turns.length >= n, PHRASES.length, { timeout: 45_000 });
  const got = await page.evaluate(async () => {
    const t = window.listeningTest;
    const leads: number[] = [];
    for (let i = 0; i < t.uploads.length; i++) leads.push(await t.leadMs(i));
    return { texts: t.turns.map((turn) => turn.text), types: t.uploads.map((u) => u.type), leads };
  });
  await context.close();
  return got;
}

describe('the onset of every phrase', () => {
  it.each([
    ['as recorded (WebM/Opus)', false, 'audio/webm;codecs=opus'],
    ['as raw 16 kHz samples', true, 'application/octet-stream'],
  ])('%s: each clip begins before the voice and its first word is heard first', async (_name, raw, type) => {
    const { texts, types, leads } = await hearAll(raw);
    expect(types).toEqual(PHRASES.map(() => type));
    for (const lead of leads) expect(lead).toBeGreaterThanOrEqual(100);
    if (raw) {
      // Nothing is encoded on this path: each clip is heard as its phrase alone.
      expect(texts).toEqual(controls);
    } else {
      expect(texts.map((t) => t.split(' ')[0])).toEqual(controls.map((c) => c.split(' ')[0]));
    }
  });
});
