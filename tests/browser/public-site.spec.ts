import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { readdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { closeContexts, keepScreenshot, launchChromium, Standin, workerStandinUrl } from './support';

// The public site in real Chromium, launched without WebGL, against the backend
// stand-in serving the test build: the home page's experiment and events, every page in English
// and German, the not-found page, and the site files as the stand-in serves them.

const standin = new Standin(workerStandinUrl());
const SUPPORT = 'mailto:support@vora.example';
const PRIVACY = 'mailto:privacy@vora.example';
let browser: Browser;
const contexts: BrowserContext[] = [];

beforeAll(async () => {
  browser = await launchChromium(['--disable-webgl', '--disable-3d-apis']);
});
afterAll(async () => {
  await browser.close();
});
afterEach(async () => {
  await closeContexts(contexts);
  await standin.reset();
});

interface Opened {
  page: Page;
  console: string[];
}

/** A fresh browser profile; `storage` is seeded once, so reloads see what the page wrote. */
async function open(
  path: string,
  storage: Record<string, string> = {},
  ready = 'main[data-page], [data-error-overlay], [role=alert]',
  init?: () => void,
): Promise<Opened> {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  contexts.push(context);
  if (init) await context.addInitScript(init);
  await context.addInitScript(
    (entries) => {
      if (!sessionStorage.getItem('__seeded')) {
        sessionStorage.setItem('__seeded', '1');
        for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
      }
      // What local storage held when each event left the page.
      const sent: { name: string; variant: unknown; storedAtSend: string | null }[] = [];
      (window as unknown as { __events: typeof sent }).__events = sent;
      const original = window.fetch.bind(window);
      window.fetch = (input, init) => {
        if (String(input instanceof Request ? input.url : input).endsWith('/events') && typeof init?.body === 'string') {
          const body = JSON.parse(init.body) as { name: string; properties: { variant?: unknown } };
          sent.push({ name: body.name, variant: body.properties.variant, storedAtSend: localStorage.getItem('vora_ab_hero') });
        }
        return original(input, init);
      };
    },
    storage,
  );
  const page = await context.newPage();
  const consoleLines: string[] = [];
  page.on('console', (m) => consoleLines.push(m.text()));
  await page.goto(`${standin.url}${path}`);
  await page.waitForSelector(ready);
  return { page, console: consoleLines };
}

const eventsSent = (page: Page) =>
  page.evaluate(() => (window as unknown as { __events: { name: string; variant: unknown; storedAtSend: string | null }[] }).__events);

async function recorded(name: string) {
  const rows = await standin.requests('/events');
  return rows
    .map((r) => ({ body: JSON.parse(r.body) as { name: string; session_id: string; properties: Record<string, unknown> }, headers: r.headers }))
    .filter((r) => r.body.name === name);
}

/** Waits until the page's main element belongs to the running app (React has hydrated or rendered it). */
const hydrated = (page: Page) =>
  page.waitForFunction(() => {
    const main = document.querySelector('main[data-page]');
    return !!main && Object.keys(main).some((key) => key.startsWith('__reactFiber$'));
  });

const jsonLd = (page: Page) =>
  page.$$eval('script[type="application/ld+json"]', (els) => els.map((el) => JSON.parse(el.textContent ?? 'null') as Record<string, unknown>));

describe('home page', () => {
  it('stores the variant before its one impression, reports it on click, and works without WebGL', async () => {
    // This Chromium has WebGL in workers but not on the page: a page that cannot hand its
    // canvas to a worker draws the hero itself, and finds no WebGL.
    const { page, console: lines } = await open('/', {}, undefined, () => {
      Object.defineProperty(HTMLCanvasElement.prototype, 'transferControlToOffscreen', { value: undefined });
    });
    const hero = await page.waitForSelector('[data-testid=home-hero]');
    const variant = await hero.getAttribute('data-variant');
    expect(['A', 'B']).toContain(variant);
    expect(await page.evaluate(() => localStorage.getItem('vora_ab_hero'))).toBe(variant);
    await expect.poll(async () => (await recorded('ab_impression')).length).toBe(1);
    expect(await eventsSent(page)).toEqual([{ name: 'ab_impression', variant, storedAtSend: variant }]);
    const [impression] = await recorded('ab_impression');
    expect(impression!.body.properties).toEqual({ experiment: 'hero', variant });
    // signed out: no bearer
    expect(Object.keys(impression!.headers).map((h) => h.toLowerCase())).not.toContain('authorization');

    // the particle body found no WebGL; the copy and its call to action still work
    await expect.poll(() => lines).toContain('ParticleOrb: WebGL not supported');
    const heading = await page.textContent('h1');
    expect(heading).toBe(variant === 'A' ? 'The one thingalways in your corner.' : 'The intelligenceyou were promised.');
    await keepScreenshot(page, 'site-home-1280-en');

    // a reload keeps the variant and sends one new impression
    await page.reload();
    await page.waitForSelector('[data-testid=home-hero]');
    expect(await page.getAttribute('[data-testid=home-hero]', 'data-variant')).toBe(variant);
    await expect.poll(async () => (await recorded('ab_impression')).length).toBe(2);

    await page.click('[data-testid=hero-cta]');
    await expect.poll(() => new URL(page.url()).pathname).toBe('/talk');
    await expect.poll(async () => (await recorded('ab_cta_click')).length).toBe(1);
    const [click] = await recorded('ab_cta_click');
    expect(click!.body.properties).toEqual({ experiment: 'hero', variant });
    expect(click!.body.session_id).toBe(impression!.body.session_id);
  });

  it('a stored variant that names no copy falls back to "A", shown, stored and reported', async () => {
    const { page } = await open('/', { vora_ab_hero: 'legacy-C' });
    expect(await page.getAttribute('[data-testid=home-hero]', 'data-variant')).toBe('A');
    expect(await page.textContent('h1')).toBe('The one thingalways in your corner.');
    await expect.poll(async () => (await recorded('ab_impression')).map((r) => r.body.properties.variant)).toEqual(['A']);
    expect(await page.evaluate(() => localStorage.getItem('vora_ab_hero'))).toBe('A');
  });

  it('publishes three structured-data scripts in order, the five cards, and the head entries', async () => {
    const { page } = await open('/');
    const schemas = await jsonLd(page);
    expect(schemas.map((s) => s['@type'])).toEqual(['Organization', 'SoftwareApplication', 'WebSite']);
    expect(schemas[0]).toMatchObject({ '@context': 'https://schema.org', legalName: 'Vora Labs Inc.', email: 'support@vora.example' });
    expect(await page.title()).toBe('Vora — Your AI Companion');
    expect(await page.getAttribute('link[rel=canonical]', 'href')).toBe('https://vora.example/');
    const cards = await page.$$eval('[data-testid=home-download] [data-platform]', (els) =>
      els.map((el) => ({
        key: el.getAttribute('data-platform'),
        tag: el.tagName,
        download: el.hasAttribute('download'),
        disabled: el.getAttribute('aria-disabled'),
        label: el.lastElementChild?.textContent,
      })),
    );
    // the store settings of the test build are empty: those two cards are not links
    expect(cards).toEqual([
      { key: 'macos', tag: 'A', download: true, disabled: null, label: 'Download →' },
      { key: 'windows', tag: 'A', download: true, disabled: null, label: 'Download →' },
      { key: 'linux', tag: 'A', download: true, disabled: null, label: 'Download →' },
      { key: 'ios', tag: 'DIV', download: false, disabled: 'true', label: 'Coming soon' },
      { key: 'android', tag: 'DIV', download: false, disabled: 'true', label: 'Coming soon' },
    ]);
    expect(await page.getAttribute('[data-platform=linux]', 'href')).toBe('https://downloads.vora.example/Vora-linux.AppImage');
  });

  it('in German the texts are German and the title stays English', async () => {
    const { page } = await open('/', { vora_locale: 'de', vora_ab_hero: 'B' });
    expect(await page.textContent('h1')).toBe('Die Intelligenz,die man dir versprochen hat.');
    expect(await page.textContent('[data-testid=home-features] h3')).toBe('Spricht und hört zu');
    expect(await page.textContent('[data-testid=home-download] h2')).toBe('Sprich noch heute mit Vora.');
    expect(await page.title()).toBe('Vora — Your AI Companion');
  });
});

describe('pages in English and German', () => {
  // path, English heading and title, German heading and title
  it.each([
    ['/features/memory', "It doesn't forget.", 'Memory — Vora', 'Es vergisst nicht.', 'Gedächtnis — Vora'],
    ['/features/tools', 'Acts, not just answers.', 'Tools — Vora', 'Handelt, statt nur zu antworten.', 'Werkzeuge — Vora'],
    ['/download', 'Vora for Desktop', 'Download | Vora', 'Vora für den Desktop', 'Download | Vora'],
    ['/faq', 'Frequently asked questions', 'FAQ — Vora', 'Häufig gestellte Fragen', 'FAQ — Vora'],
    ['/support', 'Support', 'Support — Vora', 'Hilfe', 'Support — Vora'],
    ['/legal/privacy', 'Privacy Policy', 'Privacy Policy | Vora', 'Datenschutzerklärung', 'Datenschutzerklärung | Vora'],
    ['/legal/terms', 'Terms of Service', 'Terms of Service | Vora', 'Nutzungsbedingungen', 'Nutzungsbedingungen | Vora'],
  ])('%s', async (path, enHeading, enTitle, deHeading, deTitle) => {
    for (const [locale, heading, title] of [['en', enHeading, enTitle], ['de', deHeading, deTitle]] as const) {
      const { page } = await open(path, { vora_locale: locale });
      await page.waitForSelector('h1');
      expect(await page.textContent('h1')).toBe(heading);
      await expect.poll(() => page.title()).toBe(title);
      if (locale === 'en') await keepScreenshot(page, `site-${path.slice(1).replace(/\//g, '-')}-1280-en`);
    }
  });

  it('the tools page lists every table whole and in order', async () => {
    const { page } = await open('/features/tools');
    const attr = (name: string) => page.$$eval(`[${name}]`, (els, n) => els.map((el) => el.getAttribute(n)), name);
    expect(await attr('data-platform')).toEqual(['Web', 'macOS', 'Windows', 'Linux', 'iOS', 'Android']);
    expect(await page.$$eval('[data-coming=true]', (els) => els.map((el) => getComputedStyle(el).opacity))).toEqual(['0.5', '0.5']);
    expect(await attr('data-model')).toHaveLength(10);
    expect((await attr('data-tool')).slice(0, 2)).toEqual(['toolMemorySearchName', 'toolCalendarName']);
    expect(await attr('data-tool')).toHaveLength(20);
    expect(await page.$$eval('[data-badge]', (els) => els.length)).toBe(2);
    expect(await attr('data-integration')).toHaveLength(9);
    expect(await attr('data-planned')).toEqual(['Jira', 'Asana', 'HubSpot', 'Salesforce', 'Airtable', 'Figma', 'Zoom', 'Google Meet']);
    expect(await attr('data-mobile')).toHaveLength(8);
  });

  it('the FAQ structured data follows the page and its locale', async () => {
    for (const [locale, first] of [['en', 'What is Vora?'], ['de', 'Was ist Vora?']] as const) {
      const { page } = await open('/faq', { vora_locale: locale });
      const [schema, ...rest] = await jsonLd(page);
      expect(rest).toEqual([]);
      const entities = schema!.mainEntity as { name: string; acceptedAnswer: { text: string } }[];
      expect(entities).toHaveLength(5);
      expect(entities[0]!.name).toBe(first);
      expect(entities.map((e) => e.name)).toEqual(await page.$$eval('main section h2', (els) => els.map((el) => el.textContent)));
    }
  });

  it('support mails go to the support box and the page sets only its title', async () => {
    const { page } = await open('/support');
    const mails = await page.$$eval('a[href^="mailto:"]', (els) => els.map((el) => el.getAttribute('href')));
    expect(mails).toEqual([SUPPORT, SUPPORT, SUPPORT]);
    expect(await page.$$('head link[rel=canonical]')).toHaveLength(0);
    // the document's own defaults stay
    expect(await page.getAttribute('head meta[name=description]', 'content')).toMatch(/^An always-listening AI companion/);
  });

  it('the privacy page mails privacy only from its contact section; its account links need sign-in', async () => {
    const { page } = await open('/legal/privacy');
    const mails = await page.$$eval('a[href^="mailto:"]', (els) => els.map((el) => el.getAttribute('href')));
    expect(mails).toEqual([SUPPORT, SUPPORT, PRIVACY]);
    expect(await page.$$eval('[data-list]', (els) => els.map((el) => [el.getAttribute('data-list'), el.children.length]))).toEqual([
      ['collect', 10],
      ['use', 6],
      ['subprocessors', 5],
    ]);
    await page.click('a[href="/account"] >> nth=0');
    await expect.poll(() => new URL(page.url()).pathname).toBe('/signin');
  });
});

describe('pages written at build time', () => {
  const BUILT: [string, string][] = [
    ['/features/memory', 'memory'],
    ['/features/tools', 'tools'],
    ['/download', 'download'],
    ['/faq', 'faq'],
    ['/support', 'support'],
    ['/legal/privacy', 'privacy'],
    ['/legal/terms', 'terms'],
  ];

  it('read whole without any script, their links leading to the other built pages', async () => {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, javaScriptEnabled: false });
    contexts.push(context);
    const page = await context.newPage();
    await page.goto(`${standin.url}/faq`);
    expect(await page.locator('h1').textContent()).toBe('Frequently asked questions');
    expect(await page.locator('main[data-page=faq] section').count()).toBe(5);
    await keepScreenshot(page, 'built-faq-without-script');
    await page.goto(`${standin.url}/legal/terms`);
    await page.click('header a[href="/features/memory"]');
    await page.waitForURL('**/features/memory');
    expect(await page.locator('main[data-page=memory] h1').isVisible()).toBe(true);
  });

  it.each(BUILT)('%s is hydrated as it was served: the same elements, nothing rendered afresh', async (path, name) => {
    const { page, console: lines } = await open(path, {}, 'main[data-page]', () => {
      // The page's main element as the document brought it, before any module ran.
      new MutationObserver(() => {
        const w = window as unknown as { __builtMain?: Element | null };
        w.__builtMain ??= document.querySelector('main[data-page]');
      }).observe(document, { subtree: true, childList: true });
    });
    await hydrated(page);
    expect(
      await page.evaluate((n) => (window as unknown as { __builtMain?: Element }).__builtMain === document.querySelector(`main[data-page=${n}]`), name),
    ).toBe(true);
    await page.waitForLoadState('networkidle');
    expect(lines.filter((l) => /hydrat|error/i.test(l))).toEqual([]);
  });

  it('then run as the app: a link moves within the same document', async () => {
    const { page } = await open('/legal/terms');
    await hydrated(page);
    await page.evaluate(() => ((window as unknown as { __sameDocument: boolean }).__sameDocument = true));
    await page.click('header a[href="/features/tools"]');
    await page.waitForSelector('main[data-page=tools]');
    expect(await page.evaluate(() => (window as unknown as { __sameDocument?: boolean }).__sameDocument)).toBe(true);
  });

  it.each<[string, Record<string, string>, string | undefined, boolean]>([
    ['a first-time visitor sees it', {}, undefined, true],
    ['a visitor who chose German never sees it', { vora_locale: 'de' }, undefined, false],
    ['a visitor whose browser reads German never sees it', {}, 'de-DE', false],
    ['a signed-in visitor never sees it', { vora_token: 'token' }, undefined, false],
  ])('before any module runs, %s', async (_name, storage, locale, shown) => {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, ...(locale ? { locale } : {}) });
    contexts.push(context);
    await context.addInitScript((entries) => {
      for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
    }, storage);
    // The entry module never arrives.
    await context.route(/\/assets\/index-[^/]*\.js$/, (route) => route.abort());
    const page = await context.newPage();
    await page.goto(`${standin.url}/faq`);
    await page.waitForLoadState('networkidle');
    expect(await page.locator('main[data-page=faq] h1').isVisible()).toBe(shown);
  });

  it('a visitor who chose German gets the German page and its own head, not the built one', async () => {
    const { page, console: lines } = await open('/faq', { vora_locale: 'de' });
    await expect.poll(() => page.locator('main[data-page=faq] h1').textContent()).toBe('Häufig gestellte Fragen');
    await expect.poll(() => page.evaluate(() => document.head.querySelectorAll('title, meta[name=description]').length)).toBe(2);
    expect(await page.evaluate(() => document.querySelector('meta[name=description]')?.getAttribute('content'))).toMatch(/^Antworten/);
    expect(lines.filter((l) => /hydrat/i.test(l))).toEqual([]);
  });
});

