import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { cityListScripts, closeContexts, keepScreenshot, launchChromium, Standin, workerStandinUrl } from './support';

// The profile page, the onboarding wizard and the account settings sections in real Chromium
// against the backend stand-in (IndexedDB storage, the stand-in's sync endpoints).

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

interface Session {
  access_token: string;
  refresh_token: string;
}

let users = 0;
async function session(user: Record<string, unknown> = {}): Promise<Session> {
  const res = await fetch(`${standin.url}/__control/auth/session`, {
    method: 'POST',
    body: JSON.stringify({ sub: `profile-user-${++users}-${Date.now()}`, ...user }),
  });
  if (!res.ok) throw new Error(`session refused: ${res.status}`);
  return (await res.json()) as Session;
}

async function open(path: string, s: Session, storage: Record<string, string> = {}): Promise<Page> {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  contexts.push(context);
  const seeded = { vora_token: s.access_token, vora_refresh_token: s.refresh_token, ...storage };
  await context.addInitScript((entries) => {
    if (sessionStorage.getItem('__seeded')) return;
    sessionStorage.setItem('__seeded', '1');
    for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
  }, seeded);
  const page = await context.newPage();
  await page.goto(`${standin.url}${path}`);
  return page;
}

/** Writes a metadata value the way the browser store keeps it (IndexedDB "vora_web"). */
async function putMeta(page: Page, key: string, value: string): Promise<void> {
  await page.evaluate(
    ([k, v]) =>
      new Promise<void>((resolve, reject) => {
        const req = indexedDB.open('vora_web');
        req.onsuccess = () => {
          const tx = req.result.transaction('metadata', 'readwrite');
          tx.objectStore('metadata').put({ key: k, value: v });
          tx.oncomplete = () => {
            req.result.close();
            resolve();
          };
          tx.onerror = () => reject(tx.error);
        };
        req.onerror = () => reject(req.error);
      }),
    [key, value] as const,
  );
}

const dots = (page: Page) => page.$$eval('[data-testid=onboarding-dots] span', (els) => els.length);

describe('onboarding', () => {
  it('walks a new user through the wizard once; with the name known it has four steps, and Skip ends it for good', async () => {
    const page = await open('/profile', await session());
    await page.waitForSelector('[data-testid=onboarding-wizard]');
    // the city lists load only once a state is chosen
    expect(await cityListScripts(page)).toEqual([]);
    expect(await dots(page)).toBe(5);
    await page.getByRole('button', { name: 'Get Started' }).click();
    await page.getByPlaceholder('Your first name').fill('Ada');
    await page.getByPlaceholder('Your first name').press('Enter');
    await page.getByText('Enable your microphone').waitFor();
    const wizard = page.getByTestId('onboarding-wizard');
    await wizard.getByRole('button', { name: 'Continue' }).click();
    await page.getByText('Where are you located?').waitFor();
    await page.getByRole('combobox', { name: 'Country' }).selectOption('DE');
    await page.getByRole('combobox', { name: 'State / Province / Region' }).selectOption('BE');
    await page.getByRole('combobox', { name: 'City' }).selectOption('Charlottenburg');
    expect(await cityListScripts(page)).toHaveLength(1);
    await wizard.getByRole('button', { name: 'Continue' }).click();
    await page.getByRole('button', { name: "Got it, let's go" }).click();
    await page.waitForURL(/\/talk$/);
    expect(await page.locator('[data-testid=onboarding-wizard]').count()).toBe(0);
    // A new page of the same browser profile: the wizard does not return.
    const context = page.context();
    await page.close();
    const again = await context.newPage();
    await again.goto(`${standin.url}/profile`);
    await again.getByRole('heading', { name: 'Profile' }).waitFor();
    expect(await again.locator('[data-testid=onboarding-wizard]').count()).toBe(0);

    // The local flag lost: the wizard returns, without the name step now that the name is stored.
    await again.evaluate(() => localStorage.removeItem('vora_onboarding_done'));
    const third = await context.newPage();
    await again.close();
    await third.goto(`${standin.url}/profile`);
    await third.waitForSelector('[data-testid=onboarding-wizard]');
    // The wizard reads the stored name once it is up, then leaves out the name step.
    await expect.poll(() => dots(third)).toBe(4);
    await third.getByRole('button', { name: 'Skip setup' }).click();
    await third.waitForSelector('[data-testid=onboarding-wizard]', { state: 'detached' });
    expect(new URL(third.url()).pathname).toBe('/profile');
    expect(await third.evaluate(() => localStorage.getItem('vora_onboarding_done'))).toBe('1');
  });

  it('the name given at setup stays with its account: after a sign-out the next account neither sees nor saves it', async () => {
    const ada = await session();
    const page = await open('/profile', ada);
    await page.getByRole('button', { name: 'Get Started' }).click();
    await page.getByPlaceholder('Your first name').fill('Noor');
    await page.getByPlaceholder('Your first name').press('Enter');
    await page.getByText('Enable your microphone').waitFor();
    await page.getByRole('button', { name: 'Skip setup' }).click();
    // The profile reads the name when it opens.
    await page.reload();
    await page.getByText('Noor', { exact: true }).waitFor();
    await page.click('button[aria-label=Menu]');
    await Promise.all([page.waitForURL('**/signin'), page.click('text=Sign out')]);

    // Another account signs in on the same browser profile.
    const grace = await session();
    await page.evaluate((s) => {
      localStorage.setItem('vora_token', s.access_token);
      localStorage.setItem('vora_refresh_token', s.refresh_token);
      localStorage.setItem('vora_onboarding_done', '1');
    }, grace);
    await page.goto(`${standin.url}/profile`);
    await page.getByText('No name set').waitFor();
    expect(await page.getByText('Noor').count()).toBe(0);
    await page.getByRole('button', { name: 'Edit', exact: true }).first().click();
    expect(await page.getByLabel('Name', { exact: true }).inputValue()).toBe('');
    await keepScreenshot(page, 'profile-next-account');

    // The first account back: its name is still its own.
    await page.evaluate((s) => {
      localStorage.setItem('vora_token', s.access_token);
      localStorage.setItem('vora_refresh_token', s.refresh_token);
    }, ada);
    await page.goto(`${standin.url}/profile`);
    await page.getByText('Noor', { exact: true }).waitFor();
  });

  it('never shows the wizard to an account that already has a name', async () => {
    const page = await open('/profile', await session({ first_name: 'Grace' }));
    await page.getByRole('heading', { name: 'Profile' }).waitFor();
    await page.waitForFunction(() => localStorage.getItem('vora_onboarding_done') === '1');
    expect(await page.locator('[data-testid=onboarding-wizard]').count()).toBe(0);
  });
});

