import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { closeContexts, keepScreenshot, launchChromium, Standin, workerStandinUrl } from './support';

// The learning page of the built web deployment against the backend stand-in: a whole practice
// session, a spoken answer from a fake microphone (flite's "rms" voice, which pocketsphinx in
// the stand-in hears word for word), a deck shared by code into a second browser profile, and
// the community library between two users.

const backend = new Standin(workerStandinUrl());
const PHRASE = 'turn on the lights';
let browser: Browser;
let work: string;
const contexts: BrowserContext[] = [];

/**
 * The phrase after a little quiet, as 48 kHz mono 16-bit WAV. The fake microphone plays it once
 * from the opening of each stream, then silence, so a clip holds one utterance however late the
 * speaker's stop comes.
 */
function speechWav(dir: string): string {
  const raw = path.join(dir, 'phrase.wav');
  const wav = path.join(dir, 'speech.wav');
  execFileSync('flite', ['-voice', 'rms', '-t', PHRASE, '-o', raw]);
  execFileSync('sox', [raw, '-r', '48000', '-c', '1', '-b', '16', wav, 'pad', '0.3', '0']);
  return wav;
}

async function session(sub: string): Promise<Record<string, string>> {
  const res = await fetch(`${backend.url}/__control/auth/session`, { method: 'POST', body: JSON.stringify({ sub }) });
  const s = (await res.json()) as { access_token: string; refresh_token: string };
  // Onboarding counts as done so that its wizard does not cover the page.
  return { vora_token: s.access_token, vora_refresh_token: s.refresh_token, vora_onboarding_done: '1' };
}

/** A fresh browser profile (its own IndexedDB) on the learning page. */
async function openLearn(storage: Record<string, string> = {}): Promise<Page> {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 }, permissions: ['microphone', 'clipboard-read', 'clipboard-write'] });
  contexts.push(context);
  await context.addInitScript((entries) => {
    for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
  }, storage);
  const page = await context.newPage();
  page.on('pageerror', (e) => console.error('[page]', e));
  page.on('dialog', (d) => void d.accept());
  await page.goto(`${backend.url}/learn`);
  await page.getByTestId('learn-page').waitFor();
  return page;
}

const tile = (page: Page, title: string) => page.getByTestId('deck-tile').filter({ has: page.getByRole('heading', { name: title, exact: true }) });
const tab = (page: Page, name: RegExp) => page.getByRole('tab', { name });

async function answerAndRate(page: Page, answer: string | { pick: string }, rating: string) {
  if (typeof answer === 'string') {
    await page.getByRole('textbox', { name: 'Type your answer…' }).fill(answer);
  } else {
    await page.getByTestId('review-session').getByRole('button', { name: answer.pick, exact: true }).click();
  }
  await page.getByRole('button', { name: 'Check', exact: true }).click();
  await page.getByRole('button', { name: new RegExp(`^${rating}\\s*[A-Z]`) }).click();
}

beforeAll(async () => {
  work = mkdtempSync(path.join(tmpdir(), 'learn-'));
  browser = await launchChromium([
    '--use-fake-ui-for-media-stream',
    '--use-fake-device-for-media-stream',
    `--use-file-for-fake-audio-capture=${speechWav(work)}%noloop`,
  ]);
});
afterAll(async () => {
  await browser?.close();
  rmSync(work, { recursive: true, force: true });
});
afterEach(async () => {
  await closeContexts(contexts);
  await backend.reset();
});

async function buildDeck(page: Page, title: string, cards: { prompt: string; answer?: string; options?: string }[]) {
  await tab(page, /^Create$/).click();
  await page.getByLabel('Deck title').fill(title);
  for (const card of cards) {
    const builder = page.getByTestId('deck-builder');
    await builder.getByRole('button', { name: card.options ? 'Choice' : 'Text', exact: true }).click();
    await page.getByLabel('Question', { exact: true }).fill(card.prompt);
    if (card.options) await page.getByLabel('Options (one per line; mark the correct one)').fill(card.options);
    else await page.getByLabel('Answer', { exact: true }).fill(card.answer ?? '');
    await page.getByRole('button', { name: 'Add card' }).click();
  }
  await page.getByRole('button', { name: 'Save deck' }).click();
  await tile(page, title).waitFor();
}

