import { mkdirSync } from 'node:fs';
import path from 'node:path';
import type { ChildProcess } from 'node:child_process';
import { afterAll, afterEach, beforeAll, inject } from 'vitest';
import { chromium, type Browser, type BrowserContext, type BrowserContextOptions, type Page } from 'playwright-core';
import { startStandin } from './global-setup';

/**
 * The backend stand-in of the worker this file runs in. tests/browser/global-setup.ts starts one
 * per worker, so files that run at the same time never see each other's records or scripted
 * answers; the files of one worker share it one after another.
 */
export function workerStandinUrl(): string {
  const urls = inject('standinUrls');
  const url = urls[Number(process.env.VITEST_POOL_ID ?? '1') - 1];
  if (!url) throw new Error(`no stand-in for worker ${process.env.VITEST_POOL_ID} of ${urls.length}`);
  return url;
}

/** Flags that keep Chromium off the closed network and out of the GPU. */
export const chromiumArgs = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

/** Debian's headless Chromium; every launch gets a fresh temporary profile. */
export function launchChromium(extraArgs: string[] = []): Promise<Browser> {
  return chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
    headless: true,
    args: [...chromiumArgs, ...extraArgs],
  });
}

/** Whether `promise` settles within `ms`. */
async function settlesWithin(promise: Promise<unknown>, ms: number): Promise<boolean> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<false>((resolve) => (timer = setTimeout(() => resolve(false), ms)));
  const done = promise.then(
    () => true,
    () => true,
  );
  try {
    return await Promise.race([done, late]);
  } finally {
    clearTimeout(timer);
  }
}

/** `promise`'s value when it settles within `ms`, else (or when it fails) `fallback`. */
async function within<T>(promise: Promise<T>, ms: number, fallback: T): Promise<T> {
  let value = fallback;
  const done = promise.then(
    (v) => void (value = v),
    () => undefined,
  );
  await settlesWithin(done, ms);
  return value;
}

/** The protocol target id of `page`, or null when the browser does not say within 5 s. */
async function targetIdOf(page: Page): Promise<string | null> {
  const asked = (async () => {
    const session = await page.context().newCDPSession(page);
    try {
      const { targetInfo } = await session.send('Target.getTargetInfo');
      return targetInfo.targetId;
    } finally {
      void session.detach().catch(() => undefined);
    }
  })();
  return within<string | null>(asked, 5000, null);
}

/**
 * Closes one page. Chromium can acknowledge a page's close without closing it when the close
 * meets the commit of a navigation; the page then stays open, and so does its context, for
 * good. A page still open after a few seconds is asked whether it answers: if it does, the
 * close is sent again through the browser's own protocol session, which ends it; if it does
 * not, the page itself has stopped, which is a fault and fails the test. Every step is bounded:
 * no protocol answer the browser withholds holds the test up.
 */
async function closePage(page: Page): Promise<void> {
  if (page.isClosed()) return;
  const closed = new Promise<void>((resolve) => page.once('close', () => resolve()));
  const targetId = await targetIdOf(page);
  void page.close().catch(() => undefined);
  for (let attempt = 0; attempt < 3; attempt += 1) {
    if (await settlesWithin(closed, 5000)) return;
    const answer = page.evaluate(() => document.readyState);
    if (!(await settlesWithin(answer, 5000))) throw new Error(`the page at ${page.url()} stopped answering and could not be closed`);
    const browser = page.context().browser();
    if (!browser || !targetId) break;
    console.warn(`the close of ${page.url()} was dropped by the browser; sending it again`);
    const resent = (async () => {
      const root = await browser.newBrowserCDPSession();
      await root.send('Target.closeTarget', { targetId }).catch(() => undefined);
      await root.detach().catch(() => undefined);
    })();
    await settlesWithin(resent, 5000);
  }
  if (!(await settlesWithin(closed, 5000))) throw new Error(`the page at ${page.url()} could not be closed`);
}

/** What the browser still holds open, for a warning: "<type> <url>" per target. */
async function openTargets(browser: Browser | null): Promise<string[]> {
  if (!browser) return [];
  const asked = (async () => {
    const root = await browser.newBrowserCDPSession();
    try {
      const { targetInfos } = await root.send('Target.getTargets');
      return targetInfos.map((t) => `${t.type} ${t.url}`);
    } finally {
      void root.detach().catch(() => undefined);
    }
  })();
  return within<string[]>(asked, 5000, ['(the browser did not list its targets)']);
}

/**
 * Closes the contexts in `list` and empties it, each page first (see closePage). A context
 * whose pages are all closed and that the browser still has not disposed of after 20 s is left
 * to the browser's own close, with a warning that names what the browser holds open: by then
 * nothing of the page under test runs any more.
 */
