import { afterEach, beforeAll, afterAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { closeContexts, keepScreenshot, launchChromium, Standin, workerStandinUrl } from './support';

// The connections page of the built web deployment against the backend stand-in, which also
// plays the outside services: a fake authorisation page per provider and a fake bank-link page
// on its own origin. Plaid's real host is routed to the stand-in's page.

const backend = new Standin(workerStandinUrl());
let browser: Browser;
const contexts: BrowserContext[] = [];

async function signedIn(sub: string): Promise<Page> {
  const res = await fetch(`${backend.url}/__control/auth/session`, { method: 'POST', body: JSON.stringify({ sub }) });
  const s = (await res.json()) as { access_token: string; refresh_token: string };
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  contexts.push(context);
  await context.addInitScript((tokens) => {
    if (!sessionStorage.getItem('seeded')) {
      localStorage.setItem('vora_token', tokens.access);
      localStorage.setItem('vora_refresh_token', tokens.refresh);
      localStorage.setItem('vora_onboarding_done', '1');
      sessionStorage.setItem('seeded', '1');
    }
  }, { access: s.access_token, refresh: s.refresh_token });
  await context.route('https://cdn.plaid.com/**', (route) =>
    route.fulfill({ status: 302, headers: { location: `${backend.url}${new URL(route.request().url()).pathname}${new URL(route.request().url()).search}` } }),
  );
  const page = await context.newPage();
  page.on('pageerror', (e) => console.error('[page]', e));
  return page;
}

const row = (page: Page, id: string) => page.locator(`[data-testid=integration-row][data-integration=${id}]`);

async function openConnections(page: Page): Promise<void> {
  await page.goto(`${backend.url}/connect`, { waitUntil: 'domcontentloaded' });
  await expect.poll(() => page.getByTestId('integration-row').count()).toBe(9);
}

async function authorize(page: Page, id: string, decision: 'Allow' | 'Deny'): Promise<void> {
  await row(page, id).getByRole('link', { name: 'Connect' }).click();
  await page.waitForURL(/\/oauth\/authorize\.html/, { waitUntil: 'commit' });
  await page.getByRole('link', { name: decision }).click();
  await page.waitForURL(new RegExp(`/connect/${id}\\?`), { waitUntil: 'commit' });
}

beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});
afterEach(async () => {
  await closeContexts(contexts);
  await backend.reset();
});

