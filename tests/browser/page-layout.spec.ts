import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { routedPagePaths } from './routed-pages';
import { closeContexts, keepScreenshot, launchChromium, Standin, workerStandinUrl } from './support';

// Every routed page of the built web deployment, at the window sizes of a laptop, against the
// fixed navigation bar: no text or control of a page starts above the bar's lower edge. The
// pages come from the route table itself, so a new page is walked as soon as it is routed.

const standin = new Standin(workerStandinUrl());
const LAPTOPS = [
  { width: 1280, height: 800 },
  { width: 1366, height: 768 },
  { width: 1440, height: 900 },
] as const;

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

/** A new browser context, signed in as staff (so every page opens) or not; `perTest` ones end with their test. */
async function context(signedIn: boolean, perTest = true): Promise<BrowserContext> {
  const made = await browser.newContext({ locale: 'en-US', viewport: LAPTOPS[0] });
  if (perTest) contexts.push(made);
  // Where the page's own navigations lead, so a test sees a page load it started by itself
  // (the sign-in page sends a signed-in visitor on) before that load replaces the page.
  await made.addInitScript(() => {
    const w = window as unknown as { navigation?: EventTarget; __navigatedTo: string[] };
    w.__navigatedTo = [];
    w.navigation?.addEventListener('navigate', (e) => w.__navigatedTo.push((e as unknown as { destination: { url: string } }).destination.url));
  });
  if (signedIn) {
    const res = await fetch(`${standin.url}/__control/auth/session`, {
      method: 'POST',
      body: JSON.stringify({ sub: 'admin-layout', first_name: 'Ada' }),
    });
    const tokens = (await res.json()) as { access_token: string; refresh_token: string };
    await made.addInitScript((t) => {
      localStorage.setItem('vora_token', t.access_token);
      localStorage.setItem('vora_refresh_token', t.refresh_token);
      localStorage.setItem('vora_onboarding_done', '1');
      localStorage.setItem('vora_walkthrough_seen', '1');
    }, tokens);
  }
  return made;
}

/** Waits until the page's module and its first answers are in. */
async function settled(page: Page): Promise<void> {
  await page.waitForLoadState('networkidle');
  await page.waitForFunction(() => !document.querySelector('[data-testid=page-spinner]'));
}

/**
 * Opens `path` and waits until its module and its first answers are in, on the page it lands
 * on: a page load the page starts once it is up is followed to its end.
 */
async function settle(page: Page, path: string): Promise<void> {
  await page.goto(`${standin.url}${path}`);
  await settled(page);
  let leaving: boolean;
  try {
    // Two frames: the page's effects have run, and a load they started has been asked for.
    leaving = await page.evaluate(
      () =>
        new Promise<boolean>((done) =>
          requestAnimationFrame(() =>
            requestAnimationFrame(() => {
              const last = (window as unknown as { __navigatedTo: string[] }).__navigatedTo.at(-1);
              done(last !== undefined && new URL(last).pathname !== location.pathname);
            }),
          ),
        ),
    );
  } catch {
    // The page was replaced meanwhile.
    leaving = true;
  }
  if (!leaving) return;
  await page.waitForURL((url) => url.pathname !== path);
  await settled(page);
}

/** The highest visible text or control outside the bar, and the bar's lower edge. */
function highestContent(): { bar: number; top: number; what: string } {
  const bar = document.querySelector('[data-testid=nav-bar]')!;
  const controls = new Set(['INPUT', 'SELECT', 'TEXTAREA', 'BUTTON', 'A', 'IMG', 'svg']);
  let top = Infinity;
  let what = '';
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT);
  for (let node: Node | null = walker.currentNode; node; node = walker.nextNode()) {
    const element = node instanceof Element ? node : node.parentElement;
    if (!element || bar.contains(element)) continue;
    let box: DOMRect;
    if (node.nodeType === Node.TEXT_NODE) {
      if (!node.textContent?.trim()) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      box = range.getBoundingClientRect();
    } else if (controls.has((node as Element).tagName)) {
      box = (node as Element).getBoundingClientRect();
    } else continue;
    // Hidden, screen-reader-only or wholly out of sight: nobody sees it.
    if (box.width <= 1 || box.height <= 1 || box.bottom <= 0) continue;
    if (!element.checkVisibility({ opacityProperty: true, visibilityProperty: true })) continue;
    if (box.top < top) {
      top = box.top;
      what = (node.textContent ?? '').trim().slice(0, 40) || (node as Element).tagName;
    }
  }
  return { bar: bar.getBoundingClientRect().bottom, top, what };
}

/** Where `page` puts content above the bar at each laptop size, as lines to read. */
async function overlapsAtLaptopSizes(page: Page, label: string): Promise<string[]> {
  const found: string[] = [];
  for (const size of LAPTOPS) {
    await page.setViewportSize(size);
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    const { bar, top, what } = await page.evaluate(highestContent);
    if (top < bar) found.push(`${label} at ${size.width}x${size.height}: "${what}" at ${Math.round(top)} px, the bar ends at ${bar} px`);
  }
  return found;
}

