// Sign-in and the account page of the built web deployment in headless Chromium, against a
// stand-in of their own (its scripted faults must not reach other files). The page runs on
// "localhost", which WebAuthn accepts as a relying party: passkeys are made and used by
// Chromium's virtual authenticator and verified by the stand-in.
import path from 'node:path';
import type { ChildProcess } from 'node:child_process';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, CDPSession, Page } from 'playwright-core';
import { startStandin } from './global-setup';
import { closeContexts, keepScreenshot, launchChromium, Standin } from './support';

const root = path.resolve(import.meta.dirname, '../..');
const webRoot = path.join(path.resolve(root, process.env.BUILD_DIR ?? 'build'), 'web-e2e');

let browser: Browser;
let server: ChildProcess;
let control: Standin;
let base: string;
const contexts: BrowserContext[] = [];
let serial = 0;

beforeAll(async () => {
  const started = await startStandin(webRoot);
  server = started.process;
  control = new Standin(started.url);
  base = started.url.replace('127.0.0.1', 'localhost');
  browser = await launchChromium();
});
afterAll(async () => {
  await browser.close();
  server.kill('SIGTERM');
});
afterEach(async () => {
  await closeContexts(contexts);
  await control.reset();
});

/**
 * A fresh phone number and address per use, so tests never share an account. The numbers are
 * real US numbers in form (201 is an area code): the page sends no code to one that cannot be.
 */
function fresh(): { phone: string; digits: string; email: string } {
  serial += 1;
  const n = String(1000 + serial);
  return { phone: `+1201555${n}`, digits: `201 555 ${n}`, email: `user${serial}-${Date.now()}@example.test` };
}

async function newContext(): Promise<BrowserContext> {
  const context = await browser.newContext({ locale: 'en-US', viewport: { width: 1100, height: 900 } });
  contexts.push(context);
  return context;
}

async function open(url: string, context?: BrowserContext): Promise<Page> {
  const page = await (context ?? (await newContext())).newPage();
  await page.goto(`${base}${url}`);
  return page;
}

async function lastCode(phone: string): Promise<string> {
  const res = await fetch(`${control.url}/__control/auth/last-code?phone=${encodeURIComponent(phone)}`);
  return ((await res.json()) as { code: string }).code;
}

/** The code sent to `phone`, read once the page shows its code field: that is drawn when the send was answered. */
async function sentCode(page: Page, phone: string): Promise<string> {
  await page.getByPlaceholder('000000').waitFor();
  return lastCode(phone);
}

async function lastLink(email: string): Promise<{ link: string; token: string; state: string }> {
  const res = await fetch(`${control.url}/__control/auth/last-link?email=${encodeURIComponent(email)}`);
  return (await res.json()) as { link: string; token: string; state: string };
}

async function session(user: Record<string, unknown>): Promise<{ access_token: string; refresh_token: string }> {
  const res = await fetch(`${control.url}/__control/auth/session`, { method: 'POST', body: JSON.stringify(user) });
  return (await res.json()) as { access_token: string; refresh_token: string };
}

/** Opens `url` already signed in as a new account made through the control surface. */
async function openSignedIn(url: string, user: Record<string, unknown> = {}, context?: BrowserContext): Promise<Page> {
  const tokens = await session({ sub: `acct-${++serial}`, ...user });
  const page = await (context ?? (await newContext())).newPage();
  await page.goto(`${base}/legal/blank`, { waitUntil: 'commit' });
  await page.waitForFunction(() => document.readyState !== 'loading');
  await page.evaluate((t) => {
    localStorage.setItem('vora_token', t.access_token);
    localStorage.setItem('vora_refresh_token', t.refresh_token);
    localStorage.setItem('vora_onboarding_done', '1');
  }, tokens);
  await page.goto(`${base}${url}`);
  return page;
}

