import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { QRCodeSVG } from 'qrcode.react';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { closeContexts, launchChromium, Standin, workerStandinUrl } from './support';

// The operator wallet in real Chromium against the stand-in's operator ledger (XCD at 2.7 per
// USDC unless a test sets another rate), with a fake camera that shows one payment QR code.

const standin = new Standin(workerStandinUrl());
const run = Date.now().toString(36);
const SCANNED_ID = `user-scan-${run}`;
let browser: Browser;
const contexts: BrowserContext[] = [];

/** A .y4m clip of a still QR code of `text`, for Chromium's fake camera. */
function qrClip(text: string): string {
  const svg = renderToStaticMarkup(createElement(QRCodeSVG, { value: text, level: 'L', marginSize: 0 }));
  const size = Number(/viewBox="0 0 (\d+)/.exec(svg)![1]);
  const dark = new Set<string>();
  for (const m of svg.matchAll(/M(\d+)[ ,](\d+)\s*h(\d+)v1H\d+z/g))
    for (let dx = 0; dx < Number(m[3]); dx++) dark.add(`${Number(m[1]) + dx},${m[2]}`);
  const W = 640, H = 480, scale = 10;
  const x0 = (W - size * scale) / 2, y0 = (H - size * scale) / 2;
  const y = Buffer.alloc(W * H, 235);
  for (let py = 0; py < H; py++)
    for (let px = 0; px < W; px++) {
      const mx = Math.floor((px - x0) / scale), my = Math.floor((py - y0) / scale);
      if (px >= x0 && py >= y0 && mx < size && my < size && dark.has(`${mx},${my}`)) y[py * W + px] = 16;
    }
  const chroma = Buffer.alloc((W / 2) * (H / 2) * 2, 128);
  const frame = Buffer.concat([Buffer.from('FRAME\n'), y, chroma]);
  const file = path.join(mkdtempSync(path.join(tmpdir(), 'vora-qr-')), 'qr.y4m');
  writeFileSync(file, Buffer.concat([Buffer.from(`YUV4MPEG2 W${W} H${H} F10:1 Ip A1:1 C420jpeg\n`), frame, frame, frame]));
  return file;
}

beforeAll(async () => {
  browser = await launchChromium([
    '--use-fake-ui-for-media-stream',
    '--use-fake-device-for-media-stream',
    `--use-file-for-fake-video-capture=${qrClip(`VORA:USER:${SCANNED_ID}`)}`,
  ]);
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

async function control(pathname: string, body: unknown): Promise<unknown> {
  const res = await fetch(`${standin.url}/__control/${pathname}`, { method: 'POST', body: JSON.stringify(body) });
  return res.json();
}

const user = (sub: string, extra: Record<string, unknown> = {}) => control('auth/session', { sub, ...extra }) as Promise<Session>;

let seq = 0;
/** A fresh operator with `balance_micros` and wallet overrides, and the wallet page open. */
async function operatorPage(wallet: Record<string, unknown> = {}): Promise<{ page: Page; sub: string }> {
  const sub = `admin-op-${run}-${++seq}`;
  const session = await user(sub, { first_name: 'Ops' });
  await control('operator/wallet', { sub, ...wallet });
  const context = await browser.newContext({ viewport: { width: 1100, height: 1000 } });
  contexts.push(context);
  await context.grantPermissions(['camera']);
  await context.addInitScript((tokens) => {
    localStorage.setItem('vora_onboarding_done', '1');
    localStorage.setItem('vora_token', tokens.access_token);
    localStorage.setItem('vora_refresh_token', tokens.refresh_token);
  }, session);
  const page = await context.newPage();
  await page.goto(`${standin.url}/admin/wallet`);
  await page.getByTestId('admin-wallet').waitFor();
  return { page, sub };
}

/** The JSON bodies the page posted to `pathname`, oldest first. */
async function posted(pathname: string): Promise<unknown[]> {
  return (await standin.requests(pathname)).filter((r) => r.method === 'POST' && r.path === pathname).map((r) => JSON.parse(r.body));
}

const form = (page: Page, name: string) => page.locator(`[data-form="${name}"]`);
const message = (page: Page, name: string) => form(page, name).locator('[data-message]');
const balance = (page: Page) => page.getByTestId('wallet-balance');

describe('money actions', () => {
  it('sends by phone lookup and by QR, posting micro-USDC at the wallet rate', async () => {
    const phone = `+1555${run.slice(-6)}`;
    await user(`user-ana-${run}`, { phone_number: phone, first_name: 'Ana' });
    await user(SCANNED_ID);
    const { page, sub } = await operatorPage({ balance_micros: 50_000_000 });
    await expect.poll(() => balance(page).textContent()).toBe('$135.00');

    const send = form(page, 'send');
    await send.locator('input[name=phone]').fill(` ${phone} `);
    await send.locator('[data-action=lookup]').click();
    await expect.poll(() => send.locator('[data-recipient-label]').textContent()).toBe('→ Ana');
    await send.locator('input[name=amount]').fill('10');
    await send.locator('[data-action=submit]').dblclick();
    await expect.poll(() => message(page, 'send').textContent()).toBe('Sent ✓');
    await expect.poll(() => balance(page).textContent()).toBe('$125.00');
    expect(await posted('/wallet/transfer')).toEqual([{ to_user_id: `user-ana-${run}`, amount_usdc: 3_703_704, memo: null }]);
    expect((await standin.requests('/wallet/lookup'))[0]?.path).toBe('/wallet/lookup');
    await expect.poll(() => page.getByTestId('wallet-activity').locator('li').first().textContent()).toContain('Transfer Sent');

    await send.locator('[data-action=scan]').click();
    await expect.poll(() => send.locator('[data-recipient-label]').textContent()).toBe('→ Scanned ✓');
    expect(await send.locator('input[name=recipient]').inputValue()).toBe(SCANNED_ID);
    await send.locator('input[name=amount]').fill('1e400');
    await send.locator('[data-action=submit]').click();
    await expect.poll(() => message(page, 'send').textContent()).toBe('Enter a recipient and amount');
    expect(await posted('/wallet/transfer')).toHaveLength(1);

    await page.locator('[data-wallet-action=receive]').click();
    await expect.poll(() => page.getByTestId('receive-card').getByTestId('qr-code').getAttribute('data-value')).toBe(`vora:user:${sub}`);
  });

  it('adds by card and bank, cashes out to a hand-picked bank and disburses after a lookup', async () => {
    const phone = `+1666${run.slice(-6)}`;
    await user(`user-ben-${run}`, { phone_number: phone });
    const { page } = await operatorPage({ rate: 1, currency: 'USD' });
    await page.locator('[data-wallet-action=deposit]').click();
    const deposit = form(page, 'deposit');
    await deposit.locator('input[name=card]').fill('4111111111111111');
    expect(await deposit.locator('input[name=card]').inputValue()).toBe('4111 1111 1111 1111');
    await deposit.locator('input[name=expiry]').fill('12 / 30');
    await deposit.locator('input[name=amount]').fill('12.5');
    await deposit.locator('[data-action=submit]').click();
    await expect.poll(() => message(page, 'deposit').textContent()).toBe('Added $12.50 via Visa.');
    await deposit.locator('[data-method=bank]').click();
    await deposit.locator('input[name=account]').fill('2000 1234');
    await expect.poll(() => deposit.locator('[data-bank]').textContent()).toBe('→ JPMorgan Chase · routing 021000021');
    await deposit.locator('input[name=amount]').fill('20');
    await deposit.locator('[data-action=submit]').click();
    await expect.poll(() => message(page, 'deposit').textContent()).toBe('Added $20.00 via JPMorgan Chase.');
    expect(await posted('/wallet/deposit')).toEqual([
      { amount_usdc: 12_500_000, source: 'card' },
      { amount_usdc: 20_000_000, source: 'bank' },
    ]);

    await page.locator('[data-wallet-action=cashout]').click();
    const cashout = form(page, 'cashout');
    await cashout.locator('input[name=account]').fill('1234 5678');
    await cashout.locator('[data-action=pick-bank]').click();
    await cashout.locator('select[name=bank]').selectOption('Wells Fargo');
    await cashout.locator('input[name=amount]').fill('5');
    await cashout.locator('[data-action=submit]').click();
    await expect.poll(() => message(page, 'cashout').textContent()).toBe('Cash-out of $5.00 to Wells Fargo — settling via ACH (1-2 business days).');
    expect(await posted('/wallet/withdraw')).toEqual([{ amount_usdc: 5_000_000, bank_name: 'Wells Fargo', bank_account: '1234 5678' }]);

    await page.locator('[data-wallet-action=disburse]').click();
    const disburse = form(page, 'disburse');
    await disburse.locator('input[name=phone]').fill(phone);
    await disburse.locator('input[name=amount]').fill('7');
    await disburse.locator('[data-action=submit]').click();
    await expect.poll(() => message(page, 'disburse').textContent()).toBe('Disbursed ✓');
    expect(await posted('/wallet/disburse')).toEqual([{ to_user_id: `user-ben-${run}`, amount_usdc: 7_000_000, memo: 'Government disbursement' }]);
    await expect.poll(() => balance(page).textContent()).toBe('$27.50');
  });

  it('maps "insufficient" only for transfers and cash-outs', async () => {
    await user(`user-cy-${run}`);
    const { page } = await operatorPage({ balance_micros: 1_000_000 });
    const send = form(page, 'send');
    await send.locator('input[name=recipient]').fill(`user-cy-${run}`);
    await send.locator('input[name=amount]').fill('100');
    await send.locator('[data-action=submit]').click();
    await expect.poll(() => message(page, 'send').textContent()).toBe('Insufficient balance');
    expect(await send.locator('input[name=amount]').inputValue()).toBe('100');
    await page.locator('[data-wallet-action=cashout]').click();
    const cashout = form(page, 'cashout');
    await cashout.locator('input[name=account]').fill('0212345');
    await cashout.locator('input[name=amount]').fill('100');
    await cashout.locator('[data-action=submit]').click();
    await expect.poll(() => message(page, 'cashout').textContent()).toBe('Insufficient balance');
    expect(await posted('/wallet/withdraw')).toEqual([{ amount_usdc: 37_037_037, bank_name: 'Harbour Commercial Bank', bank_account: '0212345' }]);

    await standin.rule({ path: '/wallet/deposit', status: 400, body: { error: 'insufficient' }, times: 1 });
    await page.locator('[data-wallet-action=deposit]').click();
    const deposit = form(page, 'deposit');
    await deposit.locator('input[name=card]').fill('2221000000000009');
    await expect.poll(() => deposit.locator('[data-brand]').textContent()).toBe('Mastercard');
    await deposit.locator('input[name=amount]').fill('3');
    await deposit.locator('[data-action=submit]').click();
    await expect.poll(() => message(page, 'deposit').textContent()).toBe('Failed (400)');
  });
});

describe('amounts', () => {
  it('stay as typed, are read in the operator\'s language or refused with the reason, and show the USDC they post', async () => {
    const { page } = await operatorPage({ rate: 2.7, balance_micros: 10_000_000 });
    const deposit = form(page, 'deposit');
    const typeAmount = async (text: string) => {
      const field = deposit.locator('input[name=amount]');
      await field.fill('');
      await field.pressSequentially(text);
      expect(await field.inputValue()).toBe(text);
    };
    await page.locator('[data-wallet-action=deposit]').click();
    await deposit.locator('input[name=card]').fill('4111111111111111');
    for (const [text, problem] of [['12,50', 'grouping'], ['1e400', 'exponent'], ['-5', 'sign'], ['0.000001', 'tooSmall'], ['9'.repeat(40), 'tooLarge']]) {
      await typeAmount(text!);
      await deposit.locator(`[data-amount-problem="${problem}"]`).waitFor();
      await deposit.locator('[data-action=submit]').click();
      await expect.poll(() => message(page, 'deposit').textContent()).toBe('Enter an amount');
    }
    expect(await deposit.locator('[data-amount-problem]').textContent()).toBe('That amount has more digits than can be sent exactly.');
    await typeAmount('1,000.5');
    expect(await deposit.locator('[data-amount-preview]').textContent()).toBe('$1,000.50 is 370.555556 USDC.');

    // In German the point groups thousands: "1.000" is a thousand, never one.
    await page.evaluate(() => localStorage.setItem('vora_locale', 'de'));
    await page.reload();
    await page.locator('[data-wallet-action=deposit]').click();
    await deposit.locator('input[name=card]').fill('4111111111111111');
    await typeAmount('12.50');
    await deposit.locator('[data-amount-problem=grouping]').waitFor();
    await typeAmount('1.000');
    expect(await deposit.locator('[data-amount-preview]').textContent()).toBe('$1.000,00 sind 370,37037 USDC.');
    await deposit.locator('[data-action=submit]').click();
    await expect.poll(() => message(page, 'deposit').textContent()).toContain('$1.000,00');
    expect(await posted('/wallet/deposit')).toEqual([{ amount_usdc: 370_370_370, source: 'card' }]);
  });
});

describe('loading', () => {
  it('a failed reload keeps the figures; a rate that is not above 0 is a load error', async () => {
    const { page, sub } = await operatorPage({ balance_micros: 10_000_000 });
    await expect.poll(() => balance(page).textContent()).toBe('$27.00');
    await standin.rule({ path: '/wallet/transactions', status: 502, times: 1 });
    await page.locator('[data-wallet-action=deposit]').click();
    await form(page, 'deposit').locator('input[name=card]').fill('4111111111111111');
    await form(page, 'deposit').locator('input[name=amount]').fill('2.7');
    await form(page, 'deposit').locator('[data-action=submit]').click();
    await expect.poll(() => page.getByTestId('wallet-error').textContent()).toBe('Error: 502');
    expect(await balance(page).textContent()).toBe('$27.00');

    await control('operator/wallet', { sub, rate: 0 });
    await page.reload();
    await expect.poll(() => page.getByTestId('wallet-error').textContent()).toBe("Error: Couldn't load wallet");
    expect(await balance(page).textContent()).toBe('$0.00');
  });
});

describe('offline demo', () => {
  it('signs real notes, never reuses a counter on a double click, and settles once', async () => {
    const { page } = await operatorPage();
    await page.locator('[data-wallet-action=offline]').click();
    const sim = page.getByTestId('offline-sim');
    await sim.locator('[data-action=load]').waitFor();
    await sim.locator('[data-action=load]').click();
    await expect.poll(() => sim.locator('[data-purse]').textContent()).toBe('Offline purse: $100.00 (locked)');
    await sim.locator('[data-action=load]').click();
    await expect.poll(() => sim.locator('[data-purse]').textContent()).toBe('Offline purse: $200.00 (locked)');
    await sim.locator('[data-action=pay-Rina]').dblclick();
    await expect.poll(() => sim.getAttribute('aria-busy')).toBe('false');
    await expect.poll(() => sim.getByTestId('sim-log').locator('li').first().textContent()).toMatch(/^You → Rina: signed \$50\.00 offline/);
    await sim.locator('[data-person=Rina]').click();
    const counters = await sim.locator('[data-note]').evaluateAll((els) => els.map((e) => e.getAttribute('data-counter')));
    expect(new Set(counters).size).toBe(counters.length);
    expect(await sim.locator('[data-note]').first().textContent()).toContain('sig ✓');
    await sim.locator('[data-action=reconcile]').click();
    await expect.poll(() => sim.locator('[data-balance]').textContent()).toBe(`$${(counters.length * 50).toFixed(2)}`);
    expect(await sim.getByTestId('sim-log').locator('li').first().textContent()).toMatch(/^✓ settled \$50\.00 from You \(counter \d\)$/);
    await page.locator('[data-action=back]').click();
    await page.getByTestId('wallet-balance').waitFor();
  });
});
