import { afterAll, afterEach, beforeAll, describe, expect, inject, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { keepScreenshot, launchChromium, Standin } from './support';

describe('web deployment first screen', () => {
  const standin = new Standin(inject('standinUrl'));
  let browser: Browser;

  beforeAll(async () => {
    browser = await launchChromium();
  });
  afterAll(async () => {
    await browser.close();
  });
  afterEach(async () => {
    await standin.reset();
  });

  it('renders and reaches the backend', async () => {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.goto(standin.url);
    await expect.poll(() => page.textContent('h1')).toBe('Vora');
    await expect.poll(() => page.textContent('[data-testid=backend-status]')).toBe('Backend online');
    expect((await standin.requests('/health')).length).toBeGreaterThan(0);
    await keepScreenshot(page, 'first-screen');
    await page.close();
  });

  it('says so when the backend fails', async () => {
    await standin.rule({ path: '/health', status: 503 });
    const page = await browser.newPage();
    await page.goto(`${standin.url}/some/route`);
    await expect.poll(() => page.textContent('[data-testid=backend-status]')).toBe('Backend offline');
    await page.close();
  });
});