const PATHS = [...routedPagePaths(), '/', '/no-such-page'];

describe('every routed page starts its content below the bar at laptop sizes', () => {
  let signedIn: Page;
  let signedOut: Page;
  beforeAll(async () => {
    signedIn = await (await context(true, false)).newPage();
    signedOut = await (await context(false, false)).newPage();
  });

  it('each parameter of the route table has a sample', () => {
    expect(PATHS.filter((p) => p.includes(':'))).toEqual([]);
  });

  it.each(PATHS)('%s', async (path) => {
    await signedIn.setViewportSize(LAPTOPS[0]);
    await settle(signedIn, path);
    // A page that sends a signed-in visitor elsewhere (sign-in, its callback) is seen signed out.
    const stays = new URL(signedIn.url()).pathname === path;
    const page = stays ? signedIn : signedOut;
    if (!stays) {
      await page.setViewportSize(LAPTOPS[0]);
      await settle(page, path);
    }
    expect(await overlapsAtLaptopSizes(page, stays ? path : `${path} (signed out)`)).toEqual([]);
  });
});

describe('the talk page below the bar', () => {
  it("the talk page's pills start below the bar, and its help panel's close button takes a click", async () => {
    const made = await context(true);
    const page = await made.newPage();
    await settle(page, '/talk');
    await made.setOffline(true);
    await page.waitForSelector('[data-testid=offline-pill]');
    expect(await overlapsAtLaptopSizes(page, '/talk offline')).toEqual([]);
    await made.setOffline(false);

    await page.setViewportSize(LAPTOPS[1]);
    await page.getByRole('button', { name: 'Help' }).click();
    const close = page.locator('[data-testid=help-panel]').getByRole('button', { name: 'Close' });
    await close.waitFor();
    await keepScreenshot(page, 'talk-help-1366');
    const box = (await close.boundingBox())!;
    const centre = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    const reached = await page.evaluate(({ x, y }) => {
      const hit = document.elementFromPoint(x, y);
      const button = document.querySelector('[data-testid=help-panel] button[aria-label=Close]');
      return { ours: !!hit && !!button?.contains(hit), hit: hit?.outerHTML.slice(0, 80) };
    }, centre);
    expect(reached, 'the element at the close button centre').toMatchObject({ ours: true });
    await page.mouse.click(centre.x, centre.y);
    await page.waitForSelector('[data-testid=help-panel]', { state: 'detached' });
  });
});

/** How many lines the text of the element at `selector` takes. */
function labelLines(selector: string): number {
  const range = document.createRange();
  range.selectNodeContents(document.querySelector(selector)!);
  return new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top))).size;
}

describe('fields and buttons that share a row, at laptop sizes', () => {
  it("the invite link's Copy link button keeps its label on one line", async () => {
    const page = await (await context(true)).newPage();
    await settle(page, '/account');
    await page.waitForSelector('[data-testid=invite] button');
    const found: string[] = [];
    for (const size of LAPTOPS) {
      await page.setViewportSize(size);
      const lines = await page.evaluate(labelLines, '[data-testid=invite] button');
      if (lines !== 1) found.push(`${size.width}x${size.height}: ${lines} lines`);
    }
    await keepScreenshot(page, 'account-invite-1440');
    expect(found).toEqual([]);
  });

  it("the payout form's phone field takes the row's rest beside a narrow amount field that shows what is typed", async () => {
    const page = await (await context(true)).newPage();
    await settle(page, '/admin/wallet');
    await page.locator('[data-wallet-action=disburse]').click();
    const row = page.locator('[data-form="disburse"]');
    await row.locator('input[name=phone]').fill('+15550101234');
    await row.locator('input[name=amount]').fill('12,345.67');
    const found: string[] = [];
    for (const size of LAPTOPS) {
      await page.setViewportSize(size);
      const box = await page.evaluate(() => {
        const phone = document.querySelector<HTMLInputElement>('[data-form="disburse"] input[name=phone]')!;
        const amount = document.querySelector<HTMLInputElement>('[data-form="disburse"] input[name=amount]')!;
        const style = getComputedStyle(amount);
        const pen = document.createElement('canvas').getContext('2d')!;
        pen.font = style.font;
        return {
          phone: phone.getBoundingClientRect().width,
          amount: amount.getBoundingClientRect().width,
          room: amount.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight),
          text: pen.measureText(amount.value).width,
        };
      });
      const at = `${size.width}x${size.height}`;
      if (box.phone < 2 * box.amount) found.push(`${at}: the phone field (${box.phone} px) is not the row's rest beside the amount (${box.amount} px)`);
      if (box.text > box.room) found.push(`${at}: the typed amount (${box.text} px) does not fit its field (${box.room} px)`);
    }
    await keepScreenshot(page, 'admin-wallet-disburse-1440');
    expect(found).toEqual([]);
  });
});