describe('connecting through the authorisation page', () => {
  it('exchanges the code once with its state, then goes back to the connections page after 1.2 s', async () => {
    const page = await signedIn('connector');
    await page.clock.install();
    await openConnections(page);
    await expect(page.getByText('Coming soon').count()).resolves.toBe(0);
    await authorize(page, 'github', 'Allow');
    await page.getByText('GitHub connected.').waitFor();
    // The page stays on the success for 1.2 s, then loads the connections page.
    await page.clock.runFor(1_100);
    expect(page.url()).toContain('/connect/github?code=');
    await page.clock.runFor(200);
    await page.waitForURL(`${backend.url}/connect`, { waitUntil: 'commit' });
    await expect.poll(() => row(page, 'github').getByTestId('badge').textContent()).toBe('connector@github');
    await page.getByText('1 connected.').waitFor();
    const exchanges = await backend.requests('/connect/github');
    expect(exchanges.filter((r) => r.method === 'POST')).toHaveLength(1);
    expect(Object.keys(JSON.parse(exchanges[0]!.body) as object).sort()).toEqual(['code', 'state']);
    await keepScreenshot(page, 'connections');

    // A failed disconnect keeps the row and says so; a working one unlinks it.
    await backend.rule({ path: '/integrations/github/disconnect', method: 'DELETE', status: 500, times: 1 });
    await row(page, 'github').getByRole('button', { name: 'Disconnect' }).click();
    await row(page, 'github').getByText("Couldn't disconnect. The account is still linked; please try again.").waitFor();
    await expect(row(page, 'github').getByTestId('badge').count()).resolves.toBe(1);
    await row(page, 'github').getByRole('button', { name: 'Disconnect' }).click();
    await row(page, 'github').getByRole('link', { name: 'Connect' }).waitFor();
    await expect(page.getByText('1 connected.').count()).resolves.toBe(0);
  });

  it('shows the decline and error texts of each gate', async () => {
    const page = await signedIn('decliner');
    await openConnections(page);
    await authorize(page, 'spotify', 'Deny');
    await page.getByText('You declined access. Connect Spotify any time from the connections page.').waitFor();
    await openConnections(page);
    await authorize(page, 'google', 'Deny');
    await page.getByRole('alert').filter({ hasText: 'access_denied' }).waitFor();

    await openConnections(page);
    await backend.rule({ path: '/connect/notion', method: 'POST', status: 502, body: { error: 'Notion is not answering' }, times: 1 });
    await authorize(page, 'notion', 'Allow');
    await page.getByText('Notion is not answering').waitFor();
    await page.getByRole('link', { name: 'Back to connections' }).waitFor();

    await page.goto(`${backend.url}/connect/linear?state=x`, { waitUntil: 'domcontentloaded' });
    await page.getByText('No authorization code received from Linear.').waitFor();
    expect(await backend.requests('/connect/spotify')).toEqual([]);
    expect(await backend.requests('/connect/google')).toEqual([]);
  });

  it('refuses a forged callback whose state this device never handed out', async () => {
    const page = await signedIn('victim');
    await openConnections(page);
    // An attacker's own code and state, in a link made elsewhere.
    const attacker = await (await fetch(`${backend.url}/__control/auth/session`, { method: 'POST', body: JSON.stringify({ sub: 'attacker' }) })).json() as { access_token: string };
    const map = (await (await fetch(`${backend.url}/integrations/oauth-urls`, { headers: { authorization: `Bearer ${attacker.access_token}` } })).json()) as Record<string, string>;
    const consent = await fetch(`${map.github}&decision=allow`, { redirect: 'manual' });
    const forged = new URL(consent.headers.get('location')!);
    for (const link of [`/connect/github?code=${forged.searchParams.get('code')}`, `${forged.pathname}${forged.search}`]) {
      await page.goto(`${backend.url}${link}`, { waitUntil: 'domcontentloaded' });
      await page.getByText("This connection wasn't started from this device, so it was not completed. Start again from the connections page.").waitFor();
    }
    expect(await backend.requests('/connect/github')).toEqual([]);
  });
});

describe('linking a bank', () => {
  it('goes from the link token through the bank page to the exchange and on to the talk page', async () => {
    const page = await signedIn('saver');
    await page.goto(`${backend.url}/connect/plaid`, { waitUntil: 'domcontentloaded' });
    await page.getByRole('button', { name: 'Connect your bank' }).click();
    await page.waitForURL(/\/link\/v2\/stable\/link\.html/, { waitUntil: 'commit' });
    await page.getByRole('link', { name: 'Continue' }).click();
    await page.getByText('Bank connected.').waitFor();
    await page.waitForURL(`${backend.url}/talk`, { waitUntil: 'commit' });
    const calls = await backend.requests('/connect/plaid');
    expect(calls.map((c) => c.method)).toEqual(['POST', 'POST']);
    expect(JSON.parse(calls[1]!.body)).toEqual({ public_token: expect.stringMatching(/^public-sandbox-/) });
    expect(calls.every((c) => !((c as { query?: string }).query ?? '').includes('public_token'))).toBe(true);

    await backend.rule({ path: '/connect/plaid', method: 'POST', status: 500, times: 1 });
    await page.goto(`${backend.url}/connect/plaid`, { waitUntil: 'domcontentloaded' });
    await page.getByText('Failed to initialize bank connection. Please try again.').waitFor();
  });
});