describe('not-found page and site files', () => {
  it('an unknown path shows the not-found page, kept out of indexes, and Go home leads home', async () => {
    const { page } = await open('/no/such/page');
    await page.waitForSelector('[data-page=not-found]');
    await expect.poll(() => page.title()).toBe('Not found · Vora');
    expect(await page.getAttribute('head meta[name=robots]', 'content')).toBe('noindex');
    await keepScreenshot(page, 'site-not-found-1280-en');
    await page.click('text=Go home');
    await page.waitForSelector('[data-testid=home-hero]');
  });

  it('serves each site file with its type; the association file is JSON without an extension', async () => {
    const get = async (path: string) => {
      const res = await fetch(`${standin.url}${path}`);
      expect(res.status, path).toBe(200);
      return { type: res.headers.get('content-type') ?? '', text: await res.text() };
    };
    const robots = await get('/robots.txt');
    expect(robots.type).toMatch(/^text\/plain/);
    expect(robots.text.trimEnd().split('\n').at(-1)).toBe('Sitemap: https://vora.example/sitemap.xml');

    const sitemap = await get('/sitemap.xml');
    expect(sitemap.type).toMatch(/^application\/xml/);
    // parsed by the browser's XML parser
    const { page } = await open('/sms-consent.html', {}, 'main');
    const parsed = await page.evaluate((xml) => {
      const doc = new DOMParser().parseFromString(xml, 'application/xml');
      return { errors: doc.getElementsByTagName('parsererror').length, locs: [...doc.getElementsByTagName('loc')].map((l) => l.textContent) };
    }, sitemap.text);
    expect(parsed.errors).toBe(0);
    expect(parsed.locs).toHaveLength(16);
    expect(parsed.locs[15]).toBe('https://vora.example/c/vc');

    const aasa = await get('/.well-known/apple-app-site-association');
    expect(aasa.type).toBe('application/json');
    expect(JSON.parse(aasa.text).applinks.details[0].components[0]['/']).toBe('/auth/callback');

    const links = await get('/.well-known/assetlinks.json');
    expect(links.type).toMatch(/^application\/json/);
    expect((await get('/llms.txt')).text.startsWith('# Vora\n')).toBe(true);
  });

  it('the SMS consent page is static, noindex and has no script', async () => {
    const { page } = await open('/sms-consent.html', {}, 'main');
    expect(await page.$$('script')).toHaveLength(0);
    expect(await page.getAttribute('meta[name=robots]', 'content')).toBe('noindex');
    expect(await page.title()).toBe('SMS Notifications & Consent — Vora Labs Inc.');
    await keepScreenshot(page, 'site-sms-consent-1280-en');
  });
});

