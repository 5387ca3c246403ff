import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { closeContexts, keepScreenshot, launchChromium, Standin, workerStandinUrl } from './support';

// Every dialog drawn over a page, in real Chromium at laptop size: it is announced as a modal
// dialog with a name, the focus starts in it and Tab and Shift+Tab cycle its controls without
// ever leaving it, the page behind can be neither focused, clicked nor found by assistive
// technology, and once it closes the page is whole again and the focus back where it was.

const standin = new Standin(workerStandinUrl());
let browser: Browser;
const contexts: BrowserContext[] = [];

beforeAll(async () => {
  browser = await launchChromium(['--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream']);
});
afterAll(async () => {
  await browser.close();
});
afterEach(async () => {
  await closeContexts(contexts);
  await standin.reset();
});

let users = 0;
async function open(path: string, options: { newUser?: boolean; storage?: Record<string, string> } = {}): Promise<Page> {
  const res = await fetch(`${standin.url}/__control/auth/session`, {
    method: 'POST',
    body: JSON.stringify({ sub: `modal-user-${++users}-${Date.now()}`, ...(options.newUser ? {} : { first_name: 'Ada' }) }),
  });
  const tokens = (await res.json()) as { access_token: string; refresh_token: string };
  const context = await browser.newContext({ viewport: { width: 1366, height: 768 } });
  contexts.push(context);
  const storage = {
    vora_token: tokens.access_token,
    vora_refresh_token: tokens.refresh_token,
    vora_walkthrough_seen: '1',
    ...(options.newUser ? {} : { vora_onboarding_done: '1' }),
    ...options.storage,
  };
  await context.addInitScript((entries) => {
    if (sessionStorage.getItem('__seeded')) return;
    sessionStorage.setItem('__seeded', '1');
    for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
  }, storage);
  const page = await context.newPage();
  await page.goto(`${standin.url}${path}`);
  return page;
}

interface Case {
  name: string;
  path: string;
  newUser?: boolean;
  /** Waits for the page, then opens the layer (nothing for the setup wizard, which opens itself). */
  openLayer: (page: Page) => Promise<unknown>;
  /** The layer drawn over the page, backdrop included. */
  layer: string;
  /** A control of the page behind that the layer covers. */
  behind: string;
  /** Closes the layer as its user would. */
  close: (page: Page) => Promise<unknown>;
  /** The control that opened the layer, which has the focus again once it closes. */
  opener?: string;
}