async function phoneSignIn(page: Page, who: { phone: string; digits: string }): Promise<void> {
  await page.getByPlaceholder('555 000 0000').fill(who.digits);
  await page.locator('[data-page=signin]').getByRole('button', { name: 'Continue' }).click();
  await page.getByPlaceholder('000000').fill(await sentCode(page, who.phone));
  await page.locator('[data-page=signin]').getByRole('button', { name: 'Sign in', exact: true }).click();
}

async function requestBodies(pathPrefix: string): Promise<Record<string, unknown>[]> {
  return (await control.requests(pathPrefix)).map((r) => JSON.parse(r.body || '{}') as Record<string, unknown>);
}

async function virtualAuthenticator(context: BrowserContext, page: Page, options: Record<string, unknown> = {}): Promise<CDPSession> {
  const cdp = await context.newCDPSession(page);
  await cdp.send('WebAuthn.enable', { enableUI: false });
  await cdp.send('WebAuthn.addVirtualAuthenticator', {
    options: {
      protocol: 'ctap2',
      transport: 'internal',
      hasResidentKey: true,
      hasUserVerification: true,
      isUserVerified: true,
      automaticPresenceSimulation: true,
      ...options,
    },
  });
  return cdp;
}

describe('signing in', () => {
  it('the phone row: the number field is the wider of the two and shows every typed digit', async () => {
    for (const width of [1366, 375]) {
      const context = await browser.newContext({ locale: 'en-US', viewport: { width, height: 768 } });
      contexts.push(context);
      const page = await open('/signin', context);
      const field = page.locator('#signin-phone');
      await field.click();
      await page.keyboard.type('555 010 1234');
      const box = await page.evaluate(() => {
        const select = document.querySelector('[data-page=signin] select')!.getBoundingClientRect();
        const input = document.getElementById('signin-phone') as HTMLInputElement;
        const style = getComputedStyle(input);
        const pen = document.createElement('canvas').getContext('2d')!;
        pen.font = style.font;
        return {
          select: select.width,
          field: input.getBoundingClientRect().width,
          room: input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight),
          text: pen.measureText(input.value).width,
          value: input.value,
        };
      });
      await keepScreenshot(page, `signin-phone-row-${width}`);
      expect(box.value).toBe('555 010 1234');
      expect(box.field, `at ${width} px`).toBeGreaterThan(box.select);
      // The typed number fits in the field's text box, so none of it is scrolled out of sight.
      expect(box.text).toBeGreaterThan(0);
      expect(box.room, `at ${width} px`).toBeGreaterThanOrEqual(box.text);
    }
  });

  it('by phone code, with the referral code of "/r/abc" riding along; a second tab follows', async () => {
    const who = fresh();
    const context = await newContext();
    const page = await open('/r/abc', context);
    await page.waitForURL(`${base}/signin?ref=abc`);
    const second = await open('/signin', context);
    await phoneSignIn(page, who);
    await page.waitForURL(`${base}/talk`);
    await second.waitForURL(`${base}/talk`);
    const [body] = await requestBodies('/auth/phone/verify');
    expect(body).toMatchObject({ phone: who.phone, user_region: 'US', referral_code: 'abc' });
    expect(typeof body!.session_id).toBe('string');
    expect(body).not.toHaveProperty('consent_at');
    expect(await page.evaluate(() => document.cookie)).toContain('vora_token=');
  });

  it('a consent region needs the box ticked and sends the time of the verification', async () => {
    const who = fresh();
    const page = await open('/signin');
    await page.getByLabel('Country code').selectOption('GB');
    await page.getByPlaceholder('555 000 0000').fill('07911 123456');
    const cont = page.locator('[data-page=signin]').getByRole('button', { name: 'Continue' });
    expect(await cont.isDisabled()).toBe(true);
    await page.getByRole('checkbox').check();
    await cont.click();
    const code = await sentCode(page, '+447911123456');
    await page.getByPlaceholder('000000').fill(code);
    const before = new Date().toISOString();
    await page.locator('[data-page=signin]').getByRole('button', { name: 'Sign in', exact: true }).click();
    await page.waitForURL(`${base}/talk`);
    const [body] = await requestBodies('/auth/phone/verify');
    expect(body!.user_region).toBe('GB');
    expect(String(body!.consent_at) >= before).toBe(true);
    void who;
  });

  it('a signed-in visitor is sent to the redirect target only when it stays on this site', async () => {
    const table: Array<[string, string]> = [
      ['/account', '/account'],
      ['//x', '/talk'],
      ['https://x', '/talk'],
      ['/\t/x', '/talk'],
    ];
    const page = await openSignedIn('/legal/blank');
    for (const [redirect, target] of table) {
      await page.goto(`${base}/signin?redirect=${encodeURIComponent(redirect)}`, { waitUntil: 'commit' });
      await page.waitForURL(`${base}${target}`, { waitUntil: 'commit' });
    }
  });

  it('by e-mail link: the token leaves the address bar, the add-phone step runs, no wizard covers it', async () => {
    const who = fresh();
    const context = await newContext();
    const page = await open('/signin?redirect=/account', context);
    await page.getByRole('tab', { name: 'Email' }).click();
    await page.getByPlaceholder('you@example.com').fill(who.email);
    await page.getByRole('button', { name: 'Send link' }).click();
    await page.getByText('Check your inbox.').waitFor();
    const { link } = await lastLink(who.email);
    expect(link.startsWith(`${base}/auth/callback?token=`)).toBe(true);

    const landing = await context.newPage();
    await landing.goto(`${link}&redirect=/account`);
    await landing.getByText('Add your phone number to secure your account.').waitFor();
    expect(landing.url()).toBe(`${base}/auth/callback?redirect=%2Faccount`);
    expect(await landing.getByRole('tab').count()).toBe(0);
    await phoneSignIn(landing, who);
    await landing.waitForURL(`${base}/account`);
    // The phone was added to the link's account, with its bearer.
    const [start] = await control.requests('/auth/phone/verify');
    expect(start!.headers.authorization ?? start!.headers.Authorization).toMatch(/^Bearer /);
    await landing.getByText('+1 *** ***').waitFor();
    await landing.getByText(who.email).waitFor();
  });

  it('by e-mail link into the name step for an account without a name', async () => {
    const who = fresh();
    await session({ sub: `named-${serial}`, email: who.email, phone_number: who.phone });
    const context = await newContext();
    const page = await open('/signin', context);
    await page.getByRole('tab', { name: 'Email' }).click();
    await page.getByPlaceholder('you@example.com').fill(who.email);
    await page.getByRole('button', { name: 'Send link' }).click();
    await page.getByText('Check your inbox.').waitFor();
    await page.goto((await lastLink(who.email)).link);
    await page.getByText("What's your name?").waitFor();
    await page.getByPlaceholder('Jane').fill('  Ada ');
    await page.locator('[data-page=signin]').getByRole('button', { name: 'Continue' }).click();
    await page.waitForURL(`${base}/talk`);
    expect(await requestBodies('/auth/name')).toEqual([{ first_name: 'Ada', last_name: '' }]);
  });

  it('refuses a link that another browser asked for without spending it, and says when it was already used here', async () => {
    const who = fresh();
    const asker = await open('/signin');
    await asker.getByRole('tab', { name: 'Email' }).click();
    await asker.getByPlaceholder('you@example.com').fill(who.email);
    await asker.getByRole('button', { name: 'Send link' }).click();
    await asker.getByText('Check your inbox.').waitFor();
    const { link } = await lastLink(who.email);
    const other = await open('/signin');
    await other.goto(link);
    await other.getByText('This sign-in link was requested on another device or browser.', { exact: false }).waitFor();
    expect(await control.requests('/auth/magic-link/verify')).toEqual([]);
    expect(await other.evaluate(() => localStorage.getItem('vora_token'))).toBeNull();
    // The asking browser still can use it, once.
    await asker.goto(link);
    await asker.getByText('Add your phone number to secure your account.').waitFor();
    await asker.evaluate(() => {
      localStorage.removeItem('vora_token');
      localStorage.removeItem('vora_refresh_token');
    });
    await asker.goto(link);
    await asker.getByText('This sign-in link was already used or has expired. Request a new link here.').waitFor();
    expect(await asker.getByText('requested on another device', { exact: false }).count()).toBe(0);
    expect(await control.requests('/auth/magic-link/verify')).toHaveLength(1);
  });
});

