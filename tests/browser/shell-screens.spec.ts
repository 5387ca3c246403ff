import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { installFakeBridge, type FakeBridgeConfig, type FakeHostRecord } from '../../web/shell/bridge/fake';
import { closeContexts, keepScreenshot, launchChromium, Standin, workerStandinUrl } from './support';

// The shell frame in real Chromium against the backend stand-in: the route table and its guard,
// the navigation bar and menu, the shortcut sheet, the error overlay, and the boot steps inside
// the host (fake bridge injected before the page's scripts run).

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

async function session(user: Record<string, unknown> = {}): Promise<Session> {
  const res = await fetch(`${standin.url}/__control/auth/session`, { method: 'POST', body: JSON.stringify(user) });
  if (!res.ok) throw new Error(`session refused: ${res.status}`);
  return (await res.json()) as Session;
}

interface OpenOptions {
  width?: number;
  /** Inside the host: the fake bridge with these answers. */
  shell?: FakeBridgeConfig;
  session?: Session;
  storage?: Record<string, string>;
  locale?: string;
  /** Runs in every document of the context before the page's own scripts. */
  init?: () => void;
}

async function open(path: string, options: OpenOptions = {}): Promise<Page> {
  const context = await browser.newContext({ viewport: { width: options.width ?? 1280, height: 800 } });
  contexts.push(context);
  // The onboarding wizard and the talk page's walkthrough, which a new user meets first, are not
  // what these tests look at (the walkthrough lies over the bar and takes the clicks around it).
  const storage: Record<string, string> = { vora_onboarding_done: '1', vora_walkthrough_seen: 'true', ...options.storage };
  if (options.session) {
    storage.vora_token = options.session.access_token;
    storage.vora_refresh_token = options.session.refresh_token;
  }
  if (options.locale) storage.vora_locale = options.locale;
  // Seeded once per context, so reloads see what the page itself wrote.
  await context.addInitScript((entries) => {
    if (sessionStorage.getItem('__seeded')) return;
    sessionStorage.setItem('__seeded', '1');
    for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
  }, storage);
  if (options.shell) await context.addInitScript(installFakeBridge, options.shell);
  if (options.init) await context.addInitScript(options.init);
  const page = await context.newPage();
  await page.goto(`${standin.url}${path}`);
  await page.waitForSelector('[data-testid=nav-bar], [data-error-overlay], [role=alert]');
  return page;
}

const pathOf = (page: Page) => new URL(page.url()).pathname + new URL(page.url()).search;
const fakeHost = (page: Page) => page.evaluate(() => JSON.parse(JSON.stringify(window.__VORA_FAKE_HOST__)) as FakeHostRecord);
const navTexts = (page: Page) =>
  page.$$eval('[data-testid=nav-bar] nav a, [data-testid=nav-bar] nav button', (els) =>
    els.filter((el) => (el as HTMLElement).offsetParent !== null).map((el) => el.textContent?.trim()),
  );

const UPDATE_NONE: FakeBridgeConfig = {
  answers: { 'plugin:deep-link|get_current': { value: null }, 'plugin:updater|check': { value: null } },
};

describe('routes on the web', () => {
  it.each([
    ['/', '/', 'home'],
    ['/no-such-page', '/no-such-page', 'not-found'],
    ['/documentsx', '/documentsx', 'not-found'],
    ['/documents/42', '/signin', 'signin'],
    ['/admin/ads/meta', '/signin', 'signin'],
  ])('signed out, %s ends on %s', async (path, final, pageName) => {
    const page = await open(path);
    await expect.poll(() => pathOf(page)).toBe(final);
    await page.waitForSelector(`[data-page=${pageName}]`);
  });

  it('signed out, the public and free pages stay where they are', async () => {
    const page = await open('/talk');
    for (const path of ['/learn', '/see', '/wellbeing', '/wallet', '/c/jm', '/faq', '/talk']) {
      await page.goto(`${standin.url}${path}`);
      await page.waitForSelector('[data-testid=nav-bar]');
      expect(pathOf(page)).toBe(path);
    }
  });

  it('the guard replaces the history entry: back returns to the page before', async () => {
    const page = await open('/talk');
    await page.keyboard.press('Control+d');
    await expect.poll(() => pathOf(page)).toBe('/signin');
    await page.goBack();
    await expect.poll(() => pathOf(page)).toBe('/talk');
  });

  it('a refused refresh on a guarded page lands on /signin', async () => {
    const expired = await session({ sub: 'user-refused', access_ttl_s: -10 });
    await standin.rule({ path: '/auth/refresh', status: 401, body: { detail: 'refresh token revoked' } });
    const page = await open('/profile', { session: expired });
    await expect.poll(() => pathOf(page)).toBe('/signin');
    expect(await page.evaluate(() => localStorage.getItem('vora_token'))).toBeNull();
  });

  it('suppresses the context menu, text fields included', async () => {
    const page = await open('/');
    const prevented = await page.evaluate(() => {
      const input = document.body.appendChild(document.createElement('input'));
      const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
      input.dispatchEvent(event);
      return event.defaultPrevented;
    });
    expect(prevented).toBe(true);
  });
});

