import { mkdtempSync, readdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import type { ChildProcess } from 'node:child_process';
import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { QRCodeSVG } from 'qrcode.react';
import jsQR from 'jsqr';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { startStandin } from './global-setup';
import { closeContexts, keepScreenshot, launchChromium, seedStorage, Standin } from './support';

// The wallet pages of the built front end in Chromium against a stand-in of their own: the
// wallet SDK's chunk is replaced by a fake module that settles each challenge through the
// stand-in's control surface (playing the provider's servers), and the camera is Chromium's
// fake device playing a clip of a contact QR code.

const root = path.resolve(import.meta.dirname, '../..');
const webRoot = path.join(path.resolve(root, process.env.BUILD_DIR ?? 'build'), 'web-e2e');
const FRIEND = 'wallet-friend-0123456789';
let browser: Browser;
let site: Standin;
let server: ChildProcess;
const contexts: BrowserContext[] = [];

/** A YUV4MPEG2 clip of one still frame showing `text` as a QR code on white. */
function qrClip(text: string): string {
  const svg = renderToStaticMarkup(createElement(QRCodeSVG, { value: text, size: 100 }));
  const modules = Number(/viewBox="0 0 (\d+) \d+"/.exec(svg)?.[1]);
  const scale = 8;
  const size = 480;
  const offset = Math.floor((size - modules * scale) / 2);
  const y = Buffer.alloc(size * size, 235);
  for (const m of svg.matchAll(/M(\d+)[ ,](\d+)\s*h(\d+)v1H\d+z/g)) {
    const [x0, row, run] = [Number(m[1]), Number(m[2]), Number(m[3])];
    for (let py = 0; py < scale; py++) {
      const line = (offset + row * scale + py) * size;
      y.fill(16, line + offset + x0 * scale, line + offset + (x0 + run) * scale);
    }
  }
  const chroma = Buffer.alloc((size / 2) * (size / 2) * 2, 128);
  const file = path.join(mkdtempSync(path.join(tmpdir(), 'vora-qr-')), 'qr.y4m');
  writeFileSync(file, Buffer.concat([Buffer.from(`YUV4MPEG2 W${size} H${size} F10:1 Ip A1:1 C420jpeg\nFRAME\n`), y, chroma]));
  return file;
}

beforeAll(async () => {
  const started = await startStandin(webRoot);
  server = started.process;
  site = new Standin(started.url);
  browser = await launchChromium([
    '--use-fake-ui-for-media-stream',
    '--use-fake-device-for-media-stream',
    `--use-file-for-fake-video-capture=${qrClip(`vora:user:${FRIEND}`)}`,
  ]);
});
afterAll(async () => {
  await browser.close();
  server.kill('SIGTERM');
});
afterEach(async () => {
  await closeContexts(contexts);
  await site.reset();
});

async function control<T>(pathname: string, body: unknown): Promise<T> {
  const res = await fetch(`${site.url}${pathname}`, { method: 'POST', body: JSON.stringify(body) });
  return (await res.json()) as T;
}

async function signedIn(user: Record<string, string>): Promise<Record<string, string>> {
  const s = await control<{ access_token: string; refresh_token: string }>('/__control/auth/session', user);
  return { vora_token: s.access_token, vora_refresh_token: s.refresh_token };
}

/** The fake wallet SDK: records its calls and settles each challenge at the stand-in. */
const fakeSdk = (base: string) => `
const calls = (window.__sdkCalls ??= []);
export class W3SSdk {
  setAppSettings(s) { calls.push(['app', s.appId]); }
  setAuthentication(a) { calls.push(['auth', typeof a.userToken, typeof a.encryptionKey]); }
  getDeviceId() { calls.push(['device']); return Promise.resolve('device-1'); }
  execute(id, done) {
    calls.push(['execute', id]);
    fetch(${JSON.stringify(base)} + '/__control/wallet/challenges/' + id, { method: 'POST', body: '{"status":"complete"}' })
      .then(() => done(undefined), (e) => done(e));
  }
}`;

async function open(pathname: string, storage: Record<string, string> = {}): Promise<Page> {
  const context = await browser.newContext({ viewport: { width: 900, height: 1000 }, locale: 'en-US' });
  contexts.push(context);
  await context.grantPermissions(['clipboard-read', 'clipboard-write', 'camera'], { origin: site.url });
  await context.route('**/assets/circleSdk-*.js', (route) =>
    route.fulfill({ contentType: 'text/javascript', body: fakeSdk(site.url) }),
  );
  await seedStorage(context, { vora_onboarding_done: '1', ...storage });
  const page = await context.newPage();
  await page.goto(`${site.url}${pathname}`);
  return page;
}

/** The wallet page of a new user credited `micros`, with the wallet set up through the SDK. */
async function readyWallet(sub: string, micros: number): Promise<Page> {
  const storage = await signedIn({ sub });
  await control('/__control/wallet/account', { sub, amount_usdc: micros });
  const page = await open('/wallet', storage);
  await page.click('[data-testid=cash-setup] >> text=Create wallet');
  await page.waitForSelector('[data-testid=cash-ready]');
  return page;
}

/** Decodes the QR code drawn by the `index`th SVG QR of the page with jsQR. */
async function decodeShownQr(page: Page, selector: string): Promise<string | undefined> {
  const { data, size } = await page.locator(selector).first().evaluate(async (svg) => {
    const side = 300;
    const image = new Image();
    const markup = new XMLSerializer().serializeToString(svg);
    image.src = URL.createObjectURL(new Blob([markup], { type: 'image/svg+xml' }));
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = canvas.height = side;
    const ctx = canvas.getContext('2d')!;
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, side, side);
    ctx.drawImage(image, 30, 30, side - 60, side - 60);
    return { data: Array.from(ctx.getImageData(0, 0, side, side).data), size: side };
  });
  return jsQR(Uint8ClampedArray.from(data), size, size)?.data;
}

