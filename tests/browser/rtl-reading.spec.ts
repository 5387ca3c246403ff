import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { routedPagePaths } from './routed-pages';
import { keepScreenshot, launchChromium, Standin, workerStandinUrl } from './support';

// Every routed page in Arabic at 1366x768, signed in as staff: each English text, link,
// address or number inside the right-to-left page reads in order and stands where the page
// puts it. A text that starts with a Latin letter or a digit must draw its last character to
// the right of the one before it (so a full stop or question mark stays at its end) and its
// first to the left of the one after it; its line must sit at the right edge of its column
// (or in its middle, when the column centres its lines), as an Arabic text's line would; a
// field holding or offering such a text runs left to right.

const standin = new Standin(workerStandinUrl());
const SIZE = { width: 1366, height: 768 };

/** What a page needs done before it shows its English texts. */
const PREPARE: Record<string, (page: Page) => Promise<unknown>> = {
  // The talk page: a typed turn, its English question and reply shown.
  '/talk': async (page) => {
    await page.click('[data-testid=tap-layer]');
    await page.fill('input[name=msg]', 'hello there');
    await page.press('input[name=msg]', 'Enter');
    await page.locator('[data-testid=icon-row] button').nth(1).click(); // show text (after mute)
    await page.waitForSelector('[data-testid=shown-reply]');
    await page.waitForSelector('[data-testid=talk-page][data-voice-state=idle]');
  },
  // The daily brief: made on request, its summary and highlights in English.
  '/brief': async (page) => {
    await page.locator('[data-page=brief] button').first().click();
    await page.waitForSelector('[data-testid=brief-summary]');
  },
};

/** Pages whose screenshot is kept for a person to look at. */
const SHOWN = new Set(['/talk', '/brief', '/wellbeing', '/account', '/missions/pm-1', '/', '/insights', '/profile']);

const PATHS = [...routedPagePaths(), '/', '/talk'];

let browser: Browser;
let context: BrowserContext;
let page: Page;

beforeAll(async () => {
  browser = await launchChromium();
  context = await browser.newContext({ locale: 'en-US', viewport: SIZE });
  const res = await fetch(`${standin.url}/__control/auth/session`, {
    method: 'POST',
    body: JSON.stringify({ sub: 'rtl-reading', first_name: 'Ada' }),
  });
  const tokens = (await res.json()) as { access_token: string; refresh_token: string };
  // English entries of the user's own, ending in a full stop or holding numbers, that the
  // profile, insights and brief pages show.
  const post = (path: string, body: unknown) =>
    fetch(`${standin.url}${path}`, {
      method: 'POST',
      headers: { authorization: `Bearer ${tokens.access_token}`, 'content-type': 'application/json' },
      body: JSON.stringify(body),
    });
  await post('/sync/context', {
    device_id: 'other',
    entries: [
      { key: 'profile_identity', value: JSON.stringify({ name: 'Ada Lovelace', bio: 'Writes notes on engines.', location: 'London, UK' }) },
      { key: 'profile_skills', value: JSON.stringify([{ id: 's', name: 'Python 3', proficiency: 'beginner' }]) },
      { key: 'profile_health_goals', value: JSON.stringify([{ id: 'h', name: 'Sleep 8 hours a night.' }]) },
      { key: 'profile_career_goals', value: JSON.stringify([{ id: 'c', title: 'Ship version 2.0 by June.', description: 'Two releases, then a break.' }]) },
    ],
  });
  for (const name of ['chat_started', 'tool_used']) await post('/events', { session_id: 'rtl', name, properties: {} });
  await context.addInitScript((t) => {
    localStorage.setItem('vora_token', t.access_token);
    localStorage.setItem('vora_refresh_token', t.refresh_token);
    localStorage.setItem('vora_onboarding_done', '1');
    localStorage.setItem('vora_walkthrough_seen', '1');
    localStorage.setItem('vora_locale', 'ar');
  }, tokens);
  page = await context.newPage();
});
afterAll(async () => {
  await browser.close();
  await standin.reset();
});