describe('navigation bar and menu', () => {
  it('signed out on the home page: feature links and sign-in wide, a menu panel narrow', async () => {
    const wide = await open('/');
    expect(await navTexts(wide)).toEqual(['Memory', 'Tools', 'Sign in']);
    await keepScreenshot(wide, 'shell-home-1280-en');

    const narrow = await open('/', { width: 375 });
    expect(await navTexts(narrow)).toEqual(['Menu']);
    await narrow.click('button[aria-label=Menu]');
    expect(await narrow.$$eval('[data-testid=nav-panel] a', (els) => els.map((a) => a.textContent))).toEqual([
      'Memory',
      'Tools',
      'Sign in',
    ]);
    await keepScreenshot(narrow, 'shell-home-375-en');
  });

  it('on /signin the feature links show without a second sign-in link; off marketing pages narrow shows no links', async () => {
    const signin = await open('/signin');
    expect(await navTexts(signin)).toEqual(['Memory', 'Tools']);
    const narrow = await open('/talk', { width: 375 });
    expect(await navTexts(narrow)).toEqual([]);
  });

  it('an administrator sees a violet dot and Admin before Sign out; the stored flag shows it before the probe answers', async () => {
    const admin = await session({ sub: 'admin-1', user_region: 'JAM' });
    await standin.rule({ path: '/admin/stats', stall_ms: 1500, times: 1 });
    const page = await open('/talk', { session: admin, storage: { vora_is_admin: '1' } });
    expect(await page.getAttribute('button[aria-label=Menu]', 'data-admin')).toBe('true');
    await page.click('button[aria-label=Menu]');
    await page.waitForSelector('[data-testid=nav-menu] a[href="/c/jm"]');
    const entries = await page.$$eval('[data-testid=nav-menu] a, [data-testid=nav-menu] button', (els) =>
      els.map((el) => el.textContent?.trim() ?? ''),
    );
    expect(entries.slice(-2)).toEqual(['Admin', 'Sign out']);
    expect(entries).toContain('🇯🇲 Jamaica');
    const probe = (await standin.requests('/admin/stats'))[0]?.headers ?? {};
    expect(probe.Authorization ?? probe.authorization).toBe(`Bearer ${admin.access_token}`);
    await keepScreenshot(page, 'shell-menu-1280-en');
  });

  it('a user who is not an administrator: emerald dot, no Admin, and Documents lit on /documents/42', async () => {
    const user = await session({ sub: 'user-plain' });
    const page = await open('/documents/42', { session: user });
    await expect.poll(() => standin.requests('/admin/stats').then((r) => r.length)).toBe(1);
    expect(await page.getAttribute('button[aria-label=Menu]', 'data-admin')).toBe('false');
    await page.click('button[aria-label=Menu]');
    expect(await page.getAttribute('[data-testid=nav-menu] a[href="/documents"]', 'aria-current')).toBe('page');
    expect(await page.$('[data-testid=nav-menu] a[href="/admin"]')).toBeNull();
  });

  it('the country row follows the backend and the stored region', async () => {
    const user = await session({ sub: 'user-usa', user_region: 'USA' });
    const page = await open('/talk', { session: user, storage: { vora_user_region: 'JAM' } });
    await page.click('button[aria-label=Menu]');
    await page.waitForSelector('[data-testid=nav-menu] a[href="/c/us"]');
    expect(await page.evaluate(() => localStorage.getItem('vora_user_region'))).toBe('USA');
    await page.click('button[aria-label="Explore other countries"]');
    const list = await page.$$eval('[data-testid=country-list] a', (els) => els.map((a) => a.getAttribute('href')));
    expect(list).toEqual(['/c/jm', '/c/tt', '/c/bb', '/c/gy', '/c/ag', '/c/gd', '/c/lc', '/c/vc']);
    await page.click('[data-testid=country-list] a[href="/c/gy"]');
    await expect.poll(() => pathOf(page)).toBe('/c/gy');
    expect(await page.$('[data-testid=nav-menu]')).toBeNull();
  });

  it("signing out from the menu clears the tokens and the user's keys and loads /signin", async () => {
    const user = await session({ sub: 'user-out' });
    const page = await open('/talk', { session: user, storage: { vora_is_admin: '1', vora_user_region: 'JAM' } });
    await page.click('button[aria-label=Menu]');
    await Promise.all([page.waitForURL('**/signin'), page.click('text=Sign out')]);
    expect(
      await page.evaluate(() => ['vora_token', 'vora_is_admin', 'vora_user_region'].map((k) => localStorage.getItem(k))),
    ).toEqual([null, null, null]);
  });

  it('a click outside the open menu closes it', async () => {
    const user = await session({ sub: 'user-close' });
    const page = await open('/talk', { session: user });
    await page.click('button[aria-label=Menu]');
    await page.mouse.click(640, 600);
    expect(await page.$('[data-testid=nav-menu]')).toBeNull();
  });

  it('Escape closes the open menu and gives the focus back to its button', async () => {
    const page = await open('/talk', { session: await session({ sub: 'user-escape' }) });
    const button = page.getByTestId('nav-menu-button');
    await button.click();
    await page.getByTestId('nav-menu').waitFor();
    await page.keyboard.press('Escape');
    await page.getByTestId('nav-menu').waitFor({ state: 'detached' });
    expect(await button.getAttribute('aria-expanded')).toBe('false');
    expect(await page.evaluate(() => document.activeElement?.getAttribute('data-testid'))).toBe('nav-menu-button');
  });
});