describe('cash wallet', () => {
  it('shows the waitlist card signed out and links to early access', async () => {
    const page = await open('/wallet');
    await page.waitForSelector('[data-testid=cash-waitlist] >> text=Cash is coming');
    expect(await page.title()).toBe('Wallet — Vora');
    await page.click('text=Join the waitlist');
    await page.waitForSelector('[data-testid=wallet-waitlist]');
    expect(new URL(page.url()).pathname).toBe('/wallet/early-access');
  });

  it('sets up through the SDK challenge, then receives, sends and adds money', async () => {
    const page = await readyWallet('wallet-ana', 25_000_000);
    const calls = await page.evaluate(() => (window as unknown as { __sdkCalls: unknown[][] }).__sdkCalls);
    expect(calls.map((c) => c[0])).toEqual(['app', 'auth', 'device', 'execute']);
    expect(calls[1]).toEqual(['auth', 'string', 'string']);
    await page.waitForSelector('[data-testid=cash-balance]:text("$25.00")');
    expect(await page.locator('[data-testid=cash-transaction]').count()).toBe(1);

    // Receive: the QR shows the address, which copies to the clipboard.
    const address = (await page.locator('[data-testid=receive-address]').textContent())!;
    expect(address).toMatch(/^0x[0-9a-f]{40}$/);
    expect(await decodeShownQr(page, '[data-testid=receive-card] svg')).toBe(address);
    await page.click('[data-testid=receive-copy]');
    await page.waitForSelector('[data-testid=receive-copy]:text("Copied")');
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(address);

    // Send: the parsed amount shows before the PIN challenge; the balance follows.
    await page.click('[data-testid=tile-send]');
    const to = '0x' + 'ab'.repeat(20);
    await page.fill('[data-testid=send-recipient]', `  ${to} `);
    await page.fill('[data-testid=send-amount]', '2.50');
    expect(await page.locator('[data-amount-preview]').textContent()).toBe("You're sending 2.50 USDC");
    await page.click('[data-testid=send-confirm]');
    await page.waitForSelector('[data-testid=send-sent]');
    expect(await page.inputValue('[data-testid=send-recipient]')).toBe('');
    // A new amount being typed (here one that is refused) takes the last payment's line away.
    await page.fill('[data-testid=send-amount]', '-5');
    await page.waitForSelector('[data-amount-problem=sign]');
    expect(await page.locator('[data-testid=send-sent]').count()).toBe(0);
    await page.waitForSelector('[data-testid=cash-balance]:text("$22.50")');
    expect(await page.locator('[data-testid=cash-transaction]').first().textContent()).toContain('−$2.50');
    const [transfer] = await site.requests('/wallet/circle/transfer');
    expect(JSON.parse(transfer!.body)).toEqual({ to, amount: '2.5' });
    await keepScreenshot(page, 'wallet-cash');

    // Add money opens the on-ramp page the backend made.
    await page.click('[data-testid=tile-add-money]');
    await page.waitForURL(/\/onramp\/checkout\?session=/);
  });
});