describe('profile page', () => {
  it('keeps edits across a reload and uploads them with the context', async () => {
    const s = await session({ first_name: 'Ada' });
    const page = await open('/profile', s, { vora_onboarding_done: '1' });
    await page.getByText('No name set').waitFor();
    await page.getByRole('button', { name: 'Edit', exact: true }).first().click();
    // "Edit" moves the focus into the name field 50 ms later; typing elsewhere before that
    // would land in the name when it does.
    await page.waitForFunction(() => document.activeElement?.id === 'identity-name');
    await page.getByLabel('Name', { exact: true }).fill('Ada Lovelace');
    await page.getByLabel('Location', { exact: true }).fill('London, UK');
    await page.getByRole('button', { name: 'Save', exact: true }).click();
    await page.getByText('Ada Lovelace').waitFor();
    await page.getByRole('region', { name: 'Career' }).getByRole('button', { name: '+ Add' }).click();
    await page.getByLabel('Title', { exact: true }).fill('Analyst');
    await page.getByRole('button', { name: 'Add', exact: true }).click();
    await page.getByText('Analyst').waitFor();
    // The lists' write has finished once "Saving..." is gone.
    await page.getByText('Saving...').waitFor({ state: 'detached' });

    await page.reload();
    await page.getByText('Ada Lovelace').waitFor();
    await page.getByText('Analyst').waitFor();
    expect(await page.getByRole('img', { name: 'Avatar for Ada Lovelace' }).textContent()).toBe('AL');

    // The identity is stored encrypted on the device and uploaded in the clear to the account.
    const stored = await page.evaluate(
      () =>
        new Promise<string>((resolve) => {
          const req = indexedDB.open('vora_web');
          req.onsuccess = () => {
            const get = req.result.transaction('metadata').objectStore('metadata').get('profile_identity');
            get.onsuccess = () => resolve((get.result as { value: string }).value);
          };
        }),
    );
    expect(stored.startsWith('enc1:')).toBe(true);
    // The name goes to the account beside the local save, without holding it up.
    await expect.poll(async () => JSON.parse((await standin.requests('/auth/name'))[0]?.body ?? '{}')).toEqual({ name: 'Ada Lovelace' });
    await expect
      .poll(
        async () => {
          const latest = new Map<string, string>();
          for (const r of await standin.requests('/sync/context')) {
            if (r.method !== 'POST') continue;
            for (const e of (JSON.parse(r.body) as { entries: Array<{ key: string; value: string }> }).entries) latest.set(e.key, e.value);
          }
          const career = latest.get('profile_career_goals');
          const identity = latest.get('profile_identity');
          return [career ? JSON.parse(career)[0]?.title : null, identity ? JSON.parse(identity).name : null];
        },
        { timeout: 30_000, interval: 500 },
      )
      .toEqual(['Analyst', 'Ada Lovelace']);
  });

  it('applies one suggestion from learned facts, dismisses another for good, and shares the QR drawn on the page', async () => {
    const page = await open('/profile', await session({ first_name: 'Ada' }), { vora_onboarding_done: '1' });
    await page.getByRole('heading', { name: 'Profile' }).waitFor();
    await putMeta(page, 'profile', JSON.stringify({ job_title: 'Engineer', city: 'Oslo' }));
    await page.reload();
    const panel = page.getByRole('region', { name: 'From your conversations' });
    await panel.waitFor();
    await panel.locator('[data-suggestion="identity:location"]').getByRole('button', { name: 'Dismiss' }).click();
    await panel.locator('[data-suggestion="career:occupation"]').getByRole('button', { name: 'Add' }).click();
    await page.getByRole('button', { name: 'Add', exact: true }).click();
    await page.getByRole('region', { name: 'Career' }).getByText('Engineer', { exact: true }).first().waitFor();
    await page.getByText('Saving...').waitFor({ state: 'detached' });
    await page.reload();
    await page.getByRole('region', { name: 'Career' }).getByText('Engineer', { exact: true }).first().waitFor();
    expect(await page.getByRole('region', { name: 'From your conversations' }).count()).toBe(0);

    await page.getByRole('button', { name: 'Share profile QR code' }).click();
    const dialog = page.getByRole('dialog', { name: 'Your Vora Profile' });
    await dialog.waitFor();
    expect(await dialog.locator('svg path').count()).toBeGreaterThan(0);
    expect(await dialog.getByText(/\/r\/[A-Za-z0-9_-]+$/).count()).toBe(1);
    await keepScreenshot(page, 'profile-qr');
  });
});