describe('keyboard shortcuts', () => {
  it('"?" opens the sheet with the focus on its close button; Tab stays inside; Escape closes', async () => {
    const page = await open('/talk');
    await page.keyboard.press('?');
    await page.waitForSelector('[role=dialog][aria-label="Keyboard shortcuts"]');
    const focused = () => page.evaluate(() => document.activeElement?.getAttribute('aria-label'));
    expect(await focused()).toBe('Close keyboard shortcuts');
    await page.keyboard.press('Tab');
    expect(await focused()).toBe('Close keyboard shortcuts');
    await page.keyboard.press('Shift+Tab');
    expect(await focused()).toBe('Close keyboard shortcuts');
    expect(await page.$$eval('[role=dialog] kbd', (els) => els.map((k) => k.textContent))).toEqual([
      'Ctrl+T',
      'Ctrl+E',
      'Ctrl+D',
      'Ctrl+P',
      '?',
    ]);
    await keepScreenshot(page, 'shell-shortcuts-1280-en');
    await page.keyboard.press('Escape');
    expect(await page.$('[role=dialog]')).toBeNull();
  });

  it('Ctrl+T goes to the talk page; typed into a field it does not', async () => {
    const page = await open('/faq');
    // The page's markup is written at build time: its keys (and its logo link's navigation)
    // are the app's once the app has taken the page over; a slow machine starts it later.
    await page.waitForFunction(() => {
      const main = document.querySelector('main[data-page]');
      return !!main && Object.keys(main).some((key) => key.startsWith('__reactFiber$'));
    });
    await page.evaluate(() => {
      const input = document.body.appendChild(document.createElement('input'));
      input.id = 'field';
    });
    await page.focus('#field');
    await page.keyboard.press('Control+t');
    await page.keyboard.type('?');
    expect(pathOf(page)).toBe('/faq');
    expect(await page.inputValue('#field')).toBe('?');
    expect(await page.$('[role=dialog]')).toBeNull();
    await page.click('[data-testid=nav-bar] a');
    await page.keyboard.press('Control+Shift+T');
    await page.keyboard.press('Control+t');
    await expect.poll(() => pathOf(page)).toBe('/talk');
  });
});

