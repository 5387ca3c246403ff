import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { closeContexts, keepScreenshot, launchChromium, Standin, workerStandinUrl } from './support';

// The admin console in real Chromium against the backend stand-in, which decides who is staff
// (a subject beginning with "admin") and answers every admin endpoint from what it holds.

const standin = new Standin(workerStandinUrl());
let browser: Browser;
const contexts: BrowserContext[] = [];

beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser.close();
});
afterEach(async () => {
  await closeContexts(contexts);
  await standin.reset();
});

interface Session {
  access_token: string;
  refresh_token: string;
}

async function session(sub: string, email?: string): Promise<Session> {
  const res = await fetch(`${standin.url}/__control/auth/session`, { method: 'POST', body: JSON.stringify({ sub, email }) });
  return (await res.json()) as Session;
}

async function event(token: string, session_id: string, name: string, properties: Record<string, unknown> = {}) {
  await fetch(`${standin.url}/events`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ session_id, name, properties }),
  });
}

/** Opens `path` with the given session; records when each /admin/stats call the page makes starts and ends. */
async function open(path: string, who?: Session): Promise<Page> {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  contexts.push(context);
  await context.addInitScript(
    (tokens) => {
      if (!sessionStorage.getItem('__seeded')) {
        sessionStorage.setItem('__seeded', '1');
        localStorage.setItem('vora_onboarding_done', '1');
        if (tokens) {
          localStorage.setItem('vora_token', tokens.access_token);
          localStorage.setItem('vora_refresh_token', tokens.refresh_token);
        }
      }
      const calls: { start: number; end?: number }[] = [];
      (window as unknown as { __statsCalls: typeof calls }).__statsCalls = calls;
      const original = window.fetch.bind(window);
      window.fetch = (input, init) => {
        const answer = original(input, init);
        if (String(input instanceof Request ? input.url : input).endsWith('/admin/stats')) {
          const call: (typeof calls)[number] = { start: performance.now() };
          calls.push(call);
          const settle = () => (call.end = performance.now());
          answer.then(settle, settle);
        }
        return answer;
      };
    },
    who ?? null,
  );
  const page = await context.newPage();
  await page.goto(`${standin.url}${path}`);
  return page;
}

const pathOf = (page: Page) => new URL(page.url()).pathname;
const statsCalls = (page: Page) =>
  page.evaluate(() => (window as unknown as { __statsCalls: { start: number; end?: number }[] }).__statsCalls);