describe('passkeys', () => {
  it('registered on the account page, listed, used to sign back in after Wipe & sign out, removed', async () => {
    const who = fresh();
    const context = await newContext();
    // The onboarding wizard a new user meets is not what this test looks at.
    await context.addInitScript(() => localStorage.setItem('vora_onboarding_done', '1'));
    const page = await open('/signin?redirect=/account', context);
    await virtualAuthenticator(context, page);
    await phoneSignIn(page, who);
    await page.waitForURL(`${base}/account`);
    await page.getByRole('button', { name: 'Register a passkey' }).click();
    await page.getByText('Passkey registered.').waitFor();
    await page.getByTestId('passkey-row').getByText('Passkey', { exact: true }).waitFor();

    // Something of the user's in the local store, which the wipe must take along.
    await page.evaluate(
      () =>
        new Promise<void>((resolve, reject) => {
          const open = indexedDB.open('vora_web');
          open.onsuccess = () => {
            const tx = open.result.transaction('metadata', 'readwrite');
            tx.objectStore('metadata').put({ key: 'profile_identity', value: '{"name":"Ada"}' });
            tx.oncomplete = () => resolve();
            tx.onerror = () => reject(new Error('write failed'));
          };
        }),
    );
    // The account page lists the devices it read when it opened; this one registers itself
    // after the sign-in, so the list is read again once the stand-in has the registration.
    await expect.poll(async () => (await control.requests('/auth/device')).some((r) => r.method === 'POST' && r.path === '/auth/device')).toBe(true);
    await page.reload();
    const row = page.getByTestId('device-row').filter({ hasText: '(this device)' });
    await row.waitFor();
    const fingerprint = await page.evaluate(() => localStorage.getItem('vora_device_fingerprint'));
    // The guard moves the page to /signin in-app first; the full load follows.
    const loaded = page.waitForEvent('load');
    await row.getByRole('button', { name: 'Wipe & sign out' }).click();
    await loaded;
    expect(page.url()).toBe(`${base}/signin`);
    // The removal was sent while the token was stored, and outlived the page load.
    const removals = async () => (await control.requests(`/auth/devices/${fingerprint}`)).filter((r) => r.method === 'DELETE');
    await expect.poll(async () => (await removals()).length).toBe(1);
    const [removal] = await removals();
    expect(removal!.headers.authorization ?? removal!.headers.Authorization).toMatch(/^Bearer /);
    const left = await page.evaluate(async () => {
      const keys = Object.keys(localStorage).filter((k) => k.startsWith('vora'));
      const meta = await new Promise<unknown>((resolve) => {
        const open = indexedDB.open('vora_web');
        open.onsuccess = () => {
          const get = open.result.transaction('metadata').objectStore('metadata').get('profile_identity');
          get.onsuccess = () => resolve(get.result ?? null);
        };
      });
      return { keys, cookie: document.cookie, meta };
    });
    expect(left.keys.filter((k) => ['vora_token', 'vora_refresh_token', 'vora_device_fingerprint'].includes(k))).toEqual([]);
    expect(left.cookie).not.toContain('vora_token=');
    expect(left.meta).toBeNull();

    await page.getByRole('button', { name: 'Sign in with a passkey' }).click();
    await page.waitForURL(`${base}/talk`);
    await page.goto(`${base}/account`);
    const passkey = page.getByTestId('passkey-row');
    await passkey.getByRole('button', { name: 'Remove' }).click();
    await page.getByText('No passkeys registered.').waitFor();
    await keepScreenshot(page, 'account-page');
  });

  it("cancelling shows the sign-in page's and the account page's own texts", async () => {
    // An authenticator nobody touches: the browser gives up at the options' time limit.
    const context = await newContext();
    const page = await openSignedIn('/account', {}, context);
    await virtualAuthenticator(context, page, { automaticPresenceSimulation: false });
    await control.rule({
      path: '/auth/passkey/register',
      status: 200,
      times: 1,
      body: {
        challenge: 'AAAAAAAAAAAAAAAAAAAAAA',
        rp: { id: 'localhost', name: 'Vora' },
        user: { id: 'AAAA', name: 'ada' },
        pubKeyCredParams: [{ type: 'public-key', alg: -7 }],
        timeout: 1000,
      },
    });
    await page.getByRole('button', { name: 'Register a passkey' }).click();
    await page.getByTestId('passkey-register-error').getByText('Passkey setup was cancelled.').waitFor();

    // An authenticator holding no passkey for this site: the browser refuses at once.
    const stranger = await newContext();
    const signin = await open('/signin', stranger);
    await virtualAuthenticator(stranger, signin);
    await signin.getByRole('button', { name: 'Sign in with a passkey' }).click();
    await signin.getByTestId('passkey-error').getByText('Passkey sign-in was cancelled.').waitFor();
    expect(await signin.getByTestId('signin-error').count()).toBe(0);
  });
});

