import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { closeContexts, keepScreenshot, launchChromium, Standin, workerStandinUrl } from './support';

// The ad studio in real Chromium against the backend stand-in, which plays the render runner on
// a scripted timeline and keeps the variant library, decisions and settings.

const standin = new Standin(workerStandinUrl());
let browser: Browser;
const contexts: BrowserContext[] = [];

interface Session {
  access_token: string;
  refresh_token: string;
}

async function session(sub: string): Promise<Session> {
  const res = await fetch(`${standin.url}/__control/auth/session`, { method: 'POST', body: JSON.stringify({ sub }) });
  return (await res.json()) as Session;
}

async function control(path: string, body: unknown): Promise<void> {
  const res = await fetch(`${standin.url}/__control/studio/${path}`, { method: 'POST', body: JSON.stringify(body) });
  if (!res.ok) throw new Error(`${path} refused: ${res.status}`);
}

async function open(path: string, who: Session): Promise<Page> {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  contexts.push(context);
  await context.addInitScript((tokens) => {
    if (!sessionStorage.getItem('__seeded')) {
      sessionStorage.setItem('__seeded', '1');
      localStorage.setItem('vora_onboarding_done', '1');
      localStorage.setItem('vora_token', tokens.access_token);
      localStorage.setItem('vora_refresh_token', tokens.refresh_token);
    }
  }, who);
  const page = await context.newPage();
  page.on('dialog', (dialog) => void dialog.accept());
  await page.goto(`${standin.url}${path}`);
  return page;
}

const bodies = async (path: string) => (await standin.requests(path)).filter((r) => r.method === 'POST').map((r) => JSON.parse(r.body) as unknown);

const VARIANTS = [
  { id: 'v-clean', title: 'Remembers you', script: 'Vora remembers what matters.', hookType: 'fact', emotion: 'warm', captions: [{ text: 'Hi', startSec: 0, endSec: 2 }], mp4: { vertical: `${standin.url}/ad-media/v-clean.mp4` } },
  { id: 'v-second', title: 'Night owl', script: 'Up late? Vora is too.', hookType: 'joke', emotion: 'playful', captions: [] },
  { id: 'v-lint', title: 'Tech talk', script: 'Smart helper.', hookType: 'fact', emotion: 'awe', captions: [{ text: 'Built on Gemini', startSec: 0, endSec: 2 }] },
];

beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser.close();
});
afterEach(async () => {
  await closeContexts(contexts);
  await standin.reset();
  await control('seed', {});
});

