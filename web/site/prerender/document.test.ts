import { afterEach, describe, expect, it } from 'vitest';
import { getLocale } from '../../shell/i18n/locales';
import { entryStarter, pageFileName, prerenderedDocument, splitHoisted, visitorCheck, type VisitorFacts } from './document';

const FACTS: VisitorFacts = {
  locales: ['en', 'ar', 'de'],
  defaultLocale: 'en',
  localeKey: 'vora_locale',
  tokenKey: 'vora_token',
};

// The document shell as the build writes it: defaults across lines and beside other entries.
const SHELL = `<!doctype html>
<html lang="en">
  <head>
    <meta charset="UTF-8" />
    <title data-shell-head>Vora</title>
    <meta
      data-shell-head
      name="description"
      content="site-wide"
    />
    <link rel="icon" href="/favicon.ico" />
    <meta data-shell-head property="og:title" content="site-wide" />
    <script type="module" crossorigin src="/assets/index-abc.js"></script>
    <link rel="stylesheet" crossorigin href="/assets/index-abc.css">
  </head>
  <body>
    <div id="root"></div>
    <script>/* overlay */</script>
  </body>
</html>`;

const RENDERED =
  '<link rel="preload" as="image" href="/logo.svg"/><title>FAQ &lt;1&gt; — Vora</title>' +
  '<meta name="description" content="Say &quot;hi&quot; &gt; wave"/><link rel="canonical" href="https://site/faq"/>' +
  '<header>bar</header><!--$--><main data-page="faq"><h1>Questions</h1></main><!--/$-->';

const parse = (html: string) => new DOMParser().parseFromString(html, 'text/html');
/** The head's entries a crawler reads: template contents are not among them. */
const entries = (doc: Document) =>
  [...doc.head.querySelectorAll('title, meta[name], meta[property], link[rel=canonical]')].map(
    (el) => `${el.getAttribute('name') ?? el.getAttribute('property') ?? el.getAttribute('rel') ?? 'title'}=${el.getAttribute('content') ?? el.getAttribute('href') ?? el.textContent}`,
  );
const held = (doc: Document) =>
  [...doc.head.querySelectorAll('template[data-shell-head]')].map((t) => (t as HTMLTemplateElement).content.firstElementChild?.outerHTML);

describe('a page file', () => {
  it('splits what React hoisted from the markup, escaped texts and all', () => {
    const { head, body } = splitHoisted(RENDERED);
    expect(head).toEqual([
      '<link rel="preload" as="image" href="/logo.svg"/>',
      '<title>FAQ &lt;1&gt; — Vora</title>',
      '<meta name="description" content="Say &quot;hi&quot; &gt; wave"/>',
      '<link rel="canonical" href="https://site/faq"/>',
    ]);
    expect(body).toBe('<header>bar</header><!--$--><main data-page="faq"><h1>Questions</h1></main><!--/$-->');
    expect(splitHoisted('<main>x</main>')).toEqual({ head: [], body: '<main>x</main>' });
  });

  it.each([
    ['all', ['title=FAQ <1> — Vora', 'description=Say "hi" > wave', 'canonical=https://site/faq'], 3],
    ['title', ['title=FAQ <1> — Vora', 'description=Say "hi" > wave', 'canonical=https://site/faq', 'description=site-wide', 'og:title=site-wide'], 1],
  ] as const)('replacing %s: crawlers read the page’s own entries first, the replaced defaults are held inert', (scope, expected, heldCount) => {
    const html = prerenderedDocument(SHELL, { path: '/faq', html: RENDERED, scope }, { scripts: ['/assets/Faq-1.js'], styles: [] }, FACTS);
    const doc = parse(html);
    expect(entries(doc)).toEqual(expected);
    expect(held(doc)).toHaveLength(heldCount);
    expect(held(doc)[0]).toBe('<title data-shell-head="">Vora</title>');
    // The page's own entries are marked; the shell's other entries stay as they were.
    expect(doc.head.querySelectorAll('[data-page-head]')).toHaveLength(4);
    expect(doc.head.querySelector('link[rel=icon]')).not.toBeNull();
    expect(doc.getElementById('root')?.hasAttribute('data-prerendered')).toBe(true);
    expect(doc.getElementById('root')?.innerHTML).toBe('<header>bar</header><!--$--><main data-page="faq"><h1>Questions</h1></main><!--/$-->');
  });

  it('starts no script before the markup: the entry module is started from the end of the body', () => {
    const html = prerenderedDocument(SHELL, { path: '/faq', html: RENDERED, scope: 'all' }, { scripts: ['/assets/Faq-1.js'], styles: ['/assets/Faq-1.css'] }, FACTS);
    const doc = parse(html);
    expect(doc.querySelector('script[type=module], link[rel=modulepreload]')).toBeNull();
    expect([...doc.head.querySelectorAll('link[rel=stylesheet]')].map((l) => l.getAttribute('href'))).toEqual([
      '/assets/index-abc.css',
      '/assets/Faq-1.css',
    ]);
    const scripts = [...doc.body.querySelectorAll('script')];
    expect(scripts.at(-1)?.textContent).toBe(entryStarter('/assets/index-abc.js', ['/assets/Faq-1.js']));
    expect(scripts.at(-2)?.textContent).toBe('/* overlay */');
  });

  it.each([
    ['no root', SHELL.replace('<div id="root"></div>', ''), 'empty root elements'],
    ['two entry scripts', SHELL.replace('</head>', '<script type="module" crossorigin src="/x.js"></script></head>'), 'entry scripts'],
    ['no defaults', SHELL.replace(/data-shell-head/g, ''), 'no default head entries'],
  ])('refuses a document shell with %s', (_name, shell, message) => {
    expect(() => prerenderedDocument(shell, { path: '/faq', html: RENDERED, scope: 'all' }, { scripts: [], styles: [] }, FACTS)).toThrow(message);
  });

  it.each([
    ['/faq', 'faq.html'],
    ['/legal/terms', 'legal/terms.html'],
    ['/features/memory/', 'features/memory.html'],
  ])('writes %s as %s', (path, file) => {
    expect(pageFileName(path)).toBe(file);
  });

  it.each(['/', '/../x', '/a/./b', '/a b'])('has no file for %s', (path) => {
    expect(() => pageFileName(path)).toThrow();
  });
});