describe('what the public pages load', () => {
  it('the entry script holds the texts of all eleven locales', async () => {
    const html = await (await fetch(`${standin.url}/`, { headers: { Accept: 'text/html' } })).text();
    const src = /<script type="module"[^>]*src="([^"]+)"/.exec(html)?.[1];
    expect(src).toMatch(/^\/assets\/index-/);
    const entry = await (await fetch(`${standin.url}${src}`)).text();
    // One text of every catalog file: its longest string with no character a script string escapes.
    const root = resolve(import.meta.dirname, '../../web');
    const files = readdirSync(root, { recursive: true, encoding: 'utf8' }).filter((f) => /(^|\/)catalogs\/[^/]+\/[^/]+\.json$/.test(f));
    const missing: string[] = [];
    const locales = new Set<string>();
    for (const file of files) {
      locales.add(file.split('/').at(-2)!);
      const texts: string[] = [];
      const walk = (v: unknown): void => {
        if (typeof v === 'string') texts.push(v);
        else if (v && typeof v === 'object') Object.values(v).forEach(walk);
      };
      walk(JSON.parse(readFileSync(join(root, file), 'utf8')));
      const sample = texts.filter((t) => /^[^"'\\`$\n]{4,}$/.test(t)).sort((a, b) => b.length - a.length)[0];
      if (sample && !entry.includes(sample)) missing.push(`${file}: ${sample}`);
    }
    expect(locales.size).toBe(11);
    expect(missing).toEqual([]);
  });

  it.each(['/', '/download', '/faq', '/support'])('%s asks for no model file', async (path) => {
    const context = await browser.newContext({ viewport: { width: 1366, height: 768 } });
    contexts.push(context);
    const page = await context.newPage();
    const asked: string[] = [];
    page.on('request', (request) => {
      if (new URL(request.url()).pathname.startsWith('/models/')) asked.push(request.url());
    });
    await page.goto(`${standin.url}${path}`);
    await page.waitForSelector('main[data-page]');
    await page.waitForLoadState('networkidle');
    expect(asked).toEqual([]);
  });
});

