// The shell core (API client, tokens, telemetry session, host bridge) in headless Chromium
// against the backend stand-in. The modules are bundled from a test-only entry and served on
// the stand-in's own origin through request interception, so every API call is a real request
// to the stand-in (empty backend base: the page's own origin), and no test code ships in a build.
import path from 'node:path';
import { build, type Rollup } from 'vite';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { closeContexts, launchChromium, Standin, workerStandinUrl } from './support';
import { installFakeBridge } from '../../web/shell/bridge/fake';
import type { ShellCoreProbe } from './fixtures/shell-core-probe';

const root = path.resolve(import.meta.dirname, '../..');
const PROBE_PATH = '/__shell-core-probe';

async function bundleProbe(): Promise<string> {
  const out = (await build({
    configFile: false,
    root,
    logLevel: 'warn',
    envPrefix: ['VORA_'],
    mode: 'production',
    build: {
      write: false,
      minify: false,
      target: 'es2022',
      rollupOptions: {
        input: path.join(root, 'tests/browser/fixtures/shell-core-probe.ts'),
        output: { format: 'es', codeSplitting: false },
      },
    },
  })) as Rollup.RollupOutput | Rollup.RollupOutput[];
  const output = (Array.isArray(out) ? out[0] : out)?.output ?? [];
  const chunk = output.find((o) => o.type === 'chunk' && o.isEntry) as Rollup.OutputChunk | undefined;
  if (!chunk) throw new Error('probe bundle has no entry chunk');
  return chunk.code;
}

type Probe = ShellCoreProbe;
declare const window: Window & { __shellCore: Probe };