/** Types `text` key by key into the emptied amount field. */
async function typeAmount(page: Page, text: string): Promise<void> {
  const field = page.locator('[data-testid=send-amount]');
  await field.fill('');
  await field.pressSequentially(text);
  expect(await field.inputValue()).toBe(text);
}

describe('the amount field', () => {
  // Per language: texts refused with their reason, and one amount sent exactly as it read.
  const languages: Array<{ locale: string; refused: Array<[string, string]>; typed: string; preview: string; sent: string }> = [
    {
      locale: 'en',
      refused: [['12,50', 'grouping'], ['1e400', 'exponent'], ['-5', 'sign'], ['9'.repeat(40), 'tooLarge'], ['1.1234567', 'decimals'], ['2.5.', 'marks'], ['0', 'zero']],
      typed: '1,000.50',
      preview: "You're sending 1,000.50 USDC",
      sent: '1000.5',
    },
    { locale: 'de', refused: [['12.50', 'grouping'], ['12,50 €', 'characters']], typed: '1.000', preview: 'Du sendest 1.000,00 USDC', sent: '1000' },
    { locale: 'fr', refused: [['12.50', 'characters'], ['1 00,5', 'grouping']], typed: '1 234,5', preview: 'Vous envoyez 1\u202f234,50 USDC', sent: '1234.5' },
    { locale: 'ja', refused: [['１２，５', 'grouping']], typed: '１２．５', preview: '12.50 USDC を送金します', sent: '12.5' },
    { locale: 'ar', refused: [['12,50', 'grouping'], ['−٥', 'sign']], typed: '١٢٫٥', preview: 'سترسل 12.50 USDC', sent: '12.5' },
    { locale: 'hi', refused: [['१,२३,४', 'grouping']], typed: '१,२३४.५', preview: 'आप 1,234.50 USDC भेज रहे हैं', sent: '1234.5' },
  ];

  it('keeps the text as typed, refuses what is not one amount with its reason and sends what it previewed', async () => {
    const page = await readyWallet('wallet-amounts', 10_000_000_000);
    const to = '0x' + 'cd'.repeat(20);
    const english = new Map<string, string>();

    for (const { locale, refused, typed, preview, sent } of languages) {
      await page.evaluate((l) => localStorage.setItem('vora_locale', l), locale);
      await page.reload();
      await page.click('[data-testid=tile-send]');
      await page.fill('[data-testid=send-recipient]', to);
      // The address runs left to right in every language, its "0x" first.
      expect(await page.locator('[data-testid=send-recipient]').evaluate((el) => getComputedStyle(el).direction)).toBe('ltr');
      const send = page.locator('[data-testid=send-confirm]');
      for (const [text, problem] of refused) {
        await typeAmount(page, text);
        const note = page.locator(`[data-amount-problem="${problem}"]`);
        await note.waitFor();
        const message = (await note.textContent())!;
        if (locale === 'en') english.set(problem, message);
        else if (english.has(problem)) expect(message).not.toBe(english.get(problem));
        expect(await send.isDisabled()).toBe(true);
      }
      await typeAmount(page, typed);
      expect(await page.locator('[data-amount-preview]').textContent()).toBe(preview);
      await send.click();
      await page.waitForSelector('[data-testid=send-sent]');
      const transfers = await site.requests('/wallet/circle/transfer');
      expect(JSON.parse(transfers.at(-1)!.body)).toEqual({ to, amount: sent });
    }
    expect(english.get('grouping')).toBe('A grouping mark is out of place. Write the amount like 1,234.50.');
    expect(english.get('tooLarge')).toBe('That amount has more digits than can be sent exactly.');

    // Max writes the balance as this language types it, and it reads back as the balance.
    await page.evaluate(() => localStorage.setItem('vora_locale', 'de'));
    await page.reload();
    await page.waitForSelector('[data-testid=cash-balance]:text("$5,505.50")');
    await page.click('[data-testid=tile-send]');
    await page.click('[data-testid=send-max]');
    expect(await page.inputValue('[data-testid=send-amount]')).toBe('5505,5');
    expect(await page.locator('[data-amount-preview]').textContent()).toBe('Du sendest 5.505,50 USDC');
  });
});