describe('error overlay', () => {
  it('shows a thrown error with markup literally', async () => {
    const page = await open('/');
    // The home page sets its own title after it has drawn; once it has, only the error's markup
    // (were it parsed) could change it.
    const title = 'Vora — Your AI Companion';
    await page.waitForFunction((expected) => document.title === expected, title);
    await page.evaluate(() => {
      setTimeout(() => {
        throw new Error('<img src=x onerror="document.title=1"><b>bold</b>');
      });
    });
    const overlay = await page.waitForSelector('pre[data-error-overlay]');
    const text = await overlay.textContent();
    expect(text).toMatch(/^JS ERROR:\n\nError: <img src=x onerror="document.title=1"><b>bold<\/b>/);
    expect(await page.$$eval('body *', (els) => els.map((el) => el.tagName))).toEqual(['PRE']);
    expect(await page.title()).toBe(title);
  });

  it('shows an unhandled rejection with its plain text reason', async () => {
    const page = await open('/');
    await page.evaluate(() => {
      void Promise.reject('refused <i>plain</i>');
    });
    const overlay = await page.waitForSelector('pre[data-error-overlay]');
    expect(await overlay.textContent()).toBe('UNHANDLED REJECTION:\n\nrefused <i>plain</i>');
    expect(await page.$('pre i')).toBeNull();
  });

  it('an error without an error object shows message, file and line', async () => {
    const page = await open('/');
    await page.evaluate(() => {
      window.dispatchEvent(new ErrorEvent('error', { message: 'bad thing', filename: 'https://x/a.js', lineno: 7 }));
    });
    expect(await page.textContent('pre[data-error-overlay]')).toBe('JS ERROR:\n\nbad thing at https://x/a.js:7');
  });
});