const WIZARD = '[data-testid=onboarding-wizard]';
const CASES: Case[] = [
  {
    name: 'the setup wizard over the talk page',
    path: '/talk',
    newUser: true,
    openLayer: (page) => page.getByRole('button', { name: 'Get Started' }).waitFor(),
    layer: WIZARD,
    behind: '[data-testid=nav-menu-button]',
    close: (page) => page.getByRole('button', { name: 'Skip setup' }).click(),
  },
  {
    name: 'the setup wizard over the account page',
    path: '/account',
    newUser: true,
    openLayer: async (page) => {
      await page.getByRole('button', { name: 'Delete my account' }).waitFor({ state: 'attached' });
      await page.getByRole('button', { name: 'Get Started' }).waitFor();
    },
    layer: WIZARD,
    behind: 'button:text-is("Delete my account")',
    close: (page) => page.getByRole('button', { name: 'Skip setup' }).click(),
  },
  {
    name: 'the help panel',
    path: '/talk',
    openLayer: (page) => page.locator('[data-testid=icon-row] button').last().click(),
    layer: '[data-testid=help-panel]',
    behind: '[data-testid=nav-menu-button]',
    close: (page) => page.keyboard.press('Escape'),
    opener: '[data-testid=icon-row] button:last-child',
  },
  {
    name: 'the feedback form',
    path: '/talk',
    openLayer: (page) => page.click('[title="Send feedback"]'),
    layer: '[data-testid=feedback-layer]',
    behind: '[data-testid=nav-menu-button]',
    close: (page) => page.keyboard.press('Escape'),
    opener: '[title="Send feedback"]',
  },
  {
    name: 'the model picker',
    path: '/talk',
    openLayer: (page) => page.click('[title="Switch inference mode"]'),
    layer: '[data-testid=model-picker-layer]',
    behind: '[data-testid=nav-menu-button]',
    close: (page) => page.locator('[data-testid=model-picker] button[aria-label=Close]').click(),
    opener: '[title="Switch inference mode"]',
  },
  {
    name: 'the new-document form',
    path: '/documents',
    openLayer: (page) => page.click('[data-testid=new-document]'),
    layer: '[data-testid=new-document-modal]',
    behind: '[data-testid=nav-menu-button]',
    close: (page) => page.keyboard.press('Escape'),
    opener: '[data-testid=new-document]',
  },
  {
    name: 'a profile entry dialog',
    path: '/profile',
    openLayer: (page) => page.getByRole('region', { name: 'Career' }).getByRole('button', { name: 'Add' }).click(),
    layer: 'div:has(> [role=dialog])',
    behind: 'button:text-is("Edit")',
    close: (page) => page.getByRole('dialog').getByRole('button', { name: 'Close' }).click(),
    opener: 'section[aria-label^=Career] button:text-is("+ Add")',
  },
  {
    name: 'the profile QR dialog',
    path: '/profile',
    openLayer: (page) => page.getByRole('button', { name: 'Share profile QR code' }).click(),
    layer: '[data-testid=qr-layer]',
    behind: 'button:text-is("Edit")',
    close: (page) => page.getByRole('dialog').getByRole('button', { name: 'Close' }).click(),
    opener: 'button[aria-label="Share profile QR code"]',
  },
  {
    name: 'the keyboard shortcuts sheet',
    path: '/profile',
    openLayer: async (page) => {
      await page.getByRole('button', { name: 'Share profile QR code' }).waitFor();
      await page.keyboard.press('?');
    },
    layer: '[data-testid=shortcuts-backdrop]',
    behind: 'button:text-is("Edit")',
    close: (page) => page.keyboard.press('Escape'),
  },
  {
    name: 'a presented credential',
    path: '/wallet',
    openLayer: async (page) => {
      await page.click('[role=tab]:text("Identity")');
      await page.locator('[data-testid=credential-card] >> text=Present').first().click();
    },
    layer: '[data-testid=presenting]',
    behind: '[data-testid=nav-menu-button]',
    close: (page) => page.click('[data-testid=presenting] >> text=Done'),
    opener: '[data-testid=credential-card] button:text-is("Present")',
  },
];

/** What the focus is on: inside the layer (its index among the layer's elements) or elsewhere. */
function focusIn(layer: string): string {
  const root = document.querySelector(layer);
  const active = document.activeElement;
  if (!root || !active || active === document.body) return `outside: ${active?.tagName ?? 'nothing'}`;
  if (!root.contains(active)) return `outside: ${active.outerHTML.slice(0, 80)}`;
  return active === root ? 'layer' : `#${[...root.querySelectorAll('*')].indexOf(active)}`;
}

/** The controls of the layer that Tab reaches, by their index among its elements. */
function tabbable(layer: string): string[] {
  const root = document.querySelector(layer)!;
  const all = [...root.querySelectorAll('*')];
  return all
    .filter((el) => el instanceof HTMLElement && el.tabIndex >= 0 && !(el as HTMLButtonElement).disabled && el.checkVisibility({ visibilityProperty: true }))
    .filter((el) => el.matches('a[href], button, input, select, textarea, [tabindex]'))
    .map((el) => `#${all.indexOf(el)}`);
}