describe('shell core in the browser', () => {
  const standin = new Standin(workerStandinUrl());
  let browser: Browser;
  let script: string;
  const contexts: BrowserContext[] = [];

  beforeAll(async () => {
    [browser, script] = await Promise.all([launchChromium(), bundleProbe()]);
  });
  afterAll(async () => {
    await browser.close();
  });
  afterEach(async () => {
    await closeContexts(contexts);
    await standin.reset();
  });

  async function newContext(): Promise<BrowserContext> {
    const context = await browser.newContext();
    contexts.push(context);
    await context.route(`${standin.url}${PROBE_PATH}*`, (route) => {
      const isScript = route.request().url().endsWith('.js');
      return route.fulfill(
        isScript
          ? { contentType: 'text/javascript', body: script }
          : { contentType: 'text/html', body: `<!doctype html><script type="module" src="${PROBE_PATH}.js"></script>` },
      );
    });
    return context;
  }

  async function openProbe(context: BrowserContext): Promise<Page> {
    const page = await context.newPage();
    await page.goto(`${standin.url}${PROBE_PATH}`);
    await page.waitForFunction(() => window.__shellCore !== undefined);
    return page;
  }

  async function session(accessTtlS?: number): Promise<{ access_token: string; refresh_token: string }> {
    const res = await fetch(`${standin.url}/__control/auth/session`, {
      method: 'POST',
      body: JSON.stringify({ sub: 'u-browser', email: 'ada@example.test', access_ttl_s: accessTtlS }),
    });
    return (await res.json()) as { access_token: string; refresh_token: string };
  }

  /** A recorded request header, whatever the case of its name. */
  const header = (req: { headers: Record<string, string> } | undefined, name: string) =>
    Object.entries(req?.headers ?? {}).find(([k]) => k.toLowerCase() === name)?.[1];

  const signIn = (page: Page, tokens: { access_token: string; refresh_token: string }) =>
    page.evaluate((t) => window.__shellCore.api.storeTokens(t.access_token, t.refresh_token), tokens);

  const stored = (page: Page) =>
    page.evaluate(() => [localStorage.getItem('vora_token'), localStorage.getItem('vora_refresh_token')]);

  it('stores sign-in tokens, mirrors the cookie and signs requests with the bearer', async () => {
    const page = await openProbe(await newContext());
    const tokens = await session();
    await signIn(page, tokens);
    expect(await stored(page)).toEqual([tokens.access_token, tokens.refresh_token]);
    expect(await page.evaluate(() => document.cookie)).toBe(`vora_token=${tokens.access_token}`);

    const me = await page.evaluate(async () => {
      const res = await window.__shellCore.api.authFetch('/api/user/me');
      return { status: res.status, body: (await res.json()) as { email?: string } };
    });
    expect(me).toEqual({ status: 200, body: expect.objectContaining({ email: 'ada@example.test' }) });
    const [request] = await standin.requests('/user/me');
    expect(header(request, 'authorization')).toBe(`Bearer ${tokens.access_token}`);
    expect(header(request, 'cookie')).toContain(`vora_token=${tokens.access_token}`);

    await page.evaluate(() => window.__shellCore.api.clearTokens());
    expect(await stored(page)).toEqual([null, null]);
    expect(await page.evaluate(() => document.cookie)).toBe('');
  });

  it('refreshes an expired token once for concurrent requests and retries each of them', async () => {
    const page = await openProbe(await newContext());
    const tokens = await session(-30);
    await signIn(page, tokens);

    const statuses = await page.evaluate(async () => {
      const { authFetch } = window.__shellCore.api;
      const answers = await Promise.all([authFetch('/api/user/me'), authFetch('/user/me')]);
      return answers.map((r) => r.status);
    });
    expect(statuses).toEqual([200, 200]);
    expect(await standin.requests('/auth/refresh')).toHaveLength(1);
    const [access, refresh] = await stored(page);
    expect(access).not.toBe(tokens.access_token);
    expect(refresh).not.toBe(tokens.refresh_token);
    // Each request went once with the old token and once with the new; the two may reach the
    // stand-in interleaved (the second's first try after the first's retry).
    const bearers = (await standin.requests('/user/me')).map((r) => header(r, 'authorization'));
    expect(bearers.sort()).toEqual(
      [`Bearer ${tokens.access_token}`, `Bearer ${tokens.access_token}`, `Bearer ${access}`, `Bearer ${access}`].sort(),
    );
    expect(await page.evaluate(() => document.cookie)).toBe(`vora_token=${access}`);

    // The old refresh token was spent by the rotation: refreshing with it again is refused,
    // which signs the page out.
    await page.evaluate((r) => localStorage.setItem('vora_refresh_token', r), tokens.refresh_token);
    const signedOut = await page.evaluate(async () => {
      let announced = 0;
      window.addEventListener('storage', () => announced++);
      const token = await window.__shellCore.api.refreshTokens();
      return { token, announced, keys: [localStorage.getItem('vora_token'), localStorage.getItem('vora_refresh_token')] };
    });
    expect(signedOut).toEqual({ token: null, announced: 1, keys: [null, null] });
  });

  it('keeps the tokens when the refresh endpoint fails rather than refuses', async () => {
    const page = await openProbe(await newContext());
    const tokens = await session(-30);
    await signIn(page, tokens);
    await standin.rule({ path: '/auth/refresh', status: 503, body: { detail: 'down' }, times: 1 });
    const status = await page.evaluate(async () => (await window.__shellCore.api.authFetch('/api/user/me')).status);
    expect(status).toBe(401);
    expect(await stored(page)).toEqual([tokens.access_token, tokens.refresh_token]);
    // Once the backend is back, the same refresh token still works.
    const later = await page.evaluate(async () => (await window.__shellCore.api.authFetch('/api/user/me')).status);
    expect(later).toBe(200);
  });

  it('keeps one session id per tab, across reloads, and a new one in another tab', async () => {
    const context = await newContext();
    const first = await openProbe(context);
    const id = await first.evaluate(() => window.__shellCore.platform.getSessionId());
    expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    await first.evaluate(() => window.__shellCore.platform.track('page_view', { page: 'chat' }));
    await first.reload();
    await first.waitForFunction(() => window.__shellCore !== undefined);
    expect(await first.evaluate(() => window.__shellCore.platform.getSessionId())).toBe(id);
    await first.evaluate(() => window.__shellCore.platform.track('chat_started'));

    const second = await openProbe(context);
    const other = await second.evaluate(() => window.__shellCore.platform.getSessionId());
    expect(other).not.toBe(id);
    await second.evaluate(() => window.__shellCore.platform.track('chat_started'));

    await expect
      .poll(async () => (await standin.requests('/events')).map((r) => JSON.parse(r.body) as { session_id: string; name: string }))
      .toEqual([
        { session_id: id, name: 'page_view', properties: { page: 'chat' } },
        { session_id: id, name: 'chat_started', properties: {} },
        { session_id: other, name: 'chat_started', properties: {} },
      ]);
  });

  it('sees a bridge injected before boot and talks to it', async () => {
    const context = await newContext();
    await context.addInitScript(installFakeBridge, {
      answers: { get_battery_status: { value: '{"charging":true,"percent":80,"time_remaining":""}' } },
      userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15',
    });
    const page = await openProbe(context);
    const seen = await page.evaluate(async () => {
      const { bridge, platform } = window.__shellCore;
      const navigated: unknown[] = [];
      await bridge.listen('vora://navigate', (e) => navigated.push(e.payload));
      window.__VORA_FAKE_HOST__?.deliver('vora://navigate', '/profile');
      await bridge.emit('app-ready');
      const refused = await bridge.invoke('capture_screen').catch((e: unknown) => e);
      return {
        shell: bridge.isShell(),
        speech: platform.speechOutputMode(platform.platformFacts()),
        battery: await bridge.invoke('get_battery_status'),
        refused,
        navigated,
        emitted: window.__VORA_FAKE_HOST__?.emitted,
      };
    });
    expect(seen).toEqual({
      shell: true,
      speech: 'native',
      battery: '{"charging":true,"percent":80,"time_remaining":""}',
      refused: 'Command capture_screen not found',
      navigated: ['/profile'],
      emitted: [{ event: 'app-ready', payload: null }],
    });
  });
});