describe('identity panel', () => {
  it('presents a verified credential and scans a contact from the camera into a connection', async () => {
    await signedIn({ sub: FRIEND });
    const bo = await signedIn({ sub: 'wallet-bo' });
    const page = await open('/wallet', bo);
    await page.click('[role=tab]:text("Identity")');
    await page.waitForSelector('[data-testid=credential-card]');
    expect(await page.locator('[data-testid=credential-card]').count()).toBe(2);
    await page.locator('[data-testid=credential-card] >> text=Present').first().click();
    await page.waitForSelector('[data-testid=presenting-status]:text("✓ Verified by vorame")');
    expect(await decodeShownQr(page, '[data-testid=presenting] svg')).toMatch(/^vora:vc:urn:vc:[0-9a-f]+$/);
    await page.click('[data-testid=presenting] >> text=Done');

    await page.click('[data-testid=connections-scan]');
    await page.waitForSelector('[data-testid=connection-row]');
    expect(await page.locator('[data-testid=qr-scanner]').count()).toBe(0);
    expect(await page.locator('[data-testid=connection-name]').textContent()).toBe('Vora contact ✓');
    const added = (await site.requests('/wallet/connections')).find((r) => r.method === 'POST');
    expect(JSON.parse(added!.body)).toEqual({ user_id: FRIEND });

    // A refused delete puts the row back with a message.
    const [row] = (await (await fetch(`${site.url}/wallet/connections`, { headers: { authorization: `Bearer ${bo.vora_token}` } })).json()) as Array<{ id: string }>;
    await site.rule({ path: `/wallet/connections/${row!.id}`, method: 'DELETE', status: 500, body: '{}' });
    await page.click('[data-testid=connection-row] >> text=Remove');
    await page.waitForSelector('[data-testid=connection-remove-error]');
    expect(await page.locator('[data-testid=connection-row]').count()).toBe(1);
  });
});

describe('early access', () => {
  it('prefills a signed-in user and joins the waitlist', async () => {
    const page = await open('/wallet/early-access', await signedIn({ sub: 'wallet-cy', email: 'cy@example.org', user_region: 'jm' }));
    await page.waitForFunction(() => (document.querySelector('[data-testid=waitlist-country]') as HTMLSelectElement | null)?.value === 'JM');
    expect(await page.inputValue('[data-testid=waitlist-email]')).toBe('cy@example.org');
    expect(await page.title()).toBe('Vora Wallet — Early Access');
    await page.fill('[data-testid=waitlist-email]', ' cy2@example.org');
    await page.click('[data-testid=waitlist-submit]');
    await page.waitForSelector('[data-testid=waitlist-done]');
    const entries = await (await fetch(`${site.url}/__control/wallet/waitlist`)).json();
    expect(entries).toEqual([{ email: 'cy2@example.org', region: 'Jamaica', sub: 'wallet-cy' }]);

  });
});

describe('wallet SDK bundle', () => {
  it('is a chunk of its own that evaluates in the browser and yields the wallet class', async () => {
    const chunk = readdirSync(path.join(webRoot, 'assets')).find((f) => /^circleSdk-.*\.js$/.test(f));
    expect(chunk).toBeDefined();
    const context = await browser.newContext();
    contexts.push(context);
    const page = await context.newPage();
    await page.goto(`${site.url}/wallet/early-access`);
    expect(await page.evaluate(`import(${JSON.stringify(`/assets/${chunk}`)}).then((m) => typeof m.W3SSdk)`)).toBe('function');
  });
});