/** Presses `key` enough times to go round the layer twice; answers where the focus was each time. */
async function walk(page: Page, layer: string, key: string, count: number): Promise<string[]> {
  const seen: string[] = [];
  for (let i = 0; i < count; i++) {
    await page.keyboard.press(key);
    seen.push(await page.evaluate(focusIn, layer));
  }
  return seen;
}

/** Accessible names of the page's unignored nodes, as Chromium gives them to assistive technology. */
async function accessibleNames(page: Page): Promise<string[]> {
  const cdp = await page.context().newCDPSession(page);
  const { nodes } = (await cdp.send('Accessibility.getFullAXTree')) as { nodes: Array<{ ignored: boolean; name?: { value?: unknown } }> };
  await cdp.detach();
  return nodes.filter((n) => !n.ignored && typeof n.name?.value === 'string').map((n) => n.name!.value as string);
}

describe('a dialog over a page takes the keyboard, the pointer and assistive technology until it closes', () => {
  it.each(CASES)('$name', async (c) => {
    const page = await open(c.path, { newUser: c.newUser });
    await c.openLayer(page);
    const layer = page.locator(c.layer).first();
    await layer.waitFor();
    // The wizard fades in; the others show at once.
    await page.waitForFunction((sel) => getComputedStyle(document.querySelector(sel)!).opacity === '1', c.layer);
    const behind = page.locator(c.behind).first();
    await behind.evaluate((el) => new Promise((done) => (function wait() { if (el.closest('[inert]')) done(null); else setTimeout(wait, 20); })()));

    // Announced as a modal dialog with a name.
    const dialog = layer.locator('xpath=self::*[@role="dialog"] | descendant::*[@role="dialog"]').first();
    expect(await dialog.getAttribute('aria-modal')).toBe('true');
    const names = await accessibleNames(page);
    const label = await dialog.evaluate((el) => el.getAttribute('aria-label') ?? document.getElementById(el.getAttribute('aria-labelledby') ?? '')?.textContent ?? '');
    expect(label.trim()).not.toBe('');
    expect(names).toContain(label);

    // The focus starts in it; Tab and Shift+Tab go round its controls and never leave it.
    expect(await page.evaluate(focusIn, c.layer)).not.toMatch(/^outside/);
    const controls = await page.evaluate(tabbable, c.layer);
    expect(controls.length).toBeGreaterThan(0);
    for (const key of ['Tab', 'Shift+Tab']) {
      const seen = await walk(page, c.layer, key, 2 * controls.length + 2);
      expect(seen.filter((s) => s.startsWith('outside')), key).toEqual([]);
      expect(controls.filter((control) => !seen.includes(control)), key).toEqual([]);
    }

    // The page behind: inert, out of the accessibility tree, neither focusable nor clickable.
    const behindName = await behind.evaluate((el) => el.getAttribute('aria-label') ?? el.textContent!.trim());
    expect(names).not.toContain(behindName);
    const before = await page.evaluate(focusIn, c.layer);
    await behind.evaluate((el) => {
      (el as HTMLElement).focus();
      el.addEventListener('click', () => el.setAttribute('data-clicked', ''), { once: true });
    });
    expect(await page.evaluate(focusIn, c.layer)).toBe(before);
    if (c === CASES[1]) await keepScreenshot(page, 'modal-wizard-over-account');
    const box = (await behind.boundingBox())!;
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    expect(await behind.getAttribute('data-clicked')).toBeNull();

    // Closed (the click beside a dialog may have closed it already): the page is whole again.
    if ((await page.locator(c.layer).count()) > 0) await c.close(page);
    await page.locator(c.layer).first().waitFor({ state: 'detached' });
    expect(await page.evaluate(() => document.querySelectorAll('[inert]').length)).toBe(0);
    if (c.opener) expect(await page.locator(c.opener).first().evaluate((el) => document.activeElement === el)).toBe(true);
    await behind.focus();
    expect(await behind.evaluate((el) => document.activeElement === el)).toBe(true);
  });
});