describe('inside the host', () => {
  it('emits "app-ready" exactly twice and checks for an update that is not there', async () => {
    const page = await open('/talk', { shell: UPDATE_NONE });
    await expect.poll(async () => (await fakeHost(page)).calls.map((c) => c.cmd)).toContain('plugin:updater|check');
    // The second one goes out once the layout is up, which may come after the update check.
    await expect.poll(async () => (await fakeHost(page)).emitted.filter((e) => e.event === 'app-ready').length).toBeGreaterThanOrEqual(2);
    const host = await fakeHost(page);
    expect(host.emitted.filter((e) => e.event === 'app-ready')).toEqual([
      { event: 'app-ready', payload: null },
      { event: 'app-ready', payload: null },
    ]);
    expect(host.calls.map((c) => c.cmd)).not.toContain('plugin:updater|download_and_install');
  });

  it('installs an available update and logs both lines', async () => {
    const context = await browser.newContext();
    contexts.push(context);
    await context.addInitScript(installFakeBridge, {
      answers: {
        'plugin:deep-link|get_current': { value: null },
        'plugin:updater|check': { value: { version: '1.4.0', rid: 7 } },
        'plugin:updater|download_and_install': { value: null },
      },
    });
    const page = await context.newPage();
    const logs: string[] = [];
    page.on('console', (message) => logs.push(message.text()));
    await page.goto(`${standin.url}/talk`);
    await expect.poll(() => logs).toContain('[updater] installed — applies on next launch');
    expect(logs).toContain('[updater] 1.4.0 available — downloading');
    const host = await fakeHost(page);
    expect(host.calls.find((c) => c.cmd === 'plugin:updater|download_and_install')?.args).toEqual({
      version: '1.4.0',
      rid: 7,
    });
  });

  it.each([
    ['signed out, "/" ends on /signin', '/', false, '/signin'],
    ['signed in, "/" ends on /talk', '/', true, '/talk'],
    ['an unknown path ends on /talk', '/no-such-page', false, '/talk'],
    ['signed in, /admin/missions ends on /talk', '/admin/missions', true, '/talk'],
  ])('%s', async (_name, path, signedIn, final) => {
    const page = await open(path, { shell: UPDATE_NONE, session: signedIn ? await session() : undefined });
    await expect.poll(() => pathOf(page)).toBe(final);
  });

  it('follows a sign-in deep link the app was opened with, and ignores look-alikes that arrive later', async () => {
    // Every route change is recorded from the document's start: the sign-in page takes the
    // token out of its address at once, so the address alone may never show it.
    const page = await open('/talk', {
      shell: { answers: { ...UPDATE_NONE.answers, 'plugin:deep-link|get_current': { value: ['vora://auth/callback?token=a b'] } } },
      init: () => {
        const moves: string[] = [];
        (window as unknown as { __moves: string[] }).__moves = moves;
        for (const name of ['pushState', 'replaceState'] as const) {
          const original = history[name].bind(history);
          history[name] = (data: unknown, unused: string, url?: string | URL | null) => {
            if (url != null) moves.push(String(url));
            original(data, unused, url);
          };
        }
      },
    });
    const moves = () => page.evaluate(() => (window as unknown as { __moves: string[] }).__moves.filter((move) => move !== '/auth/callback'));
    await expect.poll(moves).toEqual(['/auth/callback?token=a%20b']);
    // The real link delivered last marks when the look-alikes before it would have been followed.
    await page.evaluate(() =>
      window.__VORA_FAKE_HOST__!.deliver('deep-link://new-url', [
        'vora://open?token=x',
        'vora://auth/callback',
        'https://evil.example/auth/callback?token=x',
        'vora://x/?a=auth/callback&token=x',
      ]),
    );
    await page.evaluate(() => window.__VORA_FAKE_HOST__!.deliver('deep-link://new-url', ['vora://auth/callback?token=next']));
    // The sign-in page itself takes a token it has read out of its address ("/auth/callback").
    await expect.poll(moves).toEqual(['/auth/callback?token=a%20b', '/auth/callback?token=next']);
  });

  it('"vora://navigate" to /admin while signed out ends on /signin; the bar is never in marketing mode', async () => {
    const page = await open('/talk', { shell: UPDATE_NONE });
    await expect
      .poll(() => page.evaluate(() => window.__VORA_FAKE_HOST__!.listeners('vora://navigate')))
      .toBe(1);
    await page.evaluate(() => window.__VORA_FAKE_HOST__!.deliver('vora://navigate', '/admin'));
    await expect.poll(() => pathOf(page)).toBe('/signin');
    // The bar draws the sign-in page's state once the address has moved there.
    await expect.poll(() => navTexts(page)).toEqual([]);
    expect(await page.getAttribute('[data-testid=nav-bar] > div', 'data-drag-region')).toBe('');
  });
});

describe('screens in Arabic and at narrow widths', () => {
  it('lays out the home page right to left with the Arabic texts', async () => {
    const home = await open('/', { locale: 'ar' });
    expect(await home.evaluate(() => [document.documentElement.dir, document.documentElement.lang])).toEqual(['rtl', 'ar']);
    expect(await navTexts(home)).toEqual(['الذاكرة', 'الأدوات', 'تسجيل الدخول']);
    await keepScreenshot(home, 'shell-home-1280-ar');
    await keepScreenshot(await open('/', { locale: 'ar', width: 375 }), 'shell-home-375-ar');
  });

  it('opens the menu right to left with the Arabic texts at 1280 and 375 px', async () => {
    const user = await session({ sub: 'admin-ar', user_region: 'TTO' });
    for (const width of [1280, 375]) {
      const page = await open('/talk', { locale: 'ar', session: user, storage: { vora_is_admin: '1' }, width });
      await page.click('button[aria-label=Menu]');
      await page.waitForSelector('[data-testid=nav-menu] a[href="/c/tt"]');
      expect(await page.textContent('[data-testid=nav-menu] a[href="/documents"]')).toBe('المستندات');
      await keepScreenshot(page, `shell-menu-${width}-ar`);
    }
  });

  it('names the shortcut sheet in Arabic at 375 px', async () => {
    const sheet = await open('/talk', { locale: 'ar', width: 375 });
    await sheet.keyboard.press('?');
    expect(await sheet.getAttribute('[role=dialog]', 'aria-label')).toBe('اختصارات لوحة المفاتيح');
    await keepScreenshot(sheet, 'shell-shortcuts-375-ar');
  });

  it('menu and not-found page at 375 px in English', async () => {
    const user = await session({ sub: 'user-narrow', user_region: 'JAM' });
    const page = await open('/talk', { session: user, width: 375 });
    await page.click('button[aria-label=Menu]');
    await page.waitForSelector('[data-testid=nav-menu] a[href="/c/jm"]');
    await keepScreenshot(page, 'shell-menu-375-en');
    await keepScreenshot(await open('/no-such-page', { width: 375 }), 'shell-not-found-375-en');
    await keepScreenshot(await open('/no-such-page'), 'shell-not-found-1280-en');
  });
});

