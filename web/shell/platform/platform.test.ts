import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  canCaptureMeetings,
  fileAttachMode,
  flagEmoji,
  getAbVariant,
  getSessionId,
  isMacShell,
  isMobileDevice,
  isPushSupported,
  photoCaptureMode,
  platformFacts,
  speechOutputMode,
  track,
  unsubscribePush,
} from './index';
import { resetSessionIdCache } from './telemetry';
import { installFakeBridge, uninstallFakeBridge } from '../bridge/fake';
import { json, scriptFetch, tokenExpiringIn, type SeenRequest } from '../api/test-fixtures';
import { storeTokens } from '../api/tokens';

const UA = {
  macHost: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15',
  iPadHost: 'Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X) AppleWebKit/605.1.15',
  windowsHost: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Edg/120.0',
  linuxHost: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)',
  android: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 Mobile Safari/537.36',
  lowerAndroid: 'Mozilla/5.0 (Linux; android 14) AppleWebKit/537.36',
};

describe('platform tests', () => {
  // [name, facts, isMacShell, speech, meetings, photo, attach]
  it.each([
    ['macOS host', UA.macHost, true, true, 'native', true, 'media-devices', 'native-dialog'],
    ['iPad host', UA.iPadHost, true, false, 'web', false, 'file-input', 'file-input'],
    ['Windows host', UA.windowsHost, true, false, 'web', true, 'media-devices', 'native-dialog'],
    ['Linux host', UA.linuxHost, true, false, 'web', true, 'media-devices', 'native-dialog'],
    ['macOS browser', UA.macHost, false, false, 'web', false, 'media-devices', 'file-input'],
    ['Android browser', UA.android, false, false, 'web', false, 'file-input', 'file-input'],
    ['lower-case android browser', UA.lowerAndroid, false, false, 'web', false, 'media-devices', 'file-input'],
    ['no user agent, host', '', true, false, 'web', true, 'media-devices', 'native-dialog'],
  ])('%s', (_name, userAgent, hasShell, mac, speech, meetings, photo, attach) => {
    const facts = { userAgent, hasShell };
    expect([
      isMacShell(facts),
      speechOutputMode(facts),
      canCaptureMeetings(facts),
      photoCaptureMode(facts),
      fileAttachMode(facts),
    ]).toEqual([mac, speech, meetings, photo, attach]);
  });

  afterEach(() => uninstallFakeBridge());

  it('takes its facts from the page: the injected bridge and the user agent', () => {
    expect(platformFacts().hasShell).toBe(false);
    installFakeBridge({ userAgent: UA.android });
    expect(platformFacts()).toEqual({ userAgent: UA.android, hasShell: true });
    expect(isMobileDevice()).toBe(true);
  });

  it.each([
    ['jm', '\u{1F1EF}\u{1F1F2}'],
    ['US', '\u{1F1FA}\u{1F1F8}'],
    ['JAM', ''],
    ['j1', ''],
    ['', ''],
  ])('flagEmoji(%j) is %j', (code, flag) => {
    expect(flagEmoji(code)).toBe(flag);
  });
});

describe('experiments', () => {
  beforeEach(() => localStorage.clear());

  it('keeps a drawn variant per experiment and returns stored values as they are', () => {
    vi.spyOn(Math, 'random').mockReturnValueOnce(0.7).mockReturnValueOnce(0.2);
    expect(getAbVariant('hero')).toBe('B');
    expect(getAbVariant('hero')).toBe('B');
    expect(getAbVariant('other')).toBe('A');
    expect(localStorage.getItem('vora_ab_hero')).toBe('B');
    localStorage.setItem('vora_ab_odd', 'C');
    expect(getAbVariant('odd')).toBe('C');
  });
});

