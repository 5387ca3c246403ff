import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { installFakeBridge, type FakeBridgeConfig } from '../../web/shell/bridge/fake';
import { closeContexts, keepScreenshot, launchChromium, Standin, workerStandinUrl } from './support';

// The documents, daily brief and insights pages of the built front end in Chromium against
// the backend stand-in: documents made, opened, copied and synced (also when the backend
// refuses the create), meeting documents, the brief's cache of the user's local day (clock
// controlled) and its composition inside a host, and the insights cache and refresh rule.

const standin = new Standin(workerStandinUrl());
let browser: Browser;
const contexts: BrowserContext[] = [];
let users = 0;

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

async function session(): Promise<Session> {
  const res = await fetch(`${standin.url}/__control/auth/session`, {
    method: 'POST',
    body: JSON.stringify({ sub: `tools-${process.pid}-${++users}`, first_name: 'Ana' }),
  });
  return (await res.json()) as Session;
}

async function backend(token: string, method: string, path: string, body?: unknown): Promise<unknown> {
  const res = await fetch(`${standin.url}${path}`, {
    method,
    headers: { authorization: `Bearer ${token}`, 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!res.ok) throw new Error(`${method} ${path}: ${res.status}`);
  return res.json();
}

interface Opened {
  context: BrowserContext;
  page: Page;
  tokens: Session;
}

async function open(options: { tokens?: Session; timezoneId?: string; shell?: FakeBridgeConfig; hang?: string[] } = {}): Promise<Opened> {
  const context = await browser.newContext({ viewport: { width: 1100, height: 800 }, timezoneId: options.timezoneId });
  contexts.push(context);
  const tokens = options.tokens ?? (await session());
  await context.addInitScript((t) => {
    if (sessionStorage.getItem('__seeded')) return;
    sessionStorage.setItem('__seeded', '1');
    localStorage.setItem('vora_token', t.access_token);
    localStorage.setItem('vora_refresh_token', t.refresh_token);
    localStorage.setItem('vora_onboarding_done', '1');
  }, tokens);
  if (options.shell) {
    await context.addInitScript(installFakeBridge, options.shell);
    // Commands that never answer, as a hung child process would.
    await context.addInitScript((hang: string[]) => {
      const host = window.__VORA_HOST__!;
      Object.defineProperty(window, '__VORA_HOST__', {
        configurable: true,
        value: Object.freeze({ ...host, invoke: (cmd: string, args?: Record<string, unknown>) => (hang.includes(cmd) ? new Promise(() => undefined) : host.invoke(cmd, args)) }),
      });
    }, options.hang ?? []);
  }
  const page = await context.newPage();
  return { context, page, tokens };
}

const text = (page: Page, selector: string) => page.locator(selector).innerText();

describe('documents', () => {
  it('are made through the backend, listed, opened and copied; a refused create stays on the device until the next sync', async () => {
    const { context, page, tokens } = await open();
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: standin.url });
    await page.goto(`${standin.url}/documents`);
    await page.getByText('No documents yet').waitFor();
    expect(await text(page, '[data-testid=documents-count]')).toBe('0 documents');

    await page.click('[data-testid=new-document]');
    await page.fill('input[name=title]', 'Launch plan');
    await page.selectOption('select[name=type]', 'bullet_summary');
    await page.fill('textarea[name=prompt]', 'the spring launch');
    await page.click('[data-testid=generate-document]');
    await page.waitForSelector('[data-testid=new-document-modal]', { state: 'detached' });
    const first = page.locator('[data-testid=documents-list] a').first();
    expect(await first.innerText()).toContain('Launch plan');
    const backendId = await first.getAttribute('data-doc-id');
    expect(backendId).toMatch(/^d\d+$/);
    const generated = await standin.requests('/generate-document');
    expect(JSON.parse(generated[0]!.body)).toEqual({ topic: 'the spring launch', type: 'bullet_summary' });

    // The create refused: the document stays on the device under a local id.
    await standin.rule({ path: '/documents', method: 'POST', status: 500, body: { error: 'down' }, times: 1 });
    await page.click('[data-testid=new-document]');
    await page.fill('input[name=title]', 'Offline memo');
    await page.click('[data-testid=generate-document]');
    await page.waitForSelector('[data-testid=new-document-modal]', { state: 'detached' });
    const local = await page.locator('[data-testid=documents-list] a').first().getAttribute('data-doc-id');
    expect(local).toMatch(/^doc-\d+-[0-9a-z]+$/);
    expect(await text(page, '[data-testid=documents-count]')).toBe('2 documents');
    await page.click(`[data-doc-id="${local}"]`);
    expect(await text(page, '[data-testid=document-title]')).toBe('Offline memo');

    await page.goto(`${standin.url}/documents/${backendId}`);
    expect(await text(page, '[data-testid=document-type]')).toBe('Summary');
    expect(await page.locator('article h1').count()).toBeGreaterThan(1);
    await page.click('[data-testid=copy-notes]');
    await page.getByText('Copied').waitFor();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toMatch(/^# The Spring Launch\n/);
    await keepScreenshot(page, 'document-en');

    // The next visit syncs: the local document goes up and takes the backend's id.
    await page.goto(`${standin.url}/documents`);
    await page.waitForFunction(() => {
      const ids = [...document.querySelectorAll('[data-doc-id]')].map((a) => a.getAttribute('data-doc-id')!);
      return ids.length === 2 && ids.every((id) => !id.startsWith('doc-'));
    });
    const listed = (await backend(tokens.access_token, 'GET', '/documents')) as Array<{ title: string }>;
    expect(listed.map((d) => d.title).sort()).toEqual(['Launch plan', 'Offline memo']);

    await page.fill('[data-testid=documents-search]', 'OFFLINE');
    expect(await page.locator('[data-testid=documents-list] a').count()).toBe(1);
    await page.getByRole('tab', { name: 'Summaries' }).click();
    await page.getByText('No summaries documents').waitFor();
    await keepScreenshot(page, 'documents-list-en');
  });

  it('a meeting shows its notes, recording and transcript; a document id from the address stays one path segment', async () => {
    const { page, tokens } = await open();
    const requests: string[] = [];
    page.on('request', (r) => requests.push(r.url()));
    const transcript = Array.from({ length: 1234 }, (_, i) => `w${i}`).join(' ');
    const made = (await backend(tokens.access_token, 'POST', '/documents', {
      title: 'Standup',
      doc_type: 'meeting',
      content: `## Decisions\n\n- Ship it\n\n---TRANSCRIPT---\n\n${transcript}`,
      metadata: { word_count: 1234, duration_s: 90, audio_url: '/missing-recording.webm', platform: 'screen_share' },
    })) as { id: string };
    await page.goto(`${standin.url}/documents/${made.id}`);
    await page.waitForSelector('[data-testid=meeting-body]');
    expect(await text(page, '[data-testid=meeting-words]')).toBe('1,234 words');
    expect(await text(page, '[data-testid=meeting-minutes]')).toBe('2 min');
    expect(await page.locator('[data-testid=meeting-recording] audio').getAttribute('src')).toBe('/missing-recording.webm');
    expect(await page.locator('[data-testid=meeting-transcript-text]').count()).toBe(0);
    await page.click('[data-testid=meeting-transcript] button');
    expect((await text(page, '[data-testid=meeting-transcript-text]')).startsWith('w0 w1 w2')).toBe(true);
    expect(await text(page, '[data-testid=meeting-body]')).not.toContain('---TRANSCRIPT---');
    await keepScreenshot(page, 'document-meeting-en');

    await page.goto(`${standin.url}/documents/..%2Fuser%2Fexport`);
    await page.waitForSelector('[data-testid=document-error]');
    const api = requests.filter((u) => new URL(u).pathname.includes('user') || new URL(u).pathname.startsWith('/documents/..'));
    expect(api.map((u) => new URL(u).pathname)).toEqual(['/documents/..%2Fuser%2Fexport', '/documents/..%2Fuser%2Fexport']);
    expect(requests.some((u) => new URL(u).pathname === '/user/export')).toBe(false);
  });
});

describe('the daily brief', () => {
  it('keeps the brief of the local day and asks again after local midnight', async () => {
    // Auckland is 13 hours ahead of UTC in March: 23:50 there and 00:05 the next day fall on
    // the same UTC date, so only a local day key notices the new day.
    const { context, page } = await open({ timezoneId: 'Pacific/Auckland' });
    await context.clock.install({ time: new Date('2026-03-10T10:50:00Z') });
    await page.goto(`${standin.url}/brief`);
    await page.waitForSelector('[data-page=brief][data-state=empty]');
    await page.getByRole('button', { name: 'Generate Brief' }).click();
    await page.waitForSelector('[data-page=brief][data-state=brief]');
    const summary = await text(page, '[data-testid=brief-summary]');

    await standin.reset();
    await page.reload();
    await page.waitForSelector('[data-page=brief][data-state=brief]');
    expect(await text(page, '[data-testid=brief-summary]')).toBe(summary);
    expect(await standin.requests('/brief/today')).toHaveLength(0);

    await standin.rule({
      path: '/brief/today',
      status: 200,
      body: { date: '2026-03-11', greeting: 'Good morning', summary: 'A new day.', highlights: [{ type: 'news', title: 'Headline', body: 'b', urgent: true }] },
    });
    await page.clock.runFor(15 * 60_000);
    await page.getByText('A new day.').waitFor();
    expect(await standin.requests('/brief/today')).toHaveLength(1);
    const card = page.locator('[data-testid=brief-highlight]');
    expect(await card.getAttribute('data-urgent')).toBe('true');
    expect(await card.innerText()).toContain('Urgent');
    await keepScreenshot(page, 'brief-web-en');
  });

  it('inside the desktop host is composed from the commands, and a command that never answers does not hold it', async () => {
    const events = Array.from({ length: 5 }, (_, i) => ({ title: i === 1 ? '' : `Meeting ${i}`, start: `2026-03-10 1${i}:00`, end: '' }));
    const { page } = await open({
      shell: {
        answers: {
          'plugin:deep-link|get_current': { value: null },
          'plugin:updater|check': { value: null },
          get_calendar_events: { value: JSON.stringify(events) },
          get_reminders: { value: '[]' },
        },
      },
      hang: ['read_email', 'get_battery_status'],
    });
    // Drawn although two commands never answer (their time limits are checked with a fake
    // clock in brief.test.ts; a wall-clock bound here would measure the machine's load).
    await page.goto(`${standin.url}/brief`);
    await page.waitForSelector('[data-page=brief][data-state=brief]');
    expect(await text(page, '[data-testid=brief-summary]')).toBe('You have 5 calendar events today.');
    expect(await page.locator('[data-testid=brief-highlight]').count()).toBe(3);
    expect(await page.locator('[data-testid=brief-weather]').count()).toBe(0);
    const calls = await page.evaluate(() => window.__VORA_FAKE_HOST__!.calls.filter((c) => c.cmd === 'get_calendar_events'));
    expect(calls).toEqual([{ cmd: 'get_calendar_events', args: { days: 1 } }]);
    expect(await standin.requests('/brief/today')).toHaveLength(0);
  });
});

describe('insights', () => {
  it("counts a chat of two typed turns as this month's one conversation", async () => {
    const { context, page } = await open();
    await context.addInitScript(() => localStorage.setItem('vora_walkthrough_seen', '1'));
    await page.goto(`${standin.url}/talk`);
    await page.click('[data-testid=tap-layer]');
    await page.waitForSelector('input[name=msg]');
    for (const [n, text] of ['hello there', 'and again'].entries()) {
      await page.fill('input[name=msg]', text);
      await page.press('input[name=msg]', 'Enter');
      await expect.poll(async () => (await standin.requests('/talk')).length).toBe(n + 1);
      await page.waitForSelector('[data-testid=talk-page][data-voice-state=idle]');
    }
    await page.goto(`${standin.url}/insights`);
    const counter = page.getByTestId('counter-conversations');
    await expect.poll(() => counter.locator('span').textContent()).toBe('1');
  });

  it('shows the cached lists at once and asks for recommendations and skill gaps only when the cache is a day old', async () => {
    const tokens = await session();
    await backend(tokens.access_token, 'POST', '/sync/context', {
      device_id: 'other',
      entries: [
        { key: 'profile_skills', value: JSON.stringify([{ id: 's', name: 'Python', proficiency: 'beginner' }]) },
        { key: 'profile_health_goals', value: JSON.stringify([{ id: 'h', name: 'Sleep 8 hours' }]) },
      ],
    });
    const { page } = await open({ tokens });
    await page.goto(`${standin.url}/insights`);
    await page.waitForSelector('[data-page=insights][data-lists=loaded]');
    expect(await page.getByRole('tab', { name: 'Insights (2)' }).count()).toBe(1);
    expect(await standin.requests('/recommendations')).toHaveLength(1);

    // A fresh cache: only the insights are asked for, and the cache shows while they are held
    // back.
    await standin.reset();
    let release!: () => void;
    const released = new Promise<void>((resolve) => (release = resolve));
    await page.route('**/insights', async (route) => {
      if (route.request().resourceType() !== 'document') await released;
      await route.continue();
    });
    await page.reload();
    await page.getByRole('tab', { name: 'Insights (2)' }).waitFor();
    expect(await page.getAttribute('[data-page=insights]', 'data-lists')).toBe('loading');
    release();
    await page.waitForSelector('[data-page=insights][data-lists=loaded]');
    await page.unroute('**/insights');
    expect(await standin.requests('/recommendations')).toHaveLength(0);
    expect(await standin.requests('/skill-gaps')).toHaveLength(0);

    await page.getByRole('tab', { name: 'Skills' }).click();
    expect(await page.getAttribute('[data-testid=skill-bar]', 'data-width')).toBe('33');
    await page.getByRole('tab', { name: 'Insights (2)' }).click();
    await page.locator('[data-testid=insight-card]').first().click();
    await page.getByRole('tab', { name: 'Insights (1)' }).waitFor();
    await keepScreenshot(page, 'insights-en');

    // 25 hours later the two lists are asked for again.
    await page.evaluate(
      () =>
        new Promise<void>((resolve, reject) => {
          const req = indexedDB.open('vora_web');
          req.onsuccess = () => {
            const tx = req.result.transaction('metadata', 'readwrite');
            tx.objectStore('metadata').put({ key: 'insights_generated_at', value: String(Date.now() - 25 * 3_600_000) });
            tx.oncomplete = () => resolve();
            tx.onerror = () => reject(new Error(String(tx.error)));
          };
          req.onerror = () => reject(new Error(String(req.error)));
        }),
    );
    await standin.reset();
    await page.reload();
    await page.waitForSelector('[data-page=insights][data-lists=loaded]');
    expect(await standin.requests('/recommendations')).toHaveLength(1);
    expect(await standin.requests('/skill-gaps')).toHaveLength(1);
    // The read mark stays until the backend's next list replaces it.
    expect(await page.getByRole('tab', { name: 'Insights (2)' }).count()).toBe(1);
  });
});