describe('practice', () => {
  it('runs a whole session, schedules it, keeps it across a reload, and earns a credential', async () => {
    const page = await openLearn(await session('learner'));
    await expect.poll(() => page.getByTestId('deck-tile').count()).toBe(3);
    await expect(tab(page, /^Decks \(25\)$/).isVisible()).resolves.toBe(true);

    const capitals = tile(page, 'World Capitals');
    await capitals.getByRole('button', { name: 'Practice 7 due' }).click();
    await page.getByRole('heading', { name: 'Practicing World Capitals' }).waitFor();
    // Cards come in stored order (all due at the same moment).
    const plan: [string | { pick: string }, string][] = [
      ['Ottawa', '4'],
      ['Sydney', '1'],
      ['Brasília', '5'],
      ['Cairo', '4'],
      ['Berlin', '3'],
      [{ pick: 'Abuja' }, '5'],
      [{ pick: 'Istanbul' }, '2'],
    ];
    for (const [i, [answer, rating]] of plan.entries()) {
      await expect(page.getByTestId('card-of').textContent()).resolves.toBe(`Card ${i + 1} of 7`);
      await answerAndRate(page, answer, rating);
    }
    const summary = page.getByTestId('session-summary');
    await summary.waitFor();
    await expect(summary.textContent()).resolves.toContain('5 / 7 correct');
    await expect(page.getByTestId('weak-topics').textContent()).resolves.toBe('oceaniaeurope');
    await keepScreenshot(page, 'learn-summary');

    // 71 % passes no mastery: no credential panel. Back on the decks, the ratings are stored.
    await expect(summary.getByTestId('credential-panel').count()).resolves.toBe(0);
    await summary.getByRole('button', { name: 'Back to decks' }).click();
    const figures = async () => (await capitals.getByTestId('deck-figures').innerText()).replace(/\s+/g, ' ');
    await expect.poll(figures).toBe('0 NEW 0 DUE 5 LEARNED');
    await capitals.getByText('Next review tomorrow').waitFor();

    await page.reload();
    await capitals.waitFor();
    await expect.poll(figures).toBe('0 NEW 0 DUE 5 LEARNED');

    // Ending half-way keeps the schedule as it was.
    await capitals.getByRole('button', { name: 'Review ahead' }).click();
    await answerAndRate(page, 'ottawa', '4');
    await answerAndRate(page, 'canberra', '4');
    await page.getByRole('button', { name: 'End session' }).click();
    await expect.poll(figures).toBe('0 NEW 0 DUE 5 LEARNED');

    // Reviewing ahead with every card recalled masters the deck, which earns a credential.
    await backend.rule({ path: '/credentials/issue', status: 503, body: { detail: 'down' }, times: 1 });
    await capitals.getByRole('button', { name: 'Review ahead' }).click();
    for (const answer of ['ottawa', 'canberra', 'brasilia', 'cairo', 'berlin', { pick: 'Abuja' }, { pick: 'Ankara' }]) {
      await answerAndRate(page, answer, '4');
    }
    await summary.waitFor();
    const panel = summary.getByTestId('credential-panel');
    await panel.getByRole('button', { name: 'Earn your credential' }).click();
    await expect(panel.getByTestId('credential-outcome').textContent()).resolves.toBe('Verifiable credentials are coming soon with vorame.');
    await panel.getByRole('button', { name: 'Earn your credential' }).click();
    await panel.getByText('Credential earned').waitFor();
    await expect(panel.textContent()).resolves.toMatch(/Credential ID urn:uuid:[0-9a-f]{32}/);
    const [issued] = (await backend.requests('/credentials/issue')).slice(-1);
    expect(JSON.parse(issued!.body)).toEqual({
      skill: 'World Capitals',
      level: 'Mastered',
      score: 1,
      evidence: 'World Capitals',
      attestation: 'self',
    });
    await summary.getByRole('button', { name: 'Back to decks' }).click();
    await capitals.getByText('Credential earned').waitFor();
  });

  it('hears a spoken answer from the microphone and grades it', async () => {
    const page = await openLearn(await session('speaker'));
    const uploads: { type: string | undefined; bytes: number }[] = [];
    await page.route('**/transcribe', async (route) => {
      uploads.push({ type: route.request().headers()['content-type'], bytes: route.request().postDataBuffer()?.length ?? 0 });
      await route.continue();
    });
    await buildDeck(page, 'Spoken English', [{ prompt: 'Ask for light', answer: 'Turn on the lights' }]);
    await tile(page, 'Spoken English').getByRole('button', { name: 'Practice 1 due' }).click();
    await page.getByRole('button', { name: 'Speak it' }).click();
    await expect(page.getByRole('textbox').getAttribute('placeholder')).resolves.toBe('Type instead');
    const tapped = performance.now();
    await page.getByRole('button', { name: 'Tap to speak' }).click();
    await page.getByRole('button', { name: 'Stop & score' }).waitFor();
    // The phrase takes about 1.5 s from the stream's opening; the speaker stops a while after.
    await page.waitForTimeout(2_600);
    await page.getByRole('button', { name: 'Stop & score' }).click();
    const spokenSeconds = (performance.now() - tapped) / 1000;
    const verdict = page.getByTestId('verdict');
    await verdict.waitFor();
    await expect(verdict.textContent()).resolves.toContain('Correct');
    await expect(verdict.textContent()).resolves.toContain(`Heard: “${PHRASE}”`);
    expect(uploads).toHaveLength(1);
    expect(uploads[0]!.type).toBe('application/octet-stream');
    // 16 kHz 32-bit samples: more than the phrase, and no more than the time between the two
    // taps (on a loaded machine a tap can take a while).
    expect(uploads[0]!.bytes % 4).toBe(0);
    expect(uploads[0]!.bytes / 4 / 16_000).toBeGreaterThan(1.5);
    expect(uploads[0]!.bytes / 4 / 16_000).toBeLessThan(spokenSeconds + 0.5);
  });
});