describe('ad studio', () => {
  it('answers only staff', async () => {
    const user = await session('user-plain');
    for (const path of ['/ad-studio/variants', '/ad-studio/approvals', '/ad-studio/settings', '/ad-studio/stats', '/ad-studio/jobs']) {
      const res = await fetch(`${standin.url}${path}`, { headers: { Authorization: `Bearer ${user.access_token}` } });
      expect(res.status, path).toBe(403);
      expect((await fetch(`${standin.url}${path}`)).status, path).toBe(401);
    }
    const res = await fetch(`${standin.url}/ad-studio/generate`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${user.access_token}`, 'Content-Type': 'application/json' },
      body: JSON.stringify({ count: 1, formats: ['vertical'], mode: 'explore', biasToWinners: false, levers: {} }),
    });
    expect(res.status).toBe(403);
  });

  it('a brief starts a render, the banner follows it to done and the variants appear in Review', async () => {
    // slow enough for the banner's 3 s poll to see the job running before it is done
    await control('render', { step_ms: 2500 });
    const page = await open('/admin/ads', await session('admin-brief'));
    await page.waitForSelector('[data-testid=brief-panel]');
    const tone = page.locator('[data-lever="Tone"]');
    await tone.locator('[data-mode=vary]').click();
    await tone.locator('[data-chip=warm]').click();
    await tone.locator('[data-chip=awe]').click();
    await page.locator('[data-lever="Voice"] [data-mode=vary]').click();
    await page.locator('[data-format=square]').click();
    await page.fill('[data-testid=brief-theme]', 'memory');
    expect(await page.textContent('[data-testid=brief-count]')).toBe('2 combos → 2 variants');
    await keepScreenshot(page, 'ad-studio-brief-1280-en');
    await page.click('[data-testid=brief-generate]');

    // The progress shows "sending" before the request leaves: it is read once it has arrived.
    await page.waitForSelector('[data-testid=brief-progress]');
    await expect.poll(() => bodies('/ad-studio/generate')).toEqual([
      {
        count: 2,
        theme: 'memory',
        formats: ['vertical', 'square'],
        biasToWinners: false,
        mode: 'explore',
        levers: { tone: { mode: 'vary', values: ['warm', 'awe'] } },
        voice: { mode: 'vary', values: [] },
      },
    ]);
    // the page waits 1.2 s before it moves on
    await expect.poll(() => new URL(page.url()).pathname).toBe('/admin/ads/review');
    const job = page.locator('[data-job=job-1]');
    await job.locator('[data-line=title]', { hasText: 'Generating 2 ads in the cloud…' }).waitFor();
    await page.locator('[data-job=job-1][data-status=done]').waitFor();
    expect(await job.locator('[data-line=title]').textContent()).toBe('Generated 2 ads ✓');
    expect(await job.locator('[data-line=sub]').textContent()).toBe('All variants are in Review.');
    // the store reloads when the job finishes, so both variants are listed once it says so
    expect(await page.locator('[data-variant]').count()).toBe(2);
    expect(await page.getAttribute('[data-variant=job-1-v1] video', 'src')).toMatch(/^http:\/\/127\.0\.0\.1:\d+\/ad-media\/job-1-v1-vertical\.mp4#t=2$/);
    expect(await page.textContent('[data-tab=Review] [data-badge]')).toBe('2');
    await page.click('[data-job=job-1] button[title=Hide]');
    expect(await page.locator('[data-testid=jobs-banner]').count()).toBe(0);
  });

  it('a busy runner refuses a second brief and the form keeps its settings', async () => {
    await control('render', { step_ms: 60_000 });
    const staff = await session('admin-busy');
    await fetch(`${standin.url}/ad-studio/generate`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${staff.access_token}`, 'Content-Type': 'application/json' },
      body: JSON.stringify({ count: 3, formats: ['vertical'], mode: 'explore', biasToWinners: false, levers: {} }),
    });
    const page = await open('/admin/ads?bias=1', staff);
    await page.waitForSelector('[data-testid=brief-panel]');
    expect(await page.getAttribute('[data-testid=brief-bias]', 'aria-pressed')).toBe('true');
    await page.click('[data-testid=brief-generate]');
    expect(await page.textContent('[data-testid=brief-error]')).toBe('The render runner is busy with job-1.');
    expect(await page.getAttribute('[data-testid=brief-bias]', 'aria-pressed')).toBe('true');
    expect(new URL(page.url()).pathname).toBe('/admin/ads');
    expect(await page.locator('[data-job=job-1] [data-line=sub]').textContent()).toBe('0 of 3 — starting…');
  });

  it('review approves, clears and rejects; copy issues block approval only', async () => {
    await control('seed', { variants: VARIANTS, approvals: { 'v-second': 'approved' } });
    const page = await open('/admin/ads/review', await session('admin-review'));
    await page.waitForSelector('[data-variant=v-clean]');
    expect(await page.textContent('[data-testid=review-count]')).toBe('3 variants');
    expect(await page.textContent('[data-tab=Publish] [data-badge]')).toBe('1');

    const card = (id: string) => page.locator(`[data-variant=${id}]`);
    await card('v-clean').locator('[data-decide=approved]').click();
    await expect.poll(() => card('v-clean').getAttribute('data-decision')).toBe('approved');
    await expect.poll(() => page.textContent('[data-tab=Publish] [data-badge]')).toBe('2');
    await card('v-second').locator('[data-decide=approved]').click();
    await expect.poll(() => card('v-second').getAttribute('data-decision')).toBe('pending');
    await card('v-second').locator('[data-decide=rejected]').click();
    await expect.poll(() => card('v-second').getAttribute('data-decision')).toBe('rejected');

    expect(await card('v-lint').locator('[data-issue]').allTextContents()).toEqual(['⚠ tech/brand name "gemini" in copy: "Built on Gemini"']);
    expect(await card('v-lint').locator('[data-decide=approved]').isDisabled()).toBe(true);
    expect(await card('v-lint').locator('[data-decide=approved]').getAttribute('title')).toBe('Resolve copy issues before approving');
    await card('v-lint').locator('[data-decide=rejected]').click();
    await keepScreenshot(page, 'ad-studio-review-1280-en');

    await expect.poll(() => bodies('/ad-studio/approvals')).toEqual([
      { variantId: 'v-clean', decision: 'approved' },
      { variantId: 'v-second', decision: null },
      { variantId: 'v-second', decision: 'rejected' },
      { variantId: 'v-lint', decision: 'rejected' },
    ]);
    const staff = await session('admin-check');
    const stored = await fetch(`${standin.url}/ad-studio/approvals`, { headers: { Authorization: `Bearer ${staff.access_token}` } });
    expect(await stored.json()).toEqual({ approvals: { 'v-clean': 'approved', 'v-second': 'rejected', 'v-lint': 'rejected' } });

    await page.selectOption('[data-filter=status]', 'rejected');
    await expect.poll(() => page.locator('[data-variant]').count()).toBe(2);
    expect(await page.textContent('[data-testid=review-matches]')).toBe('2 matches');
    await page.selectOption('[data-filter=hook]', 'joke');
    expect(await page.locator('[data-variant]').count()).toBe(1);
    await page.click('[data-action=clear]');
    expect(await page.locator('[data-variant]').count()).toBe(3);
  });

  it('a variant without a public video cannot be published, and deleting removes it', async () => {
    await control('seed', { variants: VARIANTS });
    const page = await open('/admin/ads/review', await session('admin-delete'));
    const messages: string[] = [];
    page.on('dialog', (dialog) => void messages.push(dialog.message()));
    await page.waitForSelector('[data-variant=v-second]');
    await page.locator('[data-variant=v-second] [data-action=publish]').click();
    await expect.poll(() => messages).toEqual(['This variant has no public video URL yet — re-generate so it uploads to GCS.']);
    await page.locator('[data-variant=v-second] [data-action=delete]').click();
    await expect.poll(() => page.locator('[data-variant]').count()).toBe(2);
    expect(messages[1]).toBe('Delete "Night owl"? This removes it from the library and Review.');
    expect((await standin.requests('/ad-studio/publish')).length).toBe(0);
  });
});