describe('service worker in Chromium', () => {
  // The worker's own calls are recorded inside it: which notifications the browser lists
  // depends on a notification service the test machine may not have.
  it('turns pushes into one replaced notification; text that is not JSON becomes the body', async () => {
    const origin = new URL(standin.url).origin;
    const context = await browser.newContext();
    contexts.push(context);
    await context.grantPermissions(['notifications'], { origin });
    const page = await context.newPage();
    await page.goto(`${standin.url}/talk`);
    const cdp = await context.newCDPSession(page);
    const registrationId = new Promise<string>((resolve) => {
      cdp.on('ServiceWorker.workerRegistrationUpdated', ({ registrations }) => {
        const found = registrations.find((r) => r.scopeURL === `${origin}/` && !r.isDeleted);
        if (found) resolve(found.registrationId);
      });
    });
    await cdp.send('ServiceWorker.enable');
    const started = context.waitForEvent('serviceworker', (w) => w.url() === `${origin}/sw.js`);
    // A worker that started before the wait is found in the list below and the wait is left
    // open: its end when the context closes is no failure.
    void started.catch(() => undefined);
    await page.evaluate(async () => {
      await navigator.serviceWorker.register('/sw.js');
      await navigator.serviceWorker.ready;
    });
    const id = await registrationId;
    const worker = context.serviceWorkers().find((w) => w.url() === `${origin}/sw.js`) ?? (await started);
    await worker.evaluate(() => {
      const scope = self as unknown as { registration: ServiceWorkerRegistration; __shown: unknown[] };
      const registration = scope.registration;
      const show = registration.showNotification.bind(registration);
      scope.__shown = [];
      registration.showNotification = (title: string, options?: NotificationOptions) => {
        scope.__shown.push({ title, ...options });
        return show(title, options);
      };
    });
    const shown = () => worker.evaluate(() => (self as unknown as { __shown: unknown[] }).__shown);
    const expected = (title: string, body: string) => ({
      title,
      body,
      icon: '/vora-logo.svg',
      badge: '/vora-logo.svg',
      tag: 'vora-response',
      renotify: true,
      data: { url: '/talk' },
    });

    await cdp.send('ServiceWorker.deliverPushMessage', { origin, registrationId: id, data: '{"title":"Vora says","body":"first"}' });
    await expect.poll(shown).toEqual([expected('Vora says', 'first')]);
    // The same tag with renotify: the second replaces the first and alerts again.
    await cdp.send('ServiceWorker.deliverPushMessage', { origin, registrationId: id, data: 'plain <b>text</b>' });
    await expect.poll(shown).toEqual([expected('Vora says', 'first'), expected('Vora', 'plain <b>text</b>')]);
  });
});

describe('early-errors.js', () => {
  it('posts what went wrong to /api/dev/log with the page address but not its query', async () => {
    const page = await open('/auth/callback?token=secret-token');
    await page.addScriptTag({ url: '/early-errors.js' });
    await page.evaluate(() => {
      window.dispatchEvent(new ErrorEvent('error', { message: 'early', filename: 'https://x/boot.js', lineno: 2 }));
    });
    const posted = () => standin.requests('/api/dev/log');
    const entries = async () =>
      (await posted()).flatMap((r) => (JSON.parse(r.body) as { batch: Array<{ message: string; url: string }> }).batch);
    await expect.poll(async () => (await entries()).map((e) => e.message)).toContain('early [https://x/boot.js:2]');
    expect((await entries()).every((e) => e.url === `${new URL(standin.url).origin}/auth/callback`)).toBe(true);
    expect((await posted()).every((r) => !r.body.includes('secret-token'))).toBe(true);
  });
});