describe('new decks', () => {
  it('builds a deck, shares it by code, and imports it in another profile', async () => {
    const page = await openLearn();
    await buildDeck(page, 'Русский — города', [
      { prompt: 'Столица России?', answer: 'Москва' },
      { prompt: 'Largest city of Japan?', options: 'Osaka\n*Tokyo\nKyoto' },
    ]);
    await tile(page, 'Русский — города').getByRole('button', { name: 'Share' }).click();
    const code = await page.getByRole('textbox', { name: 'Share code' }).inputValue();
    expect(code.startsWith('DEDAZEDUZ1:')).toBe(true);

    const other = await openLearn();
    await tab(other, /^Library$/).click();
    await other.getByRole('textbox', { name: 'Import from code' }).fill(code);
    await other.getByRole('button', { name: 'Import deck' }).click();
    // The import opens the decks tab with the new deck.
    const imported = tile(other, 'Русский — города');
    await imported.waitFor();
    await expect(imported.textContent()).resolves.toContain('imported · 2 cards');
    await imported.getByRole('button', { name: 'Practice 2 due' }).click();
    await answerAndRate(other, 'москва', '4');
    await expect(other.getByTestId('review-session').count()).resolves.toBe(1);
    await answerAndRate(other, { pick: 'Tokyo' }, '5');
    await expect(other.getByTestId('session-summary').textContent()).resolves.toContain('2 / 2 correct');

    // A code cut short is refused.
    await other.getByRole('button', { name: 'Back to decks' }).click();
    await tab(other, /^Library$/).click();
    await other.getByRole('textbox', { name: 'Import from code' }).fill(code.slice(0, 30));
    await other.getByRole('button', { name: 'Import deck' }).click();
    await other.getByText("That code couldn't be read. Check it was copied in full.").waitFor();
  });

  it('imports catalog decks, generates decks through the backend, and refuses a generated deck with no valid question', async () => {
    const page = await openLearn(await session('maker'));
    await tab(page, /^Library$/).click();
    const french = page.locator('[data-testid=catalog-card][data-deck=cat-french-basics]');
    await french.getByRole('button', { name: 'Import' }).click();
    await tile(page, 'French — Everyday Words').waitFor();
    await tab(page, /^Library$/).click();
    await french.getByText('Imported').waitFor();
    await tab(page, /^Decks/).click();
    await tile(page, 'French — Everyday Words').getByRole('button', { name: 'Delete' }).click();
    await expect.poll(() => page.getByTestId('deck-tile').count()).toBe(3);
    await tab(page, /^Library$/).click();
    await french.getByRole('button', { name: 'Import' }).waitFor();

    await tab(page, /^Create$/).click();
    await page.getByLabel('Topic', { exact: true }).fill('photosynthesis');
    await page.getByRole('button', { name: '5', exact: true }).click();
    await page.getByRole('button', { name: 'Generate deck' }).click();
    const generated = tile(page, 'Photosynthesis — beginner');
    await generated.waitFor();
    await expect(generated.textContent()).resolves.toContain('photosynthesis · 5 cards');

    await tab(page, /^Create$/).click();
    const broken = { title: 'Broken', questions: [{ id: 'a', kind: 'mcq', prompt: 'p' }, { id: 'a', kind: 'short', prompt: 'q', answer: ' ' }] };
    await page.getByLabel('Topic', { exact: true }).fill(`x #deck ${JSON.stringify(broken)}`);
    await page.getByRole('button', { name: 'Generate deck' }).click();
    await page.getByText("Couldn't build a deck from that — try a more specific topic.").waitFor();
    await backend.rule({ path: '/learn/generate-deck', status: 500, times: 1 });
    await page.getByLabel('Topic', { exact: true }).fill('history');
    await page.getByRole('button', { name: 'Generate deck' }).click();
    await page.getByText('Generation failed. Please retry.').waitFor();
  });
});