/** Texts and fields of the page that do not read in order or stand apart, as lines to read. */
function outOfOrder(): string[] {
  // Where the line holding `node` stands in the block whose lines it is on, when the block is
  // wider than the line: null when at the edge the column's direction puts it (the middle for
  // centred lines), else how far off it is. Code keeps its own layout.
  const offLine = (node: Text, element: Element): string | null => {
    let block: Element | null = element;
    while (block && getComputedStyle(block).display.startsWith('inline')) block = block.parentElement;
    if (!block || !block.parentElement || element.closest('pre, code')) return null;
    const style = getComputedStyle(block);
    // The items of a flex or grid container are placed by it, not by the lines' alignment.
    if (!['block', 'flow-root', 'list-item', 'table-cell'].includes(style.display)) return null;
    const range = document.createRange();
    range.selectNodeContents(node);
    const own = [...range.getClientRects()].find((r) => r.width > 0);
    if (!own) return null;
    range.selectNodeContents(block);
    const line = [...range.getClientRects()].filter((r) => r.width > 0 && r.bottom > own.top + 1 && r.top < own.bottom - 1);
    if (line.length === 0) return null;
    const left = Math.min(...line.map((r) => r.left));
    const right = Math.max(...line.map((r) => r.right));
    const box = block.getBoundingClientRect();
    const px = (name: string) => parseFloat(style.getPropertyValue(name)) || 0;
    const inner = { left: box.left + px('border-left-width') + px('padding-left'), right: box.right - px('border-right-width') - px('padding-right') };
    if (inner.right - inner.left - (right - left) < 8) return null;
    const column = getComputedStyle(block.parentElement).direction;
    const centred = style.textAlign === 'center';
    const gap = centred ? Math.abs((inner.left + inner.right) / 2 - (left + right) / 2) : column === 'rtl' ? inner.right - right : left - inner.left;
    return gap > 2 ? `stands ${Math.round(gap)} px from the ${centred ? 'middle' : column === 'rtl' ? 'right' : 'left'} of its ${column} column` : null;
  };
  const ltrStart = /^[\s\p{P}\p{S}]*[A-Za-z0-9]/u;
  // A text with right-to-left letters of its own is an Arabic sentence and reads as one.
  const rtlLetter = /[\p{Script=Arabic}\p{Script=Hebrew}]/u;
  const found: string[] = [];
  const visible = (el: Element) => el.checkVisibility({ opacityProperty: true, visibilityProperty: true });
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode() as Text | null; node; node = walker.nextNode() as Text | null) {
    const text = node.data.trim();
    const element = node.parentElement;
    if (text.length < 2 || !ltrStart.test(text) || rtlLetter.test(text) || !element || !visible(element)) continue;
    if (element.closest('svg, kbd, script, style')) continue;
    const from = node.data.indexOf(text);
    const box = (i: number) => {
      const range = document.createRange();
      range.setStart(node, from + i);
      range.setEnd(node, from + i + 1);
      return range.getBoundingClientRect();
    };
    const pair = (a: number, b: number) => {
      const [x, y] = [box(a), box(b)];
      // Only characters drawn on one line, both in sight, say which comes first.
      if (x.width === 0 || y.width === 0 || Math.abs(x.top - y.top) > 2) return true;
      return x.left < y.left;
    };
    const spaceAt = (i: number) => /\s/.test(text[i]!);
    const last = text.length - 1;
    const endOk = spaceAt(last - 1) ? pair(last - 2, last) : pair(last - 1, last);
    const startOk = spaceAt(1) ? pair(0, 2) : pair(0, 1);
    if (!endOk || !startOk) found.push(`"${text.slice(0, 60)}" (${element.tagName.toLowerCase()})`);
    const off = offLine(node, element);
    if (off) found.push(`"${text.slice(0, 60)}" (${element.tagName.toLowerCase()}) ${off}`);
  }
  for (const field of document.querySelectorAll<HTMLInputElement | HTMLTextAreaElement>('input, textarea')) {
    const shown = field.value || field.placeholder;
    if (!shown || !ltrStart.test(shown) || rtlLetter.test(shown) || !visible(field)) continue;
    if (getComputedStyle(field).direction !== 'ltr' && field.dir !== 'auto') found.push(`field "${shown.slice(0, 60)}" runs right to left`);
  }
  return found;
}

describe('English, links, addresses and numbers read in order on every Arabic page', () => {
  it.each(PATHS)('%s', async (path) => {
    await page.goto(`${standin.url}${path}`);
    await page.waitForLoadState('networkidle');
    await page.waitForFunction(() => !document.querySelector('[data-testid=page-spinner]'));
    await page.waitForSelector('html[dir=rtl]');
    await PREPARE[path]?.(page);
    const found = await page.evaluate(outOfOrder);
    if (found.length || SHOWN.has(path)) await keepScreenshot(page, `rtl${path.replaceAll('/', '-').replace(/-$/, '-home')}`);
    expect(found, found.join('\n')).toEqual([]);
  });
});
