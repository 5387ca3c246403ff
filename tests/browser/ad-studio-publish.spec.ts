import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { closeContexts, launchChromium, Standin, workerStandinUrl } from './support';

// The ad studio's Publish, Ads, Rankings and paid campaign tabs in real Chromium against the
// backend stand-in, which plays the posting service and Meta (scripted per-platform failures,
// boosts checked and recorded, organic numbers, the campaign summary).

const standin = new Standin(workerStandinUrl());
let browser: Browser;
const contexts: BrowserContext[] = [];

async function staff(): Promise<{ access_token: string; refresh_token: string }> {
  const res = await fetch(`${standin.url}/__control/auth/session`, { method: 'POST', body: JSON.stringify({ sub: 'admin-publish' }) });
  return (await res.json()) as { access_token: string; refresh_token: string };
}

async function control(path: string, body: unknown): Promise<void> {
  const res = await fetch(`${standin.url}/__control/${path}`, { method: 'POST', body: JSON.stringify(body) });
  if (!res.ok) throw new Error(`${path} refused: ${res.status}`);
}

/** Opens a page signed in as staff; every dialog is accepted and its text kept. */
async function open(path: string): Promise<{ page: Page; dialogs: string[] }> {
  const who = await staff();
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
  const dialogs: string[] = [];
  page.on('dialog', (dialog) => {
    dialogs.push(dialog.message());
    void dialog.accept();
  });
  await page.goto(`${standin.url}${path}`);
  return { page, dialogs };
}

const posted = async (path: string) =>
  (await standin.requests(path)).filter((r) => r.method === 'POST').map((r) => JSON.parse(r.body) as Record<string, unknown>);

const VIDEO = 'https://cdn.example/v-one.mp4';
const ONE = {
  id: 'v-one',
  title: 'Remembers you',
  script: 'Vora remembers what matters.',
  hookType: 'fact',
  emotion: 'warm',
  captions: [],
  mp4: { vertical: VIDEO, horizontal: VIDEO },
  postCaptions: { facebook: 'FB words' },
};

beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser.close();
});
afterEach(async () => {
  await closeContexts(contexts);
  await standin.reset();
  await control('studio/seed', {});
});