describe('phone numbers', () => {
  it.each([
    ['GB', '+44 (0)7911 123456', '+447911123456'],
    ['US', '1 415 555 2671', '+14155552671'],
    ['RU', '8 (912) 345-67-89', '+79123456789'],
    ['JM', '876-555-1234', '+18765551234'],
    ['US', '+44 20 7946 0958', '+442079460958'],
  ])('the %s row with %j sends %s and, in Arabic, shows it left to right', async (code, typed, sent) => {
    const page = await open('/signin');
    await page.evaluate(() => localStorage.setItem('vora_locale', 'ar'));
    await page.reload();
    const pane = page.locator('[data-page=signin]');
    await pane.locator('select').selectOption(code);
    await page.locator('#signin-phone').fill(typed);
    const consent = pane.locator('input[type=checkbox]');
    if (await consent.count()) await consent.check();
    await pane.locator('button[type=submit]').click();
    await page.getByPlaceholder('000000').waitFor();
    const [body] = await requestBodies('/auth/phone/start');
    expect(body?.phone).toBe(sent);
    const shown = pane.locator('bdi[dir=ltr]');
    expect(await shown.textContent()).toBe(sent);
    if (code === 'GB') await keepScreenshot(page, 'signin-ar-code-step');
  });

  it('a number that cannot be valid says so under the field, on leaving it or on Continue, and sends nothing', async () => {
    const page = await open('/signin');
    const pane = page.locator('[data-page=signin]');
    const field = page.locator('#signin-phone');
    const warning = pane.getByTestId('signin-phone-invalid');
    await field.fill('555 010 1234');
    expect(await warning.count()).toBe(0);
    await pane.locator('button[type=submit]').click();
    expect(await warning.textContent()).toBe("United States: this can't be a valid phone number. Check the digits.");
    expect(await field.getAttribute('aria-invalid')).toBe('true');
    // Another row reads the same digits anew; the right digits clear the line.
    await pane.locator('select').selectOption('RU');
    await field.fill('8 (012) 345-67-89');
    await field.blur();
    expect(await warning.textContent()).toBe("Russia: this can't be a valid phone number. Check the digits.");
    await keepScreenshot(page, 'signin-phone-not-valid');
    await field.fill('8 (912) 345-67-89');
    expect(await warning.count()).toBe(0);
    expect(await requestBodies('/auth/phone/start')).toEqual([]);
  });

  it("the account page's phone change reads a national number in the account's region and refuses one that cannot be", async () => {
    const page = await openSignedIn('/account', { phone_number: '+442079460958' });
    const pane = page.locator('[data-page=account]').getByTestId('phone');
    await pane.getByRole('button', { name: 'Change' }).click();
    const field = page.getByPlaceholder('+1 555 000 0000');
    await field.fill('07700 900123');
    await pane.getByRole('button', { name: 'Send code' }).click();
    expect(await pane.getByTestId('phone-invalid').textContent()).toBe("United Kingdom: this can't be a valid phone number. Check the digits.");
    expect(await requestBodies('/auth/phone/start')).toEqual([]);
    await field.fill('+44 (0)7400 654321');
    await pane.getByRole('button', { name: 'Send code' }).click();
    await pane.getByPlaceholder('000000').waitFor();
    const [start] = await requestBodies('/auth/phone/start');
    expect(start?.phone).toBe('+447400654321');
    await pane.getByPlaceholder('000000').fill(await lastCode('+447400654321'));
    await pane.getByRole('button', { name: 'Confirm' }).click();
    await pane.getByText('+4 *** *** 4321').waitFor();
    const [link] = await requestBodies('/auth/phone/link');
    expect(link?.phone).toBe('+447400654321');
  });
});

