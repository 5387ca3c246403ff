import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  applicationServerKey,
  CONTEXT_SYNC_INTERVAL_MS,
  runStartupLoad,
  startPeriodicSync,
  subscribeToPush,
  watchVisibility,
  type StartupDeps,
} from './startup';
import { deviceName } from '../../pages/account/devices';

// The start-up load, the push subscription and the two context refreshes, on recording fakes
// and fake timers.

const STORED = Array.from({ length: 7 }, (_, i) => ({ userMessage: `q${i + 1}`, assistantMessage: `a${i + 1} [shape:cube]done` }));
const KEY = 'BEl62iUYgUivxIkv69yViEuiBIa-Ib9-SkvMeAtA3LFgDzkrxZJjSgSnfckjBJuBkr3qBUYIHBQFLXYp5Nksh8U';

function setup(options: { token?: string | null; permission?: NotificationPermission; publicKey?: string; titles?: () => Response | Promise<Response> } = {}) {
  let token = options.token ?? null;
  const requests: { path: string; body: unknown }[] = [];
  const order: string[] = [];
  const subscribe = vi.fn(async (_options: PushSubscriptionOptionsInit) => ({
    toJSON: () => ({ endpoint: 'https://push.example/1', expirationTime: null, keys: { p256dh: 'p', auth: 'a' } }),
  }));
  const register = vi.fn(async (_url: string) => ({ pushManager: { subscribe } }) as unknown as ServiceWorkerRegistration);
  let visibility: DocumentVisibilityState = 'visible';
  const docListeners = new Set<() => void>();
  const deps = {
    requestPersistentStorage: vi.fn(async () => void order.push('persist')),
    purgeOldExchanges: vi.fn(async () => void order.push('purge')),
    prewarmEmbeddings: vi.fn(() => void order.push('prewarm')),
    recentExchanges: vi.fn(async (n: number) => {
      order.push('recent');
      return STORED.slice(-n);
    }),
    accessToken: () => token,
    refreshFingerprint: vi.fn(async () => 'fp-123'),
    deviceName: () => 'Vora on Linux',
    authFetch: vi.fn(async (path: string, init?: RequestInit) => {
      requests.push({ path, body: init?.body ? JSON.parse(String(init.body)) : undefined });
      if (path === '/api/documents/titles') return options.titles ? options.titles() : Response.json([{ id: 'd1', title: 'Plan', type: 'document' }]);
      return new Response(null, { status: 204 });
    }),
    refreshContext: vi.fn(async (_token: string) => {}),
    refreshShapeCatalog: vi.fn(async (_token: string) => {}),
    getShapeCatalog: vi.fn(async () => [{ name: 'cube' }]),
    controller: { seedHistory: vi.fn(), setShapeCatalog: vi.fn() },
    setDocumentTitles: vi.fn(),
    push: {
      serviceWorker: { register } as unknown as StartupDeps['push']['serviceWorker'],
      permission: () => options.permission ?? 'default',
      publicKey: options.publicKey ?? KEY,
    },
    timers: { setInterval: (fn: () => void, ms: number) => setInterval(fn, ms), clearInterval: (h: unknown) => clearInterval(h as ReturnType<typeof setInterval>) },
    document: {
      get visibilityState() {
        return visibility;
      },
      addEventListener: (_type: string, fn: () => void) => void docListeners.add(fn),
      removeEventListener: (_type: string, fn: () => void) => void docListeners.delete(fn),
    } as unknown as StartupDeps['document'],
  } satisfies StartupDeps;
  const becomes = (state: DocumentVisibilityState) => {
    visibility = state;
    for (const fn of [...docListeners]) fn();
  };
  return { deps, requests, order, register, subscribe, becomes, docListeners, signIn: (t: string | null) => (token = t) };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('the start-up load', () => {
  it('signed out: storage prepared, the newest six of seven exchanges seed twelve messages, and no request', async () => {
    const t = setup();
    await runStartupLoad(t.deps);
    await vi.advanceTimersByTimeAsync(0);
    // The embedding model is not part of it: the talk page prewarms it once it is shown.
    expect(t.order).toEqual(['persist', 'purge', 'recent']);
    expect(t.deps.recentExchanges).toHaveBeenCalledWith(6);
    const [messages, shown] = t.deps.controller.seedHistory.mock.calls[0]!;
    expect(messages).toHaveLength(12);
    expect(messages.slice(0, 2)).toEqual([
      { role: 'user', content: 'q2' },
      { role: 'assistant', content: 'a2 [shape:cube]done' },
    ]);
    expect(messages.at(-1)).toEqual({ role: 'assistant', content: 'a7 [shape:cube]done' });
    expect(shown).toBe('a7 done');
    expect(t.requests).toEqual([]);
    expect(t.deps.refreshContext).not.toHaveBeenCalled();
    expect(t.deps.refreshShapeCatalog).not.toHaveBeenCalled();
  });

  it('no stored exchange seeds nothing', async () => {
    const t = setup();
    t.deps.recentExchanges.mockResolvedValueOnce([]);
    await runStartupLoad(t.deps);
    expect(t.deps.controller.seedHistory).not.toHaveBeenCalled();
  });

  it('signed in: the device, the context, the shape catalog and the titles, each on its own', async () => {
    const t = setup({ token: 'tok' });
    t.deps.purgeOldExchanges.mockRejectedValueOnce(new Error('locked'));
    t.deps.recentExchanges.mockRejectedValueOnce(new Error('unreadable'));
    await runStartupLoad(t.deps);
    await vi.advanceTimersByTimeAsync(0);
    expect(t.deps.controller.seedHistory).not.toHaveBeenCalled();
    expect(t.requests).toHaveLength(2);
    expect(t.requests).toEqual(
      expect.arrayContaining([
        { path: '/api/documents/titles', body: undefined },
        { path: '/auth/device', body: { fingerprint: 'fp-123', name: 'Vora on Linux' } },
      ]),
    );
    expect(t.deps.refreshContext).toHaveBeenCalledWith('tok');
    expect(t.deps.refreshShapeCatalog).toHaveBeenCalledWith('tok');
    expect(t.deps.controller.setShapeCatalog).toHaveBeenCalledWith([{ name: 'cube' }]);
    expect(t.deps.setDocumentTitles).toHaveBeenCalledWith([{ id: 'd1', title: 'Plan', type: 'document' }]);
  });

  it.each<[string, () => Response | Promise<Response>]>([
    ['an object', () => Response.json({ titles: [] })],
    ['a failure status', () => new Response('', { status: 500 })],
    ['a network failure', () => Promise.reject(new TypeError('Failed to fetch'))],
  ])('titles answering %s stay empty', async (_n, titles) => {
    const t = setup({ token: 'tok', titles });
    await runStartupLoad(t.deps);
    await vi.advanceTimersByTimeAsync(0);
    expect(t.deps.setDocumentTitles).not.toHaveBeenCalled();
  });

  it('an empty fingerprint registers no device', async () => {
    const t = setup({ token: 'tok' });
    t.deps.refreshFingerprint.mockResolvedValueOnce('');
    await runStartupLoad(t.deps);
    await vi.advanceTimersByTimeAsync(0);
    expect(t.requests.map((r) => r.path)).toEqual(['/api/documents/titles']);
  });
});

describe('the push subscription', () => {
  it.each<[string, { token?: string | null; permission?: NotificationPermission; publicKey?: string }, boolean]>([
    ['permission default', { token: 'tok', permission: 'default' }, false],
    ['permission denied', { token: 'tok', permission: 'denied' }, false],
    ['granted but signed out', { token: null, permission: 'granted' }, false],
    ['granted without a configured key', { token: 'tok', permission: 'granted', publicKey: '' }, false],
    ['granted, signed in, key configured', { token: 'tok', permission: 'granted' }, true],
  ])('%s: the worker is registered; subscribed %s', async (_n, options, subscribed) => {
    const t = setup(options);
    await subscribeToPush(t.deps);
    expect(t.register).toHaveBeenCalledWith('/sw.js');
    expect(t.subscribe.mock.calls.length > 0).toBe(subscribed);
    if (subscribed) {
      const opts = t.subscribe.mock.calls[0]![0];
      expect(opts.userVisibleOnly).toBe(true);
      expect(opts.applicationServerKey).toEqual(applicationServerKey(KEY));
      expect((opts.applicationServerKey as Uint8Array).length).toBe(65);
      expect(t.requests).toEqual([
        {
          path: '/api/push/subscribe',
          body: { subscription: { endpoint: 'https://push.example/1', expirationTime: null, keys: { p256dh: 'p', auth: 'a' } }, userId: 'me' },
        },
      ]);
    } else {
      expect(t.requests).toEqual([]);
    }
  });

  it('without service workers nothing happens, and a refused subscription ends silently', async () => {
    const t = setup({ token: 'tok', permission: 'granted' });
    await subscribeToPush({ ...t.deps, push: { ...t.deps.push, serviceWorker: null } });
    expect(t.register).not.toHaveBeenCalled();
    t.subscribe.mockRejectedValueOnce(new DOMException('Registration failed', 'AbortError'));
    await expect(subscribeToPush(t.deps)).resolves.toBeUndefined();
    expect(t.requests).toEqual([]);
  });

  it.each([['not base64 at all!'], ['']])('a key %j that is no key subscribes nothing', (key) => {
    expect(applicationServerKey(key)).toBeNull();
  });
});

describe('the context refreshes', () => {
  it('a return to visible while signed in refreshes once; hidden or signed out does not', async () => {
    const t = setup({ token: 'tok' });
    const stop = watchVisibility(t.deps);
    t.becomes('hidden');
    t.becomes('visible');
    expect(t.deps.refreshContext).toHaveBeenCalledTimes(1);
    t.signIn(null);
    t.becomes('visible');
    expect(t.deps.refreshContext).toHaveBeenCalledTimes(1);
    stop();
    expect(t.docListeners.size).toBe(0);
  });

  it('every five minutes while signed in at that moment, until stopped', async () => {
    const t = setup({ token: 'tok' });
    const stop = startPeriodicSync(t.deps);
    await vi.advanceTimersByTimeAsync(CONTEXT_SYNC_INTERVAL_MS - 1);
    expect(t.deps.refreshContext).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(t.deps.refreshContext).toHaveBeenCalledTimes(1);
    t.signIn(null);
    await vi.advanceTimersByTimeAsync(CONTEXT_SYNC_INTERVAL_MS);
    expect(t.deps.refreshContext).toHaveBeenCalledTimes(1);
    t.signIn('tok2');
    stop();
    expect(vi.getTimerCount()).toBe(0);
    await vi.advanceTimersByTimeAsync(CONTEXT_SYNC_INTERVAL_MS);
    expect(t.deps.refreshContext).toHaveBeenCalledTimes(1);
  });
});

describe('the device name', () => {
  it.each<[string | null, boolean, string]>([
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15', true, 'Vora on Linux'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36 Edg/120.0', false, 'Edge on Windows'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15', false, 'Safari on macOS'],
    ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 Version/17.0 Mobile Safari/604.1', false, 'Safari on iPhone'],
    ['Mozilla/5.0 (X11; Linux x86_64; rv:120.0) Gecko/20100101 Firefox/120.0', false, 'Firefox on Linux'],
    ['Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0 Chromium/120.0 Safari/537.36', false, 'Browser on Linux'],
    [null, false, 'Unknown'],
  ])('%s (shell %s): %s', (ua, shell, name) => {
    expect(deviceName(ua, shell)).toBe(name);
  });
});