describe('telemetry', () => {
  beforeEach(() => {
    localStorage.clear();
    sessionStorage.clear();
    resetSessionIdCache();
    vi.stubEnv('VORA_API_BASE', 'https://api.test');
  });
  afterEach(() => {
    vi.unstubAllEnvs();
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  it('keeps one session id per tab in session storage', () => {
    const id = getSessionId();
    expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(sessionStorage.getItem('vora_session_id')).toBe(id);
    resetSessionIdCache();
    expect(getSessionId()).toBe(id);
    sessionStorage.clear();
    expect(getSessionId()).toBe(id); // cached in memory for the page's life
  });

  /**
   * Runs track, then a marker event with analytics on, and waits until the marker has gone out:
   * the tracked event (if it goes out at all) is sent first. The marker is left out of `seen`.
   */
  async function tracked(name: string, props?: Record<string, unknown>) {
    const sent = scriptFetch((req) =>
      req.url.endsWith('/auth/refresh') ? json({ access_token: 'fresh', refresh_token: 'r2' }) : json({}),
    );
    track(name, props);
    localStorage.removeItem('vora_analytics');
    track('marker');
    const marker = (req: SeenRequest) => (JSON.parse(req.body ?? '{}') as { name?: string }).name === 'marker';
    await vi.waitFor(() => expect(sent.some(marker)).toBe(true));
    return { seen: sent.filter((req) => !marker(req)) };
  }

  it('returns at once and posts a keep-alive event with the session id', async () => {
    let init: RequestInit | undefined;
    vi.stubGlobal('fetch', vi.fn((_u: string, i?: RequestInit) => ((init = i), Promise.resolve(json({})))));
    expect(track('chat_started')).toBeUndefined();
    await vi.waitFor(() => expect(init).toBeDefined());
    expect(init?.keepalive).toBe(true);
    expect(JSON.parse(init?.body as string)).toEqual({ session_id: getSessionId(), name: 'chat_started', properties: {} });
  });

  it.each([
    ['expires in 299 s: refreshed first', 299, ['/auth/refresh', '/events'], 'Bearer fresh'],
    ['expires in 301 s: sent as it is', 301, ['/events'], 'Bearer current'],
  ])('a token that %s', async (_name, seconds, paths, bearer) => {
    // The clock stands still, so the token is exactly that far from expiry when track reads it.
    vi.useFakeTimers({ toFake: ['Date'], now: 1_700_000_000_000 });
    const current = tokenExpiringIn(seconds);
    storeTokens(current, 'r1');
    const { seen } = await tracked('page_view', { page: 'chat' });
    expect(seen.map((r) => r.url.slice('https://api.test'.length))).toEqual(paths);
    expect(seen.at(-1)?.headers.authorization).toBe(bearer.replace('current', current));
    expect(JSON.parse(seen.at(-1)?.body ?? '')).toMatchObject({ name: 'page_view', properties: { page: 'chat' } });
  });

  it('a failed refresh still sends the event, without a bearer', async () => {
    storeTokens(tokenExpiringIn(10), 'r1');
    const seen = scriptFetch((req) => (req.url.endsWith('/auth/refresh') ? new TypeError('offline') : json({})));
    track('message_sent');
    await vi.waitFor(() => expect(seen).toHaveLength(2));
    expect(seen[1]?.headers.authorization).toBeUndefined();
  });

  it('a failing network is swallowed', async () => {
    const seen = scriptFetch(() => new TypeError('offline'));
    const rejections = vi.fn();
    window.addEventListener('unhandledrejection', rejections);
    track('message_sent');
    await vi.waitFor(() => expect(seen).toHaveLength(1));
    await new Promise((r) => setTimeout(r, 10));
    window.removeEventListener('unhandledrejection', rejections);
    expect(rejections).not.toHaveBeenCalled();
  });

  it.each([
    ['false', 0],
    ['true', 1],
    [null, 1],
  ])('with vora_analytics %j it sends %i events', async (value, count) => {
    if (value !== null) localStorage.setItem('vora_analytics', value);
    const { seen } = await tracked('chat_started');
    expect(seen).toHaveLength(count);
  });
});

describe('push helpers', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('never offers push from the account page', async () => {
    expect(isPushSupported()).toBe(false);
  });

  it('unsubscribePush: no subscription answers true and sends nothing; no service worker answers false', async () => {
    const seen = scriptFetch(() => json({}));
    const ready = Promise.resolve({ pushManager: { getSubscription: () => Promise.resolve(null) } });
    Object.defineProperty(navigator, 'serviceWorker', { value: { ready }, configurable: true });
    await expect(unsubscribePush('t')).resolves.toBe(true);
    expect(seen).toHaveLength(0);
    Object.defineProperty(navigator, 'serviceWorker', { value: undefined, configurable: true });
    await expect(unsubscribePush('t')).resolves.toBe(false);
  });

  it('unsubscribePush drops the subscription and tells the backend its endpoint', async () => {
    vi.stubEnv('VORA_API_BASE', 'https://api.test');
    const seen = scriptFetch(() => json({}));
    const unsubscribe = vi.fn(() => Promise.resolve(true));
    const subscription = { endpoint: 'https://push.test/e1', unsubscribe };
    const ready = Promise.resolve({ pushManager: { getSubscription: () => Promise.resolve(subscription) } });
    Object.defineProperty(navigator, 'serviceWorker', { value: { ready }, configurable: true });
    await expect(unsubscribePush('tok')).resolves.toBe(true);
    expect(unsubscribe).toHaveBeenCalled();
    expect(seen[0]).toMatchObject({
      url: 'https://api.test/push/unsubscribe',
      headers: { authorization: 'Bearer tok', 'content-type': 'application/json' },
      body: '{"endpoint":"https://push.test/e1"}',
    });
    Object.defineProperty(navigator, 'serviceWorker', { value: undefined, configurable: true });
    vi.unstubAllEnvs();
  });
});