describe('failure views', () => {
  it('the sign-in page shows its own text for each refusal and for a network failure', async () => {
    const who = fresh();
    const page = await open('/signin');
    const pane = page.locator('[data-page=signin]');
    const errorLine = pane.getByTestId('signin-error');
    const phoneInput = page.getByPlaceholder('555 000 0000');
    const cont = pane.getByRole('button', { name: 'Continue' });

    await control.rule({ path: '/auth/phone/start', status: 429, body: { error: 'Too many attempts' }, times: 1 });
    await phoneInput.fill(who.digits);
    await cont.click();
    await errorLine.getByText('Too many attempts. Wait a few minutes.').waitFor();

    await control.rule({ path: '/auth/phone/start', status: 500, body: {}, times: 1 });
    await cont.click();
    await errorLine.getByText('Could not send code').waitFor();

    await page.route('**/auth/phone/start', (route) => route.abort('failed'));
    await cont.click();
    await errorLine.getByText("Couldn't reach Vora. Check your connection and try again.").waitFor();
    await page.unroute('**/auth/phone/start');

    await control.rule({ path: '/auth/phone/verify', status: 400, body: {}, times: 1 });
    await cont.click();
    await page.getByPlaceholder('000000').fill(await sentCode(page, who.phone));
    await pane.getByRole('button', { name: 'Sign in', exact: true }).click();
    await errorLine.getByText('Sign-in failed. Please try again.').waitFor();
    await page.getByPlaceholder('000000').fill('000000');
    await pane.getByRole('button', { name: 'Sign in', exact: true }).click();
    await errorLine.getByText(/Incorrect code. Try again.|Code expired. Request a new one./).waitFor();

    await pane.getByRole('button', { name: 'Change' }).click();
    await page.getByRole('tab', { name: 'Email' }).click();
    await control.rule({ path: '/auth/magic-link', status: 500, body: {}, times: 1 });
    await page.getByPlaceholder('you@example.com').fill(who.email);
    await pane.getByRole('button', { name: 'Send link' }).click();
    await errorLine.getByText('Failed to send link. Try again.').waitFor();
    // The backend's refusal of a malformed address reads in the page's own words.
    await page.getByPlaceholder('you@example.com').fill('ada@example');
    await pane.getByRole('button', { name: 'Send link' }).click();
    await errorLine.getByText('Enter a valid email address, like you@example.com.').waitFor();

    await control.rule({ path: '/auth/passkey/authenticate', status: 500, body: {}, times: 1 });
    await pane.getByRole('button', { name: 'Sign in with a passkey' }).click();
    await pane.getByTestId('passkey-error').getByText('Sign-in failed. Please try again.').waitFor();
    await keepScreenshot(page, 'signin-errors');
  });

  it('a refused link leaves no tokens and shows the e-mail form; a refused name save says so', async () => {
    const who = fresh();
    await session({ sub: `noname-${serial}`, email: who.email, phone_number: who.phone });
    const context = await newContext();
    const page = await open('/signin', context);
    const pane = page.locator('[data-page=signin]');
    const ask = async () => {
      await pane.getByRole('tab', { name: 'Email' }).click();
      await page.getByPlaceholder('you@example.com').fill(who.email);
      await pane.getByRole('button', { name: 'Send link' }).click();
      await page.getByText('Check your inbox.').waitFor();
      return (await lastLink(who.email)).link;
    };
    const first = await ask();
    await control.rule({ path: '/auth/magic-link/verify', status: 400, body: {}, times: 1 });
    await page.goto(first);
    await pane.getByTestId('signin-error').getByText('Sign-in link invalid or expired.').waitFor();
    await page.getByPlaceholder('you@example.com').waitFor();
    expect(await page.evaluate(() => localStorage.getItem('vora_token'))).toBeNull();

    const second = await ask();
    await control.rule({ path: '/auth/name', method: 'PATCH', status: 500, body: {}, times: 1 });
    await page.goto(second);
    await page.getByPlaceholder('Jane').fill('Ada');
    await pane.getByRole('button', { name: 'Continue' }).click();
    await pane.getByTestId('signin-error').getByText('Failed to save name. Try again.').waitFor();
  });

  it('the account page keeps what a failed save would lose and shows each failure', async () => {
    const taken = fresh();
    await session({ sub: `taken-${serial}`, email: taken.email });
    await control.rule({ path: '/auth/devices', method: 'GET', status: 500, body: {} });
    await control.rule({ path: '/referral', status: 500, body: {} });
    await control.rule({
      path: '/auth/passkey/list',
      status: 200,
      body: { passkeys: [{ credential_id: 'gone', created_at: '2026-01-05T10:00:00Z' }] },
    });
    const page = await openSignedIn('/account');
    const pane = page.locator('[data-page=account]');
    await pane.getByText('No registered devices.').waitFor();
    // The invite link is asked for on its own: its section shows while loading and goes once refused.
    await expect.poll(() => pane.getByTestId('invite').count()).toBe(0);

    // Notifications: a refused save puts the switch back and says so.
    const sms = pane.getByRole('switch', { name: 'SMS' });
    expect(await sms.getAttribute('aria-checked')).toBe('false');
    await control.rule({ path: '/user/prefs', method: 'PATCH', status: 500, body: {}, times: 1 });
    await sms.click();
    await pane.getByText("Couldn't save that change. Your previous setting is back.").waitFor();
    expect(await sms.getAttribute('aria-checked')).toBe('false');
    await sms.click();
    await pane.getByText('Saved').waitFor();
    expect(await sms.getAttribute('aria-checked')).toBe('true');

    // Phone change: a refusal without a text.
    await control.rule({ path: '/auth/phone/start', status: 500, body: {}, times: 1 });
    await pane.getByTestId('phone').getByRole('button', { name: 'Change' }).click();
    await page.getByPlaceholder('+1 555 000 0000').fill('+12015550199');
    await pane.getByRole('button', { name: 'Send code' }).click();
    await pane.getByTestId('phone').getByText('Could not send code').waitFor();

    // E-mail: the address belongs to someone else; the form keeps its input.
    const emailInput = pane.getByTestId('email').getByPlaceholder('you@example.com');
    await emailInput.fill(taken.email);
    await pane.getByRole('button', { name: 'Add email' }).click();
    await pane.getByTestId('email').getByText(/^409: /).waitFor();
    expect(await emailInput.inputValue()).toBe(taken.email);

    // A passkey the backend no longer has: the row stays with the refusal.
    await pane.getByTestId('passkey-row').getByRole('button', { name: 'Remove' }).click();
    await pane.getByTestId('passkeys').getByText(/^404: /).waitFor();
    expect(await pane.getByTestId('passkey-row').count()).toBe(1);

    // Deletion refused: the box stays and nothing is cleared.
    await control.rule({ path: '/user/delete', status: 500, body: { error: 'not now' }, times: 1 });
    await pane.getByRole('button', { name: 'Delete my account' }).click();
    await pane.getByRole('button', { name: 'Yes, delete everything' }).click();
    await pane.getByTestId('danger').getByText(/^500: /).waitFor();
    expect(await page.evaluate(() => localStorage.getItem('vora_token'))).not.toBeNull();
    await keepScreenshot(page, 'account-errors');
  });

  it('in Arabic the phone number and the address read left to right', async () => {
    const page = await openSignedIn('/account', { phone_number: '+15550109999', email: 'ada@example.test' });
    await page.evaluate(() => localStorage.setItem('vora_locale', 'ar'));
    await page.reload();
    const pane = page.locator('[data-page=account]');
    // The first character of the text is drawn left of its last one.
    const leftToRight = (text: string) =>
      pane.getByText(text, { exact: true }).evaluate((el) => {
        const node = el.firstChild as Text;
        const range = document.createRange();
        const left = (at: number) => {
          range.setStart(node, at);
          range.setEnd(node, at + 1);
          return range.getBoundingClientRect().left;
        };
        return left(0) < left(node.length - 1);
      });
    expect(await leftToRight('+1 *** *** 9999')).toBe(true);
    expect(await leftToRight('ada@example.test')).toBe(true);
    await keepScreenshot(page, 'account-ar-contacts');
  });

  it.each([
    ['ar', 'right', 'left'],
    ['en', 'left', 'right'],
  ])('in %s a switch shows its knob inside the track, on the %s when off and the %s when on', async (locale, offSide, onSide) => {
    const page = await openSignedIn('/account');
    await page.evaluate((l) => localStorage.setItem('vora_locale', l), locale);
    await page.reload();
    const pane = page.locator('[data-page=account]');
    await pane.getByTestId('danger').waitFor();
    const sides = () =>
      pane.getByRole('switch').evaluateAll((switches) =>
        switches.map((s) => {
          const track = s.getBoundingClientRect();
          const knob = s.querySelector('span')!.getBoundingClientRect();
          const inside = knob.left >= track.left && knob.right <= track.right;
          const side = knob.left + knob.width / 2 < track.left + track.width / 2 ? 'left' : 'right';
          return { on: s.getAttribute('aria-checked') === 'true', side: inside ? side : 'outside' };
        }),
      );
    const expected = (list: Array<{ on: boolean }>) => list.map(({ on }) => ({ on, side: on ? onSide : offSide }));
    const before = await sides();
    expect(before.some((s) => s.on) && before.some((s) => !s.on)).toBe(true);
    expect(before).toEqual(expected(before));
    // The first switch (SMS) turned on moves its knob across.
    await pane.getByRole('switch').first().click();
    await expect.poll(async () => (await sides())[0]).toEqual({ on: true, side: onSide });
  });

  it('an opening request that fails outright hides the lists; a completed deletion signs out', async () => {
    const context = await newContext();
    await context.route('**/auth/passkey/list', (route) => route.abort('failed'));
    const page = await openSignedIn('/account', {}, context);
    const pane = page.locator('[data-page=account]');
    await pane.getByTestId('danger').waitFor();
    expect(await pane.getByTestId('devices').count()).toBe(0);
    await pane.getByRole('button', { name: 'Delete my account' }).click();
    await pane.getByRole('button', { name: 'Yes, delete everything' }).click();
    await page.waitForURL(`${base}/signin?deleted=1`);
    expect(await page.evaluate(() => localStorage.getItem('vora_token'))).toBeNull();
  });
});