export async function closeContexts(list: BrowserContext[]): Promise<void> {
  for (const context of list.splice(0)) {
    for (const page of context.pages()) await closePage(page);
    if (await settlesWithin(context.close(), 20_000)) continue;
    const held = await openTargets(context.browser());
    console.warn(`a context whose pages were closed was not disposed of within 20 s; left to the browser's close. Open targets: ${held.join(', ') || 'none'}`);
  }
}

const artifacts = path.resolve(import.meta.dirname, '../../test-artifacts');

/** Keeps a screenshot of the page under test-artifacts/ for a person to look at. */
export async function keepScreenshot(page: Page, name: string): Promise<string> {
  mkdirSync(artifacts, { recursive: true });
  const file = path.join(artifacts, `${name}.png`);
  await page.screenshot({ path: file, fullPage: true });
  return file;
}

/** The stand-in's test control surface. */
export class Standin {
  constructor(readonly url: string) {}

  async rule(rule: {
    path: string;
    method?: string;
    /** Only requests whose body holds this text. */
    body_contains?: string;
    status?: number;
    stall_ms?: number;
    body?: unknown;
    times?: number;
    skip?: number;
    content_type?: string;
  }): Promise<void> {
    const res = await fetch(`${this.url}/__control/rules`, { method: 'POST', body: JSON.stringify(rule) });
    if (!res.ok) throw new Error(`rule refused: ${res.status}`);
  }

  /** Forgets the scripted answers and the recorded requests; a stand-in that does not answer within 15 s fails the test. */
  async reset(): Promise<void> {
    for (const what of ['rules', 'requests']) {
      const res = await fetch(`${this.url}/__control/${what}`, { method: 'DELETE', signal: AbortSignal.timeout(15_000) }).catch((e: unknown) => {
        throw new Error(`the stand-in did not answer the reset of its ${what}: ${String(e)}`);
      });
      if (!res.ok) throw new Error(`the stand-in refused the reset of its ${what}: ${res.status}`);
    }
  }

  async requests(pathFilter?: string): Promise<Array<{ method: string; path: string; body: string; headers: Record<string, string> }>> {
    const q = pathFilter ? `?path=${encodeURIComponent(pathFilter)}` : '';
    const res = await fetch(`${this.url}/__control/requests${q}`);
    return (await res.json()) as Array<{ method: string; path: string; body: string; headers: Record<string, string> }>;
  }
}

/** Names that only country-state-city's city lists hold: no country or state is called so. */
const CITY_ONLY_NAMES = ['Allman Town', 'Beverly Hills', 'Charlottenburg'];

/** The paths of the scripts the page has loaded so far that carry city lists (found by their text). */
export async function cityListScripts(page: Page): Promise<string[]> {
  const urls = await page.evaluate(() =>
    performance
      .getEntriesByType('resource')
      .map((entry) => entry.name)
      .filter((name) => new URL(name).pathname.endsWith('.js')),
  );
  const found: string[] = [];
  for (const url of urls) {
    const text = await (await fetch(url)).text();
    if (CITY_ONLY_NAMES.some((name) => text.includes(name))) found.push(new URL(url).pathname);
  }
  return found;
}

/**
 * Puts `entries` into localStorage before the first script of each new tab; a reload keeps
 * what the page itself changed since.
 */
export async function seedStorage(context: BrowserContext, entries: Record<string, string>): Promise<void> {
  await context.addInitScript((seed) => {
    if (sessionStorage.getItem('__seeded')) return;
    sessionStorage.setItem('__seeded', '1');
    for (const [k, v] of Object.entries(seed)) localStorage.setItem(k, v);
  }, entries);
}

/**
 * A stand-in serving the test build and a Chromium of the calling file's own, so its scripted
 * answers reach no other file. Contexts made through `newContext` are closed, and the
 * stand-in's rules and records cleared, after each test.
 */
export function ownStandin(chromiumFlags: string[] = []): { standin: () => Standin; newContext: (options?: BrowserContextOptions) => Promise<BrowserContext> } {
  const webRoot = path.join(path.resolve(import.meta.dirname, '../..', process.env.BUILD_DIR ?? 'build'), 'web-e2e');
  let server: ChildProcess;
  let standin: Standin;
  let browser: Browser;
  const contexts: BrowserContext[] = [];
  beforeAll(async () => {
    const started = await startStandin(webRoot);
    server = started.process;
    standin = new Standin(started.url);
    browser = await launchChromium(chromiumFlags);
  });
  afterAll(async () => {
    await browser.close();
    server.kill('SIGTERM');
  });
  afterEach(async () => {
    await closeContexts(contexts);
    await standin.reset();
  });
  return {
    standin: () => standin,
    newContext: async (options) => {
      const context = await browser.newContext(options);
      contexts.push(context);
      return context;
    },
  };
}
