import { afterAll, beforeAll, describe, it, inject } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchChromium } from './support';

const url = inject('standinUrl');
let browser: Browser;
beforeAll(async () => { browser = await launchChromium(); });
afterAll(async () => { await browser.close(); });

async function open(path: string, sub: string, extra: Record<string, string> = {}, size = { width: 1366, height: 768 }): Promise<Page> {
  const res = await fetch(`${url}/__control/auth/session`, { method: 'POST', body: JSON.stringify({ sub, first_name: 'Ada' }) });
  const t = (await res.json()) as { access_token: string; refresh_token: string };
  const context = await browser.newContext({ viewport: size, locale: 'en-US' });
  await context.addInitScript(([t, extra]) => {
    if (sessionStorage.getItem('__s')) return; sessionStorage.setItem('__s', '1');
    localStorage.setItem('vora_token', t.access_token);
    localStorage.setItem('vora_refresh_token', t.refresh_token);
    localStorage.setItem('vora_onboarding_done', '1');
    for (const [k, v] of Object.entries(extra)) localStorage.setItem(k, v);
  }, [t, extra] as const);
  const page = await context.newPage();
  await page.goto(`${url}${path}`);
  await page.waitForLoadState('networkidle');
  return page;
}

describe('scratch', () => {
  it('walkthrough', async () => {
    const page = await open('/talk', 'scratch-walk');
    await page.waitForSelector('[data-testid=walkthrough]');
    for (let i = 1; i <= 5; i++) {
      await page.waitForSelector(`[data-testid=walkthrough][data-step="${i}"]`);
      await page.waitForTimeout(500);
      await page.screenshot({ path: `/tmp/h45shots/${process.env.SHOT ?? 'x'}-walk-${i}.png` });
      await page.getByRole('button', { name: i === 5 ? 'Go' : 'Next' }).click();
    }
  });
  it('account', async () => {
    for (const size of [{ width: 1366, height: 768 }, { width: 1280, height: 800 }]) {
      const page = await open('/account', 'scratch-acct', { vora_walkthrough_seen: '1' }, size);
      await page.waitForSelector('[data-testid=invite] input');
      await page.screenshot({ path: `/tmp/h45shots/${process.env.SHOT ?? 'x'}-account-${size.width}.png` });
    }
  });
  it('admin wallet', async () => {
    const sub = 'admin-scratch';
    const page = await open('/admin/wallet', sub, { vora_walkthrough_seen: '1' });
    await page.getByTestId('admin-wallet').waitFor();
    await page.locator('[data-wallet-action=disburse]').click();
    await page.locator('[data-form="disburse"] input[name=amount]').fill('12345.67');
    await page.locator('[data-form="disburse"] input[name=phone]').fill('+15550101234');
    await page.screenshot({ path: `/tmp/h45shots/${process.env.SHOT ?? 'x'}-disburse.png`, fullPage: true });
  });
});
