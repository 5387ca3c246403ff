import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { keepScreenshot, ownStandin, seedStorage, type Standin } from './support';

// Text a page did not write, typed by the user or answered by the backend, given as single
// words of thousands of letters: every page wraps it, so at laptop size none scrolls sideways.
// The stand-in is this file's own, since its scripted answers must not reach other files.

const own = ownStandin();
let users = 0;

/** One unbroken word of `n` letters that starts with `tag`, so the page can be waited on. */
const word = (tag: string, n = 3000) => tag + 'w'.repeat(n);
const now = new Date().toISOString();

type Rule = Parameters<Standin['rule']>[0];

interface Case {
  name: string;
  path: string;
  /** A subject starting "admin" is staff to the stand-in. */
  sub?: string;
  rules?: () => Rule[];
  /** What the user does before the long text shows (typing it in). */
  act?: (page: Page) => Promise<void>;
  /** The tag of a long text that must be on the page before it is measured (in any letter case). */
  shows: string;
  /** Click through the page's tabs, measuring each. */
  tabs?: boolean;
  locale?: string;
}

const mission = {
  id: 'm-long',
  title: word('missionTitle'),
  description: word('missionDesc'),
  status: 'active',
  difficultyLevel: word('difficulty', 300),
  currentParticipants: 1,
  maxParticipants: 5,
  estimatedDuration: 2,
  location: word('location', 500),
  missionType: word('missionType', 500),
  goalName: word('goalName', 500),
};

const cases: Case[] = [
  {
    name: 'daily brief',
    path: '/brief',
    rules: () => [
      {
        path: '/brief/today',
        body: {
          date: now.slice(0, 10),
          greeting: word('greeting', 300),
          summary: word('summary'),
          weatherLine: word('weather', 500),
          highlights: [{ type: 'news', title: word('highlightTitle'), body: word('highlightBody', 20_000) }, { type: 'calendar', title: 'Standup', body: '' }],
        },
      },
    ],
    shows: 'highlightBody',
  },
  {
    name: 'daily brief in Arabic',
    path: '/brief',
    locale: 'ar',
    rules: () => [{ path: '/brief/today', body: { date: now.slice(0, 10), greeting: word('greeting', 300), summary: word('summary'), highlights: [{ type: 'news', title: word('highlightTitle'), body: word('highlightBody', 20_000) }] } }],
    shows: 'highlightBody',
  },
  {
    name: 'insights',
    path: '/insights',
    rules: () => [
      { path: '/insights', body: { insights: [{ id: 'i1', category: word('category', 300), priority: 'high', read: false, generatedAt: now, title: word('insightTitle'), body: word('insightBody', 5000), action: word('action', 500) }] } },
      { path: '/recommendations', body: { recommendations: [{ id: 'r1', type: 'skill', confidence: 80, title: word('recTitle'), description: word('recDesc'), reasoning: word('reasoning') }] } },
      { path: '/skill-gaps', body: { skillGaps: [{ id: 'g1', skillName: word('skillName'), priority: 'high', currentLevel: word('level', 300), targetLevel: 'expert', estimatedTime: word('time', 300), learningPath: [word('step')] }] } },
      { path: '/events', body: { events: [{ id: 'e1', event_type: word('eventType', 500), created_at: now }] } },
    ],
    shows: 'category',
    tabs: true,
  },
  {
    name: 'health',
    path: '/health',
    rules: () => [
      {
        path: '/health/clinical',
        body: { records: [{ id: 'c1', recordType: 'lab_result', title: word('clinicalTitle'), content: { summary: word('clinicalSummary') }, icdCodes: [word('icd', 300)], createdAt: now }] },
      },
    ],
    act: async (page) => {
      await page.click('[data-testid=goal-toggle]');
      await page.fill('input[name=goal-name]', word('goalName'));
      await page.fill('input[name=goal-description]', word('goalDesc'));
      await page.fill('input[name=goal-target]', '5');
      await page.fill('input[name=goal-unit]', word('unit', 300));
      await page.click('[data-testid=save-goal]');
      await page.click('[data-testid=record-toggle]');
      await page.selectOption('select[name=record-type]', 'vaccination');
      await page.fill('input[name=record-title]', word('recordTitle'));
      await page.fill('input[name=record-provider]', word('provider'));
      await page.fill('input[name=record-date]', '2026-01-15');
      await page.click('[data-testid=save-record]');
    },
    shows: 'recordTitle',
  },
  {
    name: 'wellbeing',
    path: '/wellbeing',
    act: async (page) => {
      await page.getByText('No entries yet').waitFor();
      await page.fill('textarea[name=note]', word('note', 5000));
      await page.fill('input[name=tags]', word('tag', 300));
      await page.click('[data-testid=add-entry]');
    },
    shows: 'note',
  },
  {
    name: 'profile',
    path: '/profile',
    act: async (page) => {
      await page.getByRole('button', { name: 'Edit', exact: true }).first().click();
      await page.getByLabel('Name', { exact: true }).fill(word('name', 300));
      await page.getByLabel('Bio', { exact: true }).fill(word('bio'));
      await page.getByLabel('Location', { exact: true }).fill(word('place', 300));
      await page.getByRole('button', { name: 'Save', exact: true }).click();
    },
    shows: 'bio',
  },
  {
    name: 'account',
    path: '/account',
    rules: () => [
      { path: '/user/me', body: { email: `${word('email', 300)}@example.test`, phone_number: '+15550100000' } },
      { path: '/auth/devices', method: 'GET', body: { devices: [{ fingerprint: 'fp-long', name: word('device', 500), last_seen: now }] } },
      { path: '/auth/passkey/list', body: { passkeys: [{ credential_id: 'pk-long', name: word('passkey', 500), created_at: now }] } },
    ],
    shows: 'device',
  },
  {
    name: 'a document',
    path: '/documents/long-note',
    rules: () => [
      {
        path: '/documents/long-note',
        body: {
          id: 'long-note',
          title: word('docTitle'),
          doc_type: 'note',
          content: `# ${word('heading', 500)}\n\n${word('paragraph', 20_000)}\n\n\`\`\`\n${word('code', 2000)}\n\`\`\`\n\n| ${word('th', 500)} | b |\n|---|---|\n| ${word('td', 500)} | c |\n`,
        },
      },
    ],
    shows: 'paragraph',
  },
  {
    name: 'a meeting transcript',
    path: '/documents/long-meeting',
    rules: () => [{ path: '/documents/long-meeting', body: { id: 'long-meeting', title: 'Sync', doc_type: 'meeting', content: `Notes\n\n---TRANSCRIPT---\n\n${word('transcript', 20_000)}` } }],
    act: async (page) => {
      await page.getByRole('button', { name: /Full Transcript/ }).click();
    },
    shows: 'transcript',
  },
  {
    name: 'missions',
    path: '/missions',
    rules: () => [
      { path: '/missions/vorame/list', body: { missions: [mission] } },
      { path: '/missions/vorame/mine', body: { missions: [{ id: 'e1', missionId: 'm-long', status: 'active', joinedAt: now, mission }] } },
      { path: '/missions/vorame/matches', body: { matches: [{ mission, matchScore: 80, reasons: [word('reason')] }] } },
      { path: '/missions/mine', body: { missions: [{ id: 'c1', title: word('communityTitle'), description: word('communityDesc'), category: word('communityCategory', 300), country: word('country', 300), signup_count: 2, completion_count: 0, my_status: 'joined', joined_at: now }] } },
    ],
    shows: 'communityTitle',
    tabs: true,
  },
  {
    name: 'a mission',
    path: '/missions/m-long',
    rules: () => [
      { path: '/missions/vorame/detail/m-long', body: { mission } },
      { path: '/missions/vorame/mine', body: { missions: [] } },
    ],
    shows: 'missionDesc',
  },
  {
    name: 'the community decks',
    path: '/learn',
    rules: () => [{ path: '/marketplace/decks', body: [{ id: 'deck-long', title: word('deckTitle'), tag: word('deckTag', 300), install_count: 3, description: word('deckDesc') }] }],
    act: async (page) => {
      await page.getByRole('tab', { name: 'Library' }).click();
    },
    shows: 'deckDesc',
  },
  {
    name: 'the ad studio review',
    path: '/admin/ads/review',
    sub: 'admin',
    rules: () => [
      { path: '/ad-studio/variants', body: { variants: [{ id: 'v-long', title: word('variantTitle'), script: word('script', 5000), hookType: word('hook', 300), emotion: word('emotion', 300), animation: word('animation', 300) }] } },
    ],
    shows: 'script',
  },
  {
    name: 'the operator wallet',
    path: '/admin/wallet',
    sub: 'admin',
    rules: () => [
      { path: '/wallet/transactions', body: { transactions: [{ id: 't1', direction: 'in', kind: word('kind', 500), memo: word('memo', 500), created_at: now, display: 12 }] } },
    ],
    act: async (page) => {
      await page.getByTestId('admin-wallet').waitFor();
      await page.locator('[data-form=send] input[name=amount]').fill(word('amount', 500));
    },
    shows: 'kind',
  },
];

