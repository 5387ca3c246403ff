import path from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { keepScreenshot, launchChromium, Standin, workerStandinUrl } from './support';
import { bundleMemoryEntry } from './memory-store/harness';

// A typed turn on the test page against the real backend stand-in over HTTP: the reply arrives
// as a chunked event stream, piece by piece, and the page's own wiring stores the exchange.

const standinUrl = workerStandinUrl();
const origin = new URL(standinUrl).origin;
const standin = new Standin(standinUrl);
let browser: Browser;
let bundle: string;

beforeAll(async () => {
  [browser, bundle] = await Promise.all([
    launchChromium(),
    bundleMemoryEntry(path.join(import.meta.dirname, 'talk-turn/entry.ts'), 'VoraTalkTurnTest'),
  ]);
});
afterAll(async () => {
  await browser?.close();
});
beforeEach(async () => {
  await standin.reset();
  await fetch(`${standinUrl}/__control/talk`, { method: 'DELETE' });
});

async function script(s: Record<string, unknown>): Promise<void> {
  const res = await fetch(`${standinUrl}/__control/talk`, { method: 'POST', body: JSON.stringify(s) });
  if (!res.ok) throw new Error(`script refused: ${res.status}`);
}

async function session(): Promise<{ access_token: string; refresh_token: string }> {
  const res = await fetch(`${standinUrl}/__control/auth/session`, { method: 'POST', body: JSON.stringify({ sub: 'user-turn' }) });
  return (await res.json()) as { access_token: string; refresh_token: string };
}

interface TurnPage {
  page: Page;
  opened: () => Promise<string[]>;
  close(): Promise<void>;
}

/** A fresh profile on the stand-in's origin with the test page; signed in when tokens are given. */
async function openTurnPage(options: { tokens?: { access_token: string; refresh_token: string }; clockScale?: number } = {}): Promise<TurnPage> {
  const context = await browser.newContext();
  await context.route(`${origin}/__talk-turn.html`, (route) =>
    route.fulfill({ contentType: 'text/html', body: '<!doctype html><meta charset="utf-8"><title>talk turn</title><body></body>' }),
  );
  await context.addInitScript(
    ({ tokens, scale }) => {
      if (tokens) {
        localStorage.setItem('vora_token', tokens.access_token);
        localStorage.setItem('vora_refresh_token', tokens.refresh_token);
      }
      if (scale) (window as { __talkClockScale?: number }).__talkClockScale = scale;
      const opened: string[] = [];
      (window as unknown as { __opened: string[] }).__opened = opened;
      window.open = ((url?: string | URL) => {
        opened.push(String(url));
        return null;
      }) as typeof window.open;
    },
    { tokens: options.tokens ?? null, scale: options.clockScale ?? 0 },
  );
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`${origin}/__talk-turn.html`);
  await page.addScriptTag({ content: bundle });
  await page.evaluate(() => window.__talk!.ready);
  return {
    page,
    opened: () => page.evaluate(() => (window as unknown as { __opened: string[] }).__opened),
    async close() {
      expect(errors).toEqual([]);
      await context.close();
    },
  };
}

async function typeTurn(page: Page, text: string): Promise<void> {
  await page.fill('#text', text);
  await page.click('#ask button');
}

const sentBodies = async (p: string) => (await standin.requests(p)).map((r) => JSON.parse(r.body) as Record<string, unknown>);