describe('account settings', () => {
  it('reloads in Arabic, right to left, after the language choice, asking for no file the English page does not', async () => {
    const page = await open('/account', await session({ first_name: 'Ada' }), { vora_onboarding_done: '1' });
    // The catalogs of every locale come with the entry: the Arabic page needs no file that the
    // English page does not load too.
    const files = (paths: string[]) => paths.filter((path) => /^\/assets\/|\.json$/.test(path) && !path.startsWith('/api/'));
    const asked: string[] = [];
    page.on('request', (request) => {
      if (new URL(request.url()).origin === new URL(page.url()).origin) asked.push(new URL(request.url()).pathname);
    });
    await page.getByRole('combobox', { name: 'Language' }).selectOption('ar');
    await page.waitForFunction(() => document.documentElement.dir === 'rtl' && document.body.innerText.includes('زامن الآن'));
    await page.waitForLoadState('networkidle');
    expect(await page.evaluate(() => localStorage.getItem('vora_locale'))).toBe('ar');
    expect(await page.getByRole('combobox', { name: 'اللغة' }).inputValue()).toBe('ar');
    // The same page in English, in a context of its own. Some of its files load once the page
    // is up (the talk page's chunk for a signed-in user), at a moment that depends on the
    // machine's speed, so its files are read until they hold every file the Arabic page asked
    // for; a file only the Arabic page asks for never turns up.
    const english = await open('/account', await session({ first_name: 'Ada' }), { vora_onboarding_done: '1' });
    await english.getByRole('combobox', { name: 'Language' }).waitFor();
    const arabicOnly = async () => {
      const loaded = new Set(await english.evaluate(() => performance.getEntriesByType('resource').map((e) => new URL(e.name).pathname)));
      return [...new Set(files(asked))].filter((path) => !loaded.has(path));
    };
    await expect.poll(arabicOnly).toEqual([]);
  });

  it('Sync Now updates the figures and the time, and shows a failure when the backend fails', async () => {
    const s = await session({ first_name: 'Ada' });
    // Another device's conversation, to be taken over.
    await fetch(`${standin.url}/sync/conversations`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${s.access_token}`, 'Content-Type': 'application/json' },
      body: JSON.stringify({ turns: [{ device_id: 'other-device', turn_at: new Date().toISOString(), user_message: 'hi', assistant_message: 'hello' }] }),
    });
    const page = await open('/account', s, { vora_onboarding_done: '1', vora_sync_conversations: 'true' });
    await page.getByTestId('sync-stats').getByText('0 conversations', { exact: false }).waitFor();
    await page.getByRole('button', { name: 'Sync Now' }).click();
    await page.getByRole('button', { name: 'Synced' }).waitFor();
    await page.getByText(/Last synced/).waitFor();
    await page.getByTestId('sync-stats').getByText('1 conversation', { exact: false }).waitFor();
    const shown = await page.getByText(/Last synced/).textContent();

    await standin.rule({ path: '/sync/context', status: 500 });
    await page.getByRole('button', { name: 'Sync Now' }).waitFor();
    await page.getByRole('button', { name: 'Sync Now' }).click();
    await page.getByRole('button', { name: 'Failed — try again' }).waitFor();
    expect(await page.getByText(/Last synced/).textContent()).toBe(shown);
  });
});