describe('the visitor check in the page’s head', () => {
  const language = Object.getOwnPropertyDescriptor(Navigator.prototype, 'language')!;
  afterEach(() => {
    localStorage.clear();
    delete window.__VORA_HOST__;
    Object.defineProperty(Navigator.prototype, 'language', language);
    document.documentElement.removeAttribute('data-prerender-unfit');
    history.replaceState(null, '', '/');
  });

  interface Visitor {
    stored?: Record<string, string>;
    browser?: string;
    host?: boolean;
    at?: string;
  }
  function check(visitor: Visitor): boolean {
    for (const [key, value] of Object.entries(visitor.stored ?? {})) localStorage.setItem(key, value);
    Object.defineProperty(Navigator.prototype, 'language', { configurable: true, get: () => visitor.browser ?? 'en-US' });
    if (visitor.host) window.__VORA_HOST__ = {} as NonNullable<typeof window.__VORA_HOST__>;
    history.replaceState(null, '', visitor.at ?? '/faq');
    new Function(visitorCheck('/faq', FACTS))();
    return !document.documentElement.hasAttribute('data-prerender-unfit');
  }

  it.each<[string, Visitor, boolean]>([
    ['a first-time visitor', {}, true],
    ['at the page with a trailing slash', { at: '/faq/' }, true],
    ['English chosen over a German browser', { stored: { vora_locale: 'en' }, browser: 'de-DE' }, true],
    ['a browser language the site has no catalog for', { browser: 'sv-SE' }, true],
    ['an unknown stored choice', { stored: { vora_locale: 'xx' }, browser: 'de' }, true],
    ['an empty token', { stored: { vora_token: '' } }, true],
    ['a German browser', { browser: 'de-AT' }, false],
    ['German chosen', { stored: { vora_locale: 'de' } }, false],
    ['a stored choice kept whole, not cut to its subtag', { stored: { vora_locale: 'ar-EG' } }, true],
    ['signed in', { stored: { vora_token: 'token' } }, false],
    ['inside the desktop host', { host: true }, false],
    ['at another address', { at: '/faq/more' }, false],
  ])('%s', (_name, visitor, fits) => {
    expect(check(visitor)).toBe(fits);
    // The language part decides exactly as the front end does.
    if (!visitor.host && !visitor.stored?.vora_token && !visitor.at) expect(getLocale() === 'en').toBe(fits);
  });

  it('takes storage that refuses access as no choice and no token', () => {
    const storage = Object.getOwnPropertyDescriptor(window, 'localStorage')!;
    Object.defineProperty(window, 'localStorage', {
      configurable: true,
      get: () => {
        throw new DOMException('denied', 'SecurityError');
      },
    });
    try {
      expect(check({ browser: 'de-DE' })).toBe(true);
    } finally {
      Object.defineProperty(window, 'localStorage', storage);
    }
  });
});

describe('the entry starter', () => {
  afterEach(() => {
    document.head.querySelectorAll('script, link').forEach((el) => el.remove());
    document.documentElement.removeAttribute('data-prerender-unfit');
  });
  const started = () => [...document.head.querySelectorAll('script[type=module], link[rel=modulepreload]')].map((el) => el.getAttribute('src') ?? el.getAttribute('href'));

  it('starts at once, and once, where the markup will not be painted', () => {
    document.documentElement.setAttribute('data-prerender-unfit', '');
    new Function(entryStarter('/assets/index.js', ['/assets/Faq.js']))();
    expect(started()).toEqual(['/assets/Faq.js', '/assets/index.js']);
    document.dispatchEvent(new Event('visibilitychange'));
    expect(started()).toHaveLength(2);
  });

  it('waits for the markup to be painted, at most until its limit', async () => {
    new Function(entryStarter('/assets/index.js', [], 50))();
    expect(started()).toEqual([]);
    await expect.poll(started).toEqual(['/assets/index.js']);
  });
});