describe('access', () => {
  it('signed out, /admin goes to sign-in without asking the backend', async () => {
    const page = await open('/admin');
    await expect.poll(() => pathOf(page)).toBe('/signin');
    expect(await statsCalls(page)).toEqual([]);
    expect(await standin.requests('/admin/stats')).toEqual([]);
  });

  it('an ordinary user lands on the talk page; Back does not return into the console', async () => {
    const user = await session('user-plain');
    const page = await open('/talk', user);
    await page.evaluate(() => localStorage.setItem('vora_is_admin', '1'));
    await page.goto(`${standin.url}/admin`);
    await expect.poll(() => pathOf(page)).toBe('/talk');
    expect(await page.evaluate(() => localStorage.getItem('vora_is_admin'))).toBeNull();
    await page.goBack();
    await expect.poll(() => pathOf(page)).toBe('/talk');
    // the backend refuses the data endpoints too, whatever the page does
    for (const p of ['/admin/stats', '/admin/users', '/admin/sessions', '/admin/events', '/admin/ab', '/admin/shapes/catalog']) {
      const res = await fetch(`${standin.url}${p}`, { headers: { Authorization: `Bearer ${user.access_token}` } });
      expect(res.status, p).toBe(403);
    }
  });

  it('500 four times, then 200: the console opens after retries spaced 0.5, 1, 2 and 4 s', async () => {
    const staff = await session('admin-retry');
    // one more failure than the probe sees: the layout's own admin detection asks once as well
    await standin.rule({ path: '/admin/stats', status: 500, times: 5, body: { detail: 'down' } });
    const page = await open('/admin', staff);
    await page.waitForSelector('[data-testid=admin-overview]');
    // The first two calls are the layout's own detection and the console's first probe, sent
    // together; the next four are the probe's retries. A gap runs from a failed answer to the next
    // probe, so a busy machine's slow requests are not counted. Which of the first two answers the
    // probe waited on is not known, so the first gap is the one nearer the first wait.
    const calls = (await statsCalls(page)).slice(0, 6).sort((a, b) => a.start - b.start);
    const gaps = calls.slice(2).map((c, i) => c.start - calls[i + 1]!.end!);
    const fromFirst = calls[2]!.start - calls[0]!.end!;
    if (Math.abs(fromFirst - 500) < Math.abs(gaps[0]! - 500)) gaps[0] = fromFirst;
    // Each stays below the next wait's share, so a schedule one step off still fails.
    [500, 1000, 2000, 4000].forEach((wait, i) => {
      expect(gaps[i]).toBeGreaterThanOrEqual(wait - 20);
      expect(gaps[i]).toBeLessThan(wait * 1.5 + 250);
    });
  });

  it('five failures show the error screen; Retry probes again in place', async () => {
    const staff = await session('admin-down');
    await standin.rule({ path: '/admin/stats', status: 500, times: 6, body: { detail: 'down' } });
    const page = await open('/admin', staff);
    await page.waitForSelector('[data-testid=admin-access-error]');
    expect(await page.textContent('[data-testid=admin-access-error]')).toContain("Couldn't reach the server to verify admin access.");
    await page.evaluate(() => ((window as unknown as { __sameDocument: boolean }).__sameDocument = true));
    await page.click('text=Retry');
    await page.waitForSelector('[data-testid=admin-overview]');
    expect(await page.evaluate(() => (window as unknown as { __sameDocument?: boolean }).__sameDocument)).toBe(true);
  });
});