async function open(c: Case): Promise<Page> {
  const standin = own.standin();
  const sub = `${c.sub ?? 'long'}-text-${process.pid}-${++users}`;
  const res = await fetch(`${standin.url}/__control/auth/session`, { method: 'POST', body: JSON.stringify({ sub }) });
  const tokens = (await res.json()) as { access_token: string; refresh_token: string };
  for (const rule of c.rules?.() ?? []) await standin.rule({ status: 200, ...rule });
  const context = await own.newContext({ viewport: { width: 1366, height: 768 }, locale: 'en-US' });
  await seedStorage(context, {
    vora_token: tokens.access_token,
    vora_refresh_token: tokens.refresh_token,
    vora_onboarding_done: '1',
    vora_locale: c.locale ?? 'en',
  });
  const page = await context.newPage();
  await page.goto(`${standin.url}${c.path}`);
  return page;
}

/** How far the page reaches past the window's right (or, right to left, left) edge. */
const sideways = (page: Page) => page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);

describe('long unbroken text', () => {
  it.each(cases)('wraps on $name', async (c) => {
    const page = await open(c);
    await c.act?.(page);
    await page.waitForFunction((tag) => document.body.innerText.toLowerCase().includes(`${tag.toLowerCase()}wwww`), c.shows);
    expect(await sideways(page)).toBe(0);
    if (c.tabs) {
      const tabs = page.getByRole('tab');
      for (let i = 0; i < (await tabs.count()); i++) {
        await tabs.nth(i).click();
        await expect.poll(() => tabs.nth(i).getAttribute('aria-selected')).toBe('true');
        expect(await sideways(page), `tab ${await tabs.nth(i).textContent()}`).toBe(0);
      }
    }
    await keepScreenshot(page, `long-text-${c.name.replaceAll(' ', '-')}`);
  });
});