describe('community library', () => {
  it('publishes, finds, installs and unpublishes a deck between two users', async () => {
    const author = await openLearn(await session('author'));
    await buildDeck(author, 'Kana drills', [{ prompt: 'Romaji for か', answer: 'ka' }]);
    const mine = tile(author, 'Kana drills');
    await mine.getByRole('button', { name: 'Publish to community' }).click();
    await mine.getByText('Published to the community.').waitFor();
    await mine.getByRole('button', { name: 'Unpublish' }).waitFor();

    const reader = await openLearn(await session('reader'));
    await tab(reader, /^Library$/).click();
    const community = reader.getByTestId('community');
    await community.getByRole('textbox', { name: 'Search decks…' }).fill('nothing like it');
    await community.getByRole('button', { name: 'Search' }).click();
    await community.getByText('No decks match your search.').waitFor();
    await community.getByRole('textbox', { name: 'Search decks…' }).fill('kana');
    await community.getByRole('textbox', { name: 'Search decks…' }).press('Enter');
    const card = community.getByTestId('community-deck').filter({ hasText: 'Kana drills' });
    await expect(card.textContent()).resolves.toContain('0 installs');
    await card.getByRole('button', { name: 'Install' }).click();
    const installed = tile(reader, 'Kana drills');
    await installed.waitFor();
    await expect(installed.textContent()).resolves.toContain('community · 1 cards');

    // A failed removal keeps the deck published; a second try removes it.
    const listed = (await (await fetch(`${backend.url}/marketplace/decks?q=kana`)).json()) as { id: string }[];
    await backend.rule({ path: `/marketplace/decks/${listed[0]!.id}`, method: 'DELETE', status: 500, times: 1 });
    await mine.getByRole('button', { name: 'Unpublish' }).click();
    await mine.getByText("Couldn't remove that deck. Please try again.").waitFor();
    await expect(mine.getByText('Published', { exact: true }).count()).resolves.toBe(1);
    await mine.getByRole('button', { name: 'Unpublish' }).click();
    await mine.getByText('Removed from the community.').waitFor();
    await mine.getByRole('button', { name: 'Publish to community' }).waitFor();

    await tab(reader, /^Decks/).click();
    await tab(reader, /^Library$/).click();
    await reader.getByTestId('community').getByText('No community decks yet. Publish one to get things started.').waitFor();
    await keepScreenshot(reader, 'learn-library');
  });
});
