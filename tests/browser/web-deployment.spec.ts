import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { spawn, type ChildProcess } from 'node:child_process';
import { afterAll, afterEach, beforeAll, describe, expect, inject, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { startStandin } from './global-setup';
import { keepScreenshot, launchChromium, Standin } from './support';

// The built web deployment as a site serves it: the backend it talks to comes from the site's
// /config.json at load time (one bundle, two backends), and every locale's script shows real
// glyphs, not the boxes of a missing font.

const root = path.resolve(import.meta.dirname, '../..');
const buildDir = path.resolve(root, process.env.BUILD_DIR ?? 'build');
const webRoot = path.join(buildDir, 'web-e2e');
const backend = new Standin(inject('standinUrl'));
let browser: Browser;
const contexts: BrowserContext[] = [];
const servers: ChildProcess[] = [];

async function site(extraArgs: string[] = []): Promise<Standin> {
  const started = await startStandin(webRoot, extraArgs);
  servers.push(started.process);
  return new Standin(started.url);
}

async function open(url: string, storage: Record<string, string> = {}): Promise<Page> {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  contexts.push(context);
  await context.addInitScript((entries) => {
    for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
  }, storage);
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForSelector('[data-testid=nav-bar], [data-error-overlay], [role=alert]');
  return page;
}

beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser.close();
  for (const server of servers) server.kill('SIGTERM');
});
afterEach(async () => {
  for (const context of contexts.splice(0)) await context.close();
  await backend.reset();
});

describe('the backend named at serve time', () => {
  // An expired access token on a guarded page makes the page call the backend's refresh.
  async function refreshCallsFrom(siteUnderTest: Standin): Promise<void> {
    const res = await fetch(`${backend.url}/__control/auth/session`, {
      method: 'POST',
      body: JSON.stringify({ sub: 'served-config', access_ttl_s: -10 }),
    });
    const expired = (await res.json()) as { access_token: string; refresh_token: string };
    await open(`${siteUnderTest.url}/profile`, {
      vora_token: expired.access_token,
      vora_refresh_token: expired.refresh_token,
    });
  }

  it('talks to the backend the site names, not to the site', async () => {
    const named = await site(['--api-base', backend.url]);
    await refreshCallsFrom(named);
    await expect.poll(async () => (await backend.requests('/auth/refresh')).length, { timeout: 10_000 }).toBeGreaterThan(0);
    expect(await named.requests('/auth/refresh')).toEqual([]);
  });

  it('keeps the build setting (here the own origin) when the site names none', async () => {
    const plain = await site();
    await refreshCallsFrom(plain);
    await expect.poll(async () => (await plain.requests('/auth/refresh')).length, { timeout: 10_000 }).toBeGreaterThan(0);
    expect(await backend.requests('/auth/refresh')).toEqual([]);
  });
});

describe('make run-web', () => {
  it('serves the bundle against its own backend stand-in and stops both on an interrupt', async () => {
    const data = mkdtempSync(path.join(tmpdir(), 'vora-run-web-'));
    // Its own process group, as a terminal's foreground job: Ctrl-C reaches the whole group.
    const run = spawn('bash', ['tests/harness/run.sh', 'web', buildDir, '', '0', '0', webRoot], {
      cwd: root,
      detached: true,
      env: { ...process.env, VORA_STANDIN_DATA: data },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let output = '';
    run.stdout.on('data', (chunk: Buffer) => (output += chunk.toString()));
    run.stderr.on('data', (chunk: Buffer) => (output += chunk.toString()));
    const exited = new Promise<number | null>((resolve) => run.once('exit', (code) => resolve(code)));
    try {
      await expect.poll(() => output, { timeout: 15_000 }).toContain('press Ctrl-C to stop');
      const backendUrl = /backend stand-in on (\S+)/.exec(output)?.[1];
      const siteUrl = /web deployment on (\S+)/.exec(output)?.[1];
      expect(backendUrl && siteUrl).toBeTruthy();
      expect(await (await fetch(`${siteUrl}/config.json`)).json()).toEqual({ apiBase: backendUrl });

      const page = await open(`${siteUrl}/`);
      const health = await page.evaluate(async (url) => (await fetch(`${url}/health`)).status, backendUrl!);
      expect(health).toBe(200);

      process.kill(-run.pid!, 'SIGINT');
      expect(await exited).toBe(0);
      for (const url of [backendUrl, siteUrl]) await expect(fetch(`${url}/health`)).rejects.toThrow();
    } finally {
      if (run.exitCode === null) process.kill(-run.pid!, 'SIGKILL');
      rmSync(data, { recursive: true, force: true });
    }
  });
});

describe('scripts of the locales', () => {
  // Draws each character alone and compares it with a code point no font has: a missing font
  // draws every character as that same box (or nothing).
  function missingGlyphs(page: Page, text: string): Promise<string[]> {
    return page.evaluate((sample) => {
      const canvas = document.createElement('canvas');
      canvas.width = 64;
      canvas.height = 64;
      const g = canvas.getContext('2d', { willReadFrequently: true })!;
      const font = getComputedStyle(document.querySelector('[data-testid=nav-bar]')!).fontFamily;
      const draw = (ch: string) => {
        g.clearRect(0, 0, 64, 64);
        g.font = `40px ${font}`;
        g.fillText(ch, 4, 48);
        return Array.from(g.getImageData(0, 0, 64, 64).data).join(',');
      };
      const box = draw('\u{10FFFD}');
      return [...sample].filter((ch) => ch.trim() && draw(ch) === box);
    }, text);
  }

  it.each([
    ['ja', 'トーク探索健康'],
    ['zh', '对话探索健康'],
    ['ko', '대화탐색건강'],
    ['hi', 'बातचीत'],
    ['ar', 'محادثة'],
  ])('%s text has glyphs (navigation bar and shortcut sheet)', async (locale, sample) => {
    const page = await open(`${backend.url}/talk`, { vora_locale: locale });
    await page.keyboard.press('?');
    await page.waitForSelector('[role=dialog]');
    const shown = await page.$$eval('[data-testid=nav-bar], [role=dialog]', (els) => els.map((el) => el.textContent ?? '').join(''));
    expect(await missingGlyphs(page, sample + shown)).toEqual([]);
    if (locale === 'ja') await keepScreenshot(page, 'shell-shortcuts-1280-ja');
  });
});