describe('ad studio publishing and ads', () => {
  it('posts to all three platforms with one failing, then retries only that one', async () => {
    await control('studio/seed', { variants: [ONE], approvals: { 'v-one': 'approved' } });
    await control('ad-studio/publish-fail', { platform: 'instagram', status: 502, times: 1 });
    const { page, dialogs } = await open('/admin/ads/publish');
    const row = (p: string) => page.locator(`[data-variant=v-one] [data-platform=${p}]`);
    await row('tiktok').waitFor();
    await row('tiktok').locator('[data-caption]').fill('');

    for (const p of ['tiktok', 'instagram', 'facebook']) {
      await row(p).locator('[data-post]').click();
      await row(p).locator('[data-status]:not(:text("posting…"))').waitFor();
    }
    expect(await row('tiktok').locator('[data-status]').textContent()).toBe('live ✓');
    expect(await row('instagram').locator('[data-status]').textContent()).toBe('error 502');
    expect(await row('facebook').locator('[data-view]').getAttribute('href')).toMatch(/^https:\/\/facebook\.example\/p\//);
    expect(dialogs[0]).toBe('Post "Remembers you" to tiktok? This is a PUBLIC post on your real account.');

    await row('instagram').locator('[data-post]').click();
    await row('instagram').locator('[data-status]', { hasText: 'live ✓' }).waitFor();
    const bodies = await posted('/ad-studio/publish');
    expect(bodies.map((b) => (b.platforms as string[])[0])).toEqual(['tiktok', 'instagram', 'facebook', 'instagram']);
    expect(bodies[0]).toEqual({ variantId: 'v-one', caption: '', platforms: ['tiktok'], mediaUrl: VIDEO });
    expect(bodies[2]?.caption).toBe('FB words');
    // nothing was live on Instagram before the retry, so nothing was forgotten
    expect(await posted('/ad-studio/forget')).toEqual([]);

    // a re-post forgets exactly the post it replaced, after the new one is live
    await row('tiktok').locator('[data-post]').click();
    await expect.poll(async () => (await posted('/ad-studio/forget')).length).toBe(1);
    expect(dialogs.at(-1)).toContain("tiktok posts can't be deleted via API");
    const forget = (await posted('/ad-studio/forget'))[0]!;
    expect(forget).toMatchObject({ variantId: 'v-one', platform: 'tiktok' });
    expect(forget.ayrshareId).toMatch(/^ayr_/);
  });

  it('asks before posting copy that the lint flags, and posts nothing when declined', async () => {
    const flagged = { ...ONE, id: 'v-lint', captions: [{ text: 'Built on Gemini', startSec: 0, endSec: 2 }] };
    await control('studio/seed', { variants: [flagged], approvals: { 'v-lint': 'approved' } });
    const { page, dialogs } = await open('/admin/ads/publish');
    page.removeAllListeners('dialog');
    page.on('dialog', (dialog) => {
      dialogs.push(dialog.message());
      void dialog.dismiss();
    });
    await page.locator('[data-variant=v-lint] [data-platform=tiktok] [data-post]').click();
    await expect.poll(() => dialogs.length).toBe(1);
    expect(dialogs[0]).toContain('tech/brand name "gemini" in copy: "Built on Gemini"');
    expect(await posted('/ad-studio/publish')).toEqual([]);
    expect(await page.locator('[data-variant=v-lint] [data-status]').count()).toBe(0);
  });

  it('a boost posts its exact request, and a budget of 0 cannot be sent', async () => {
    await control('studio/seed', {
      variants: [ONE, { ...ONE, id: 'v-two', title: 'Only on TikTok' }],
      published: {
        'v-one': { platforms: ['facebook'], postIds: [{ platform: 'facebook', id: 'fb_100', ayrshareId: 'ayr_seed' }] },
        'v-two': { platforms: ['tiktok'], postIds: [{ platform: 'tiktok', id: 'tt_1', ayrshareId: 'ayr_tt' }] },
      },
    });
    const { page, dialogs } = await open('/admin/ads/ads');
    const card = page.locator('[data-post=v-one]');
    await card.waitFor();
    expect(await card.locator('[data-open-boost]').isDisabled()).toBe(true);
    await page.locator('[data-account] option[value=act_1000000002]').waitFor({ state: 'attached' });
    await page.selectOption('[data-account]', 'act_1000000002');
    await expect.poll(async () => (await posted('/ad-studio/settings')).at(-1)).toEqual({ key: 'ad_account_id', value: 'act_1000000002' });

    await card.locator('[data-open-boost]').click();
    await card.locator('[data-budget]').fill('0');
    expect(await card.locator('[data-create]').isDisabled()).toBe(true);
    await card.locator('[data-problem=budget]').waitFor();
    await card.locator('[data-budget]').fill('7');
    await card.locator('[data-min-age]').fill('40');
    await card.locator('[data-max-age]').fill('30');
    expect(await card.locator('[data-create]').isDisabled()).toBe(true);
    await card.locator('[data-max-age]').fill('50');
    await card.locator('[data-country=US]').click();
    await card.locator('[data-country=DE]').click();
    await card.locator('[data-gender=female]').click();
    await card.locator('[data-interest-search]').fill('medit');
    await card.locator('[data-interest]', { hasText: 'Meditation · Fitness and wellness · 1.2M–3.4M' }).click();
    await card.locator('[data-create]').click();

    await card.locator('[data-ad]').waitFor();
    expect(await posted('/ad-studio/ads/boost')).toEqual([
      {
        variantId: 'v-one',
        fbPostId: 'fb_100',
        accountId: 'act_1000000002',
        adName: 'Remembers you',
        budget: 7,
        goal: 'engagement',
        countries: ['JM', 'TT', 'BB', 'GY', 'AG', 'GD', 'LC', 'VC', 'DE'],
        gender: 'female',
        minAge: 40,
        maxAge: 50,
        interests: ['6003277229526'],
        status: 'paused',
      },
    ]);
    expect(dialogs.at(-1)).toBe(`Create a PAUSED ad for "Remembers you" ($7/day)? It won't spend until you activate it.`);
    expect(await card.locator('[data-ad]').textContent()).toContain('❚❚ Paused · $7/day · Remembers you');

    await card.locator('[data-toggle]').click();
    await card.locator('[data-ad]', { hasText: '● Active' }).waitFor();
    expect((await posted('/ad-studio/ads/update'))[0]).toMatchObject({ status: 'active' });

    // a refused post to Facebook shows why in the card
    await control('ad-studio/publish-fail', { platform: 'facebook', status: 500, times: 1 });
    await page.locator('[data-post=v-two] [data-post-facebook]').click();
    await page.locator('[data-post=v-two] [data-busy]', { hasText: 'failed: facebook refused the post' }).waitFor();
  });

  it('ranks published variants and shows the paid campaign', async () => {
    await control('studio/seed', {
      variants: [ONE, { ...ONE, id: 'v-two', title: 'Night owl', hookType: 'joke' }],
      published: {
        'v-one': { platforms: ['tiktok'], postIds: [{ platform: 'tiktok', id: 't1', ayrshareId: 'a1' }] },
        'v-two': { platforms: ['facebook'], postIds: [{ platform: 'facebook', id: 'f1', ayrshareId: 'a2' }] },
      },
    });
    await control('ad-studio/metrics', { variantId: 'v-two', platform: 'facebook', views: 1500, reach: 0, likes: 10 });
    await control('ad-studio/lever-stats', { sampleSize: 4, levers: { tone: [{ value: 'warm', lift: -150, count: 2 }, { value: 'awe', lift: 0, count: 2 }], mystery: [] } });
    const { page } = await open('/admin/ads/rankings');
    await page.locator('[data-row]').nth(1).waitFor();
    expect(await page.locator('[data-row]').evaluateAll((rows) => rows.map((r) => r.getAttribute('data-row')))).toEqual(['v-two', 'v-one']);
    expect(await page.locator('[data-row=v-two][data-top]').count()).toBe(1);
    expect(await page.textContent('[data-row=v-two] [data-chip=facebook]')).toBe('FB 1.5k · 0 reach');
    expect(await page.locator('[data-lift=warm] [data-bar]').getAttribute('style')).toContain('width: 100%');
    expect(await page.textContent('[data-lift=awe] [data-lift-text]')).toBe('+0%');
    await page.click('[data-refresh]');
    await expect.poll(async () => (await standin.requests('/ad-studio/leaderboard')).some((r) => (r as { query?: string }).query?.includes('refresh=true'))).toBe(true);
    await page.click('[data-make-more]');
    await expect.poll(() => new URL(page.url()).search).toBe('?bias=1');

    await page.goto(`${standin.url}/admin/ads/meta`);
    await page.locator('[data-not-configured]').waitFor();
    await control('ad-studio/meta', {
      configured: true,
      summaries: { last_30d: { totals: { installs: 12, spend: 30, ctr: 1.5, adRows: 3 }, byCountry: [{ key: 'JM', installs: 12, cpi: 2.5, spend: 30, ctr: 1.5 }] } },
    });
    await page.click('[data-preset=last_30d]');
    await page.locator('[data-breakdown=Country]').waitFor();
    const cards = await page.locator('[data-card] [data-value]').allTextContents();
    expect(cards).toEqual(['12', '—', '$30.00', '1.50%']);
    expect(await page.locator('[data-breakdown]').count()).toBe(1);
    expect(((await standin.requests('/ad-studio/meta/summary')).at(-1) as { query?: string } | undefined)?.query).toContain('datePreset=last_30d');
  });
});