describe('a typed turn against the stand-in', () => {
  it('streams the reply piece by piece into the page and the body takes the tagged shape', async () => {
    await script({ piece_delay_ms: 60, times: 1 });
    const { page, close } = await openTurnPage();
    try {
      await typeTurn(page, 'draw me a heart');
      await page.waitForFunction(() => document.getElementById('state')!.textContent === 'listening');
      expect(await page.textContent('#reply')).toBe('Sure! Here is a heart for you.');
      const { shownReplies, spoken } = await page.evaluate(() => ({ shownReplies: window.__talk!.shownReplies, spoken: window.__talk!.spoken }));
      // Several growing states: the text arrived in pieces, each a prefix of the next.
      const growing = shownReplies.filter((s) => s);
      expect(growing.length).toBeGreaterThan(3);
      for (let i = 1; i < growing.length; i++) expect(growing[i]!.startsWith(growing[i - 1]!)).toBe(true);
      expect(spoken.join('')).toBe('Sure! Here is a heart for you.');
      expect(await page.getAttribute('#body', 'data-shape')).toBe('heart');
      expect(await page.getAttribute('#body', 'data-color')).toBe('0.38,0.1,0.02');
      const [sent] = await sentBodies('/talk-free');
      expect(sent).not.toHaveProperty('provider');
      expect(sent!.messages).toEqual([{ role: 'user', content: 'draw me a heart' }]);
      await keepScreenshot(page, 'talk-turn-streamed');
    } finally {
      await close();
    }
  });

  it('a named shape is generated once, checked and cached', async () => {
    const { page, close } = await openTurnPage();
    try {
      await typeTurn(page, 'show a rocket');
      await page.waitForFunction(() => document.getElementById('body')!.dataset.shape === 'rocket');
      expect(await page.getAttribute('#body', 'data-points')).toBe('1200');
      await page.waitForFunction(() => document.getElementById('state')!.textContent === 'listening');
      await page.evaluate(() => window.__talk!.ask('another rocket please'));
      expect(await standin.requests('/shapes/generate')).toHaveLength(1);
      expect(await page.evaluate(() => localStorage.getItem('vora_shape_v1_rocket')?.length)).toBeGreaterThan(1000);
    } finally {
      await close();
    }
  });

  it.each([
    ['CRLF lines written one byte at a time, the connection left open', { reply: 'Prix : 5 € — café ☕ 🎉 fin.', crlf: true, chunk_bytes: 1, piece_delay_ms: 1, hold_open_ms: 60_000, times: 1 }],
    ['comments, event names and non-JSON lines', { reply: 'Prix : 5 € — café ☕ 🎉 fin.', junk: true, times: 1 }],
    ['"[DONE]" on a connection that stays open', { reply: 'Prix : 5 € — café ☕ 🎉 fin.', hold_open_ms: 60_000, times: 1 }],
  ])('reads the stream intact with %s', async (_name, s) => {
    await script(s);
    const { page, close } = await openTurnPage();
    try {
      const started = Date.now();
      await page.evaluate(() => window.__talk!.ask('hello'));
      expect(await page.textContent('#reply')).toBe('Prix : 5 € — café ☕ 🎉 fin.');
      expect(await page.textContent('#state')).toBe('listening');
      // The turn ended on the stream's end, not on the connection's close.
      if ('hold_open_ms' in s) expect(Date.now() - started).toBeLessThan(s.hold_open_ms);
    } finally {
      await close();
    }
  });

  it('a stalled stream ends in the failure row when the watchdog fires', async () => {
    // The page's timers run 20 times faster: the 30 s watchdog fires after 1.5 s of silence,
    // long before the minute-long stall ends. (The wait for the reply's headers is scaled too, so a faster
    // clock fails a turn whose headers a busy machine delays before the stream even starts.)
    const stallMs = 60_000;
    await script({ stall_after: 2, stall_ms: stallMs, times: 1 });
    const { page, close } = await openTurnPage({ clockScale: 20 });
    try {
      const started = Date.now();
      await page.evaluate(() => window.__talk!.ask('tell me a story'));
      // Ended by the watchdog, long before the stall would have ended it.
      expect(Date.now() - started).toBeLessThan(stallMs);
      expect(await page.textContent('#error')).toBe('Something went wrong. Try again.');
      expect(await page.textContent('#state')).toBe('idle');
      expect(await page.evaluate(() => window.__talk!.controller.history())).toEqual([]);
      expect(await page.textContent('#reply')).not.toBe('');
    } finally {
      await close();
    }
  });

  it('a rejected token signs out and falls back to the free endpoint without the private fields', async () => {
    await standin.rule({ path: '/talk', method: 'POST', status: 401, body: { detail: 'expired' } });
    const { page, close } = await openTurnPage({ tokens: await session() });
    try {
      await page.evaluate(async () => {
        const c = window.__talk!.controller;
        c.setDesktopContext({ clipboardText: 'secret clipboard', email: '[{"subject":"salary"}]', activeWindow: 'Mail' });
        c.setMeetingTranscript('board meeting minutes');
        await c.runTalkTurn('what did I copy');
      });
      expect(await page.textContent('#error')).toBe('');
      expect(await page.evaluate(() => [localStorage.getItem('vora_token'), localStorage.getItem('vora_refresh_token'), document.cookie])).toEqual([null, null, '']);
      const talk = await sentBodies('/talk');
      expect(talk.length).toBeGreaterThanOrEqual(1);
      expect(talk[0]).toMatchObject({ provider: 'google', clipboardText: 'secret clipboard' });
      const [free] = await sentBodies('/talk-free');
      expect(free).toMatchObject({ provider: 'google', messages: talk[0]!.messages });
      for (const k of ['clipboardText', 'emailContext', 'activeWindow', 'meetingTranscript']) expect(free).not.toHaveProperty(k);
      expect((await standin.requests('/talk-free'))[0]!.headers).not.toHaveProperty('Authorization');
    } finally {
      await close();
    }
  });

  it('a signed-in turn stores the exchange encrypted', async () => {
    const { page, close } = await openTurnPage({ tokens: await session() });
    try {
      await page.evaluate(() => window.__talk!.ask('remember the blue door'));
      const raw = await page.evaluate(() => window.__talk!.rawExchanges());
      expect(raw).toHaveLength(1);
      expect(String(raw[0]!.userMessage)).toMatch(/^enc1:/);
      expect(JSON.stringify(raw)).not.toContain('blue door');
      const [plain] = await page.evaluate(() => window.__talk!.exchanges());
      expect(plain).toMatchObject({ userMessage: 'remember the blue door' });
      expect(plain!.assistantMessage).toContain('Tell me more');
      expect((await sentBodies('/talk'))[0]).toHaveProperty('provider', 'google');
    } finally {
      await close();
    }
  });

  it('bad input from the server never breaks the turn and never reaches the page unchecked', async () => {
    await standin.rule({ path: '/shapes/generate', status: 200, body: { positions: [1, 2, 3, 4] } });
    await script({
      junk: true,
      times: 1,
      events: [
        { text: 'Careful [shape:blob] here.' },
        { action: 'open_url', url: 'javascript:alert(document.cookie)' },
        { action: 'open_url', url: 'https://example.org/safe' },
        { action: 'self_destruct' },
        { action: 'render_orb', spec: 'bars' },
        { text: 42 },
        { profile_updates: [{ key: '__proto__', value: { polluted: true } }, { key: 'constructor', value: 'x' }, { key: 'city', value: 'Lyon' }] },
        { text: ' Still here.' },
      ],
    });
    const { page, opened, close } = await openTurnPage();
    try {
      await page.evaluate(() => window.__talk!.ask('hi'));
      expect(await page.textContent('#reply')).toBe('Careful here. Still here.');
      expect(await page.textContent('#state')).toBe('listening');
      expect(await opened()).toEqual(['https://example.org/safe']);
      await page.waitForFunction(() => document.getElementById('body')!.dataset.loading === 'false');
      expect(await page.getAttribute('#body', 'data-shape')).toBe('sphere');
      expect(await page.getAttribute('#body', 'data-points')).toBe('0');
      expect(await page.evaluate(() => localStorage.getItem('vora_shape_v1_blob'))).toBeNull();
      expect(await page.evaluate(() => ({}) as Record<string, unknown>)).not.toHaveProperty('polluted');
      expect(await page.evaluate(() => 'polluted' in Object.prototype)).toBe(false);
    } finally {
      await close();
    }
  });
});