describe('head entries', () => {
  type Entries = [string, string][];
  const HOME_TITLE = 'Vora — Your AI Companion';
  const HOME_DESCRIPTION =
    'An always-listening AI companion that sees and understands your world. Voice-first, with memory that grows over time.';
  // The document shell's site-wide defaults, as index.html carries them.
  const DEFAULTS: Entries = [
    ['title', 'Vora'],
    ['description', HOME_DESCRIPTION],
    ['og:type', 'website'],
    ['og:site_name', 'Vora'],
    ['og:title', HOME_TITLE],
    ['og:description', HOME_DESCRIPTION],
    ['og:image', '/og-image.png'],
    ['og:image:width', '1200'],
    ['og:image:height', '630'],
    ['twitter:card', 'summary_large_image'],
    ['twitter:title', HOME_TITLE],
    ['twitter:description', 'An always-listening AI companion that sees and understands your world.'],
    ['twitter:image', '/og-image.png'],
  ];
  const withTitle = (title: string, ...more: Entries): Entries => [['title', title], ...DEFAULTS.slice(1), ...more];
  /** A page that describes itself: its title, description and canonical link, then its share tags. */
  const own = (title: string, description: string, path: string, ogTitle: string, ogDescription?: string): Entries => [
    ['title', title],
    ['description', description],
    ['canonical', `https://vora.example${path}`],
    ['og:title', ogTitle],
    ...(ogDescription === undefined ? [] : ([['og:description', ogDescription]] as Entries)),
    ['og:image', '/og-image.png'],
  ];
  const MEMORY = 'Everything you share gets woven into a living picture of you. Connected. Searchable. Yours.';
  const TOOLS =
    'Ask Vora to do something and it does it. Search, draft a document, check the weather, compose an email, all from your voice, with full context it already has about you.';
  const DOWNLOAD = 'Voice-first AI. Runs natively on your computer.';
  const FAQ =
    'Answers to common questions about Vora: what it is, how its memory works, which platforms it runs on, and how it handles your privacy.';
  const PAGES: [string, Entries][] = [
    [
      '/',
      [
        ['title', HOME_TITLE],
        ['description', HOME_DESCRIPTION],
        ['canonical', 'https://vora.example/'],
        ['og:type', 'website'],
        ['og:site_name', 'Vora'],
        ['og:title', HOME_TITLE],
        ['og:description', HOME_DESCRIPTION],
        ['og:image', '/og-image.png'],
        ['twitter:card', 'summary_large_image'],
        ['twitter:title', HOME_TITLE],
        ['twitter:description', HOME_DESCRIPTION],
      ],
    ],
    ['/features/memory', own('Memory — Vora', MEMORY, '/features/memory', 'Memory — Vora', MEMORY)],
    ['/features/tools', own('Tools — Vora', TOOLS, '/features/tools', 'Tools — Vora', TOOLS)],
    ['/download', own('Download | Vora', DOWNLOAD, '/download', 'Download — Vora', DOWNLOAD)],
    ['/faq', own('FAQ — Vora', FAQ, '/faq', 'FAQ — Vora', FAQ)],
    [
      '/legal/privacy',
      own('Privacy Policy | Vora', 'How Vora collects, uses, stores, and protects your data.', '/legal/privacy', 'Privacy Policy — Vora'),
    ],
    ['/legal/terms', own('Terms of Service | Vora', 'The terms that govern your use of Vora.', '/legal/terms', 'Terms of Service — Vora')],
    // These name themselves only: the shell's other defaults stay.
    ['/support', withTitle('Support — Vora')],
    ['/no/such/page', withTitle('Not found · Vora', ['robots', 'noindex'])],
  ];

  /** Every title, description, canonical link, robots entry and share tag in `head`; run in the page. */
  function entriesOf(head: ParentNode): Entries {
    return [...head.querySelectorAll('title, meta[name], meta[property], link[rel=canonical]')]
      .map((el): [string, string] =>
        el.tagName === 'TITLE'
          ? ['title', el.textContent ?? '']
          : el.tagName === 'LINK'
            ? ['canonical', el.getAttribute('href') ?? '']
            : [el.getAttribute('name') ?? el.getAttribute('property') ?? '', el.getAttribute('content') ?? ''],
      )
      .filter(([key]) => /^(title|description|canonical|robots|og:.*|twitter:.*)$/.test(key));
  }
  const sorted = (entries: Entries) => [...entries].sort(([a, x], [b, y]) => (a === b ? x.localeCompare(y) : a < b ? -1 : 1));
  const shown = async (page: Page) => sorted((await page.evaluate(`(${entriesOf.toString()})(document.head)`)) as Entries);

  // The pages written at build time; the others are served the document shell.
  const BUILT = new Set(['/features/memory', '/features/tools', '/download', '/faq', '/legal/privacy', '/legal/terms', '/support']);

  it('the served documents carry what crawlers that run no script should read: a built page its own entries, other routes the defaults', async () => {
    const context = await browser.newContext();
    contexts.push(context);
    const page = await context.newPage();
    for (const [path, entries] of PAGES) {
      const html = await (await fetch(`${standin.url}${path}`, { headers: { Accept: 'text/html' } })).text();
      const served = (await page.evaluate(
        `(${entriesOf.toString()})(new DOMParser().parseFromString(${JSON.stringify(html)}, 'text/html').head)`,
      )) as Entries;
      expect(sorted(served), path).toEqual(sorted(BUILT.has(path) ? entries : DEFAULTS));
    }
  });

  it.each(PAGES)('%s shows each entry once, its own', async (path, entries) => {
    const { page } = await open(path);
    await expect.poll(() => shown(page)).toEqual(sorted(entries));
  });

  it('leaving a built page for a route that names nothing brings the defaults back, and Back its own', async () => {
    const { page } = await open('/faq');
    await hydrated(page);
    await page.click('a[href="/signin"]');
    await page.waitForURL('**/signin');
    await expect.poll(() => shown(page)).toEqual(sorted(DEFAULTS));
    await page.goBack();
    await page.waitForSelector('main[data-page=faq]');
    await expect.poll(() => shown(page)).toEqual(sorted(PAGES.find(([p]) => p === '/faq')![1]));
  });

  it('leaving a page that replaced the defaults brings them back', async () => {
    const { page } = await open('/support');
    await expect.poll(() => shown(page)).toEqual(sorted(withTitle('Support — Vora')));
    await page.click('a[href="/legal/privacy"]');
    await page.waitForSelector('main[data-page=privacy]');
    await expect.poll(() => shown(page)).toEqual(sorted(PAGES.find(([p]) => p === '/legal/privacy')![1]));
    await page.goBack();
    await expect.poll(() => shown(page)).toEqual(sorted(withTitle('Support — Vora')));
  });
});