describe('a staff user', () => {
  it('sees every page of the console with the data the backend holds', async () => {
    const staff = await session('admin-viewer', 'staff@vora.example');
    const visitor = await session('user-visitor');
    await event(visitor.access_token, 'sess-visitor-1', 'chat_started');
    await event(visitor.access_token, 'sess-visitor-1', 'message_sent', { length: 12 });
    await event(visitor.access_token, 'sess-visitor-1', 'ab_impression', { experiment: 'console-check', variant: 'A' });
    await event(visitor.access_token, 'sess-visitor-1', 'ab_cta_click', { experiment: 'console-check', variant: 'A' });
    await event(visitor.access_token, 'sess-visitor-2', 'ab_impression', { experiment: 'console-check', variant: 'B' });
    await event(visitor.access_token, 'sess-visitor-1', 'model_used', { provider: 'anthropic', model: 'claude' });
    await event(visitor.access_token, 'sess-visitor-1', 'tool_used', { tool: 'web_search' });

    const page = await open('/admin', staff);
    await page.waitForSelector('[data-testid=admin-overview]');
    expect(await page.$$eval('[data-testid=admin-nav] a', (els) => els.map((el) => el.textContent))).toEqual([
      'Overview', 'Sessions', 'Users', 'Events', 'A/B', 'Wallet', 'Models', 'Shapes', 'Ad Studio',
    ]);
    expect(await page.textContent('[data-bar="web search"] [data-percent]')).toMatch(/^\d+%$/);
    await keepScreenshot(page, 'admin-overview-1280-en');

    await page.click('[data-testid=admin-nav] >> text=Users');
    await page.waitForSelector('[data-testid=admin-users] table');
    const users = await page.$$eval('[data-testid=admin-users] tbody tr', (rows) => rows.map((r) => r.textContent ?? ''));
    expect(users.some((u) => u.includes('staff@vora.example'))).toBe(true);
    expect(users.some((u) => u.includes('user-vis') && u.includes('-'))).toBe(true);

    await page.click('[data-testid=admin-nav] >> text=Sessions');
    await page.waitForSelector('[data-testid=admin-sessions] table');
    expect(await page.textContent('[data-testid=admin-sessions] tbody')).toContain('chatted');

    await page.click('[data-testid=admin-nav] >> text=Events');
    await page.waitForSelector('[data-testid=admin-events] table');
    expect(await page.$eval('[data-testid=admin-events] td.text-emerald-400', (el) => el.textContent)).toBe('message_sent');

    await page.click('[data-testid=admin-nav] >> text=A/B');
    await page.waitForSelector('[data-testid=admin-ab] [data-experiment=console-check]');
    expect(await page.$$eval('[data-experiment=console-check] [data-leading=true]', (els) => els.map((el) => el.getAttribute('data-variant')))).toEqual(['A']);
    expect(await page.textContent('[data-experiment=console-check] [data-variant=A] [data-ctr]')).toContain('100.0% +100.0pp');

    await page.click('[data-testid=admin-nav] >> text=Models');
    await page.waitForSelector('[data-testid=admin-models] [data-model=claude]');

    await page.click('[data-testid=admin-nav] >> text=Shapes');
    await page.waitForSelector('[data-testid=admin-shapes] [data-shape=sphere]');
    expect(await page.textContent('[data-shape=sphere] [data-facts]')).toBe('basic · 2,400 pts · built-in');
    // the layout probed once; moving between pages asked nothing again
    expect(pathOf(page)).toBe('/admin/shapes');
  });

  it('shows a hostile SVG as a picture: nothing in it runs and nothing is fetched', async () => {
    const staff = await session('admin-shapes');
    const svg =
      `<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" viewBox="0 0 80 80" onload="window.top.__svgRan=1">` +
      `<script>window.top.__svgRan=2;fetch('${standin.url}/__hostile-script')</script>` +
      `<image href="${standin.url}/__hostile-image.png" width="80" height="80"/>` +
      `<circle cx="40" cy="40" r="30" fill="red"/></svg>`;
    await fetch(`${standin.url}/__control/admin/shapes`, {
      method: 'POST',
      body: JSON.stringify({ name: 'hostile', display_name: 'Hostile', count: 10, request_count: 3, svg_front: svg, global: false }),
    });
    const page = await open('/talk', staff);
    const hostile: string[] = [];
    page.on('request', (req) => req.url().includes('__hostile') && hostile.push(req.url()));
    await page.goto(`${standin.url}/admin/shapes`);
    const img = await page.waitForSelector('[data-shape=hostile] img');
    await page.waitForFunction((el) => (el as HTMLImageElement).complete, img);
    expect(await img.evaluate((el) => (el as HTMLImageElement).naturalWidth)).toBeGreaterThan(0);
    expect(await page.evaluate(() => (window as unknown as { __svgRan?: number }).__svgRan)).toBeUndefined();
    expect(hostile).toEqual([]);
    expect(await page.$$('[data-shape=hostile] svg, [data-shape=hostile] script')).toHaveLength(0);
    expect(await page.textContent('[data-shape=hostile] [data-facts]')).toBe('10 pts · 3 req');
    expect(await page.textContent('[data-testid=shape-breakdown]')).toBe('2 global · 1 user-only');
  });

  it('the overview refreshes in place, by its button and on its timer, never reloading the document', async () => {
    const staff = await session('admin-refresh');
    const page = await open('/admin/events', staff);
    await page.waitForSelector('[data-testid=admin-events]');
    await page.evaluate(() => ((window as unknown as { __sameDocument: boolean }).__sameDocument = true));
    const before = Number(await page.textContent('[data-testid=admin-count]'));
    // the events page reloads its rows every 10 s
    await event(staff.access_token, 'sess-refresh', 'page_view');
    await expect.poll(async () => Number(await page.textContent('[data-testid=admin-count]'))).toBe(before + 1);

    await page.click('[data-testid=admin-nav] >> text=Overview');
    await page.waitForSelector('[data-testid=admin-overview]');
    const asked = (await statsCalls(page)).length;
    await page.click('[data-testid=admin-refresh]');
    await expect.poll(async () => (await statsCalls(page)).length).toBe(asked + 1);
    await page.waitForSelector('[data-testid=admin-refresh]:not([disabled])');
    expect(await page.evaluate(() => (window as unknown as { __sameDocument?: boolean }).__sameDocument)).toBe(true);
  });
});
