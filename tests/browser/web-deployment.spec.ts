import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { spawn, type ChildProcess } from 'node:child_process';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { startStandin } from './global-setup';
import { closeContexts, keepScreenshot, launchChromium, Standin, workerStandinUrl } from './support';

// The built web deployment as a site serves it: the backend it talks to comes from the site's
// /config.json at load time (one bundle, two backends), and every locale's script shows real
// glyphs, not the boxes of a missing font.

const root = path.resolve(import.meta.dirname, '../..');
const buildDir = path.resolve(root, process.env.BUILD_DIR ?? 'build');
const webRoot = path.join(buildDir, 'web-e2e');
const backend = new Standin(workerStandinUrl());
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
  await closeContexts(contexts);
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

  it('talks to the site itself when it names no other backend', async () => {
    const plain = await site();
    await refreshCallsFrom(plain);
    await expect.poll(async () => (await plain.requests('/auth/refresh')).length, { timeout: 10_000 }).toBeGreaterThan(0);
    expect(await backend.requests('/auth/refresh')).toEqual([]);
  });
});

describe('make run-web', () => {
  interface Run {
    output: () => string;
    backendUrl: string;
    siteUrl: string;
    exited: Promise<number | null>;
    pid: number;
    /** The folders the run may write: its temporary files and the stand-in's data. */
    folders: string[];
  }
  const runs: ChildProcess[] = [];
  const scratch: string[] = [];
  afterEach(() => {
    for (const run of runs.splice(0)) if (run.exitCode === null) process.kill(-run.pid!, 'SIGKILL');
    for (const folder of scratch.splice(0)) rmSync(folder, { recursive: true, force: true });
  });

  // tests/harness/run.sh as make run-web starts it, on free ports, in its own process group as a
  // terminal's foreground job (Ctrl-C reaches the whole group); its output is the terminal.
  async function startRun(): Promise<Run> {
    const data = mkdtempSync(path.join(tmpdir(), 'vora-run-web-'));
    const temp = mkdtempSync(path.join(tmpdir(), 'vora-run-tmp-'));
    scratch.push(data, temp);
    const run = spawn('bash', ['tests/harness/run.sh', 'web', buildDir, '', '0', '0', webRoot], {
      cwd: root,
      detached: true,
      env: { ...process.env, VORA_STANDIN_DATA: data, TMPDIR: temp },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    runs.push(run);
    let output = '';
    run.stdout.on('data', (chunk: Buffer) => (output += chunk.toString()));
    run.stderr.on('data', (chunk: Buffer) => (output += chunk.toString()));
    const exited = new Promise<number | null>((resolve) => run.once('exit', (code) => resolve(code)));
    await expect.poll(() => output, { timeout: 15_000 }).toContain('press Ctrl-C to stop');
    const backendUrl = /backend stand-in on (\S+)/.exec(output)?.[1];
    const siteUrl = /web deployment on (\S+)/.exec(output)?.[1];
    expect(backendUrl && siteUrl).toBeTruthy();
    return { output: () => output, backendUrl: backendUrl!, siteUrl: siteUrl!, exited, pid: run.pid!, folders: [data, temp] };
  }

  /** The line's capture once the run has printed it. */
  async function printed(run: Run, line: RegExp): Promise<string> {
    await expect.poll(() => line.exec(run.output())?.[1], { timeout: 15_000 }).toBeTruthy();
    return line.exec(run.output())![1]!;
  }

  /** Every regular file under the folders, with its text. */
  function filesUnder(folders: string[]): { file: string; text: string }[] {
    return folders.flatMap((folder) =>
      readdirSync(folder, { recursive: true, withFileTypes: true })
        .filter((entry) => entry.isFile())
        .map((entry) => path.join(entry.parentPath, entry.name))
        .map((file) => ({ file, text: readFileSync(file, 'latin1') })),
    );
  }

  /** The processes of the run's group whose output or errors go into a regular file. */
  function writingToFiles(group: number): string[] {
    return readdirSync('/proc')
      .filter((pid) => /^\d+$/.test(pid))
      .filter((pid) => {
        try {
          // The process group is the fifth field; the name (second) is in parentheses.
          return Number(readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1]!.split(' ')[2]) === group;
        } catch {
          return false;
        }
      })
      .flatMap((pid) =>
        [1, 2].filter((fd) => {
          try {
            return statSync(`/proc/${pid}/fd/${fd}`).isFile();
          } catch {
            return false;
          }
        }).map((fd) => `${readFileSync(`/proc/${pid}/comm`, 'utf8').trim()} (${pid}) fd ${fd}`),
      );
  }

  it('serves the bundle against its own backend stand-in and stops both on an interrupt', async () => {
    const run = await startRun();
    expect(await (await fetch(`${run.siteUrl}/config.json`)).json()).toEqual({ apiBase: run.backendUrl });

    const page = await open(`${run.siteUrl}/`);
    const health = await page.evaluate(async (url) => (await fetch(`${url}/health`)).status, run.backendUrl);
    expect(health).toBe(200);

    process.kill(-run.pid, 'SIGINT');
    expect(await run.exited).toBe(0);
    for (const url of [run.backendUrl, run.siteUrl]) await expect(fetch(`${url}/health`)).rejects.toThrow();
  });

  it('signs a newcomer in by the phone code and the e-mail link it prints, kept in no file', async () => {
    const run = await startRun();
    expect(run.output()).toContain('sign-in codes and e-mail sign-in links are printed here');
    // The test control stays off: the terminal is the only way to the codes.
    expect((await fetch(`${run.backendUrl}/__control/auth/last-code?phone=%2B12015550123`)).status).toBe(404);

    const byPhone = await open(`${run.siteUrl}/signin`);
    await byPhone.getByPlaceholder('555 000 0000').fill('201 555 0123');
    await byPhone.locator('[data-page=signin]').getByRole('button', { name: 'Continue' }).click();
    const code = await printed(run, /sign-in code for \+12015550123: (\d{6})\n/);
    await byPhone.getByPlaceholder('000000').fill(code);
    await byPhone.locator('[data-page=signin]').getByRole('button', { name: 'Sign in', exact: true }).click();
    await byPhone.waitForURL(`${run.siteUrl}/talk`);

    const byLink = await open(`${run.siteUrl}/signin`);
    await byLink.getByRole('tab', { name: 'Email' }).click();
    await byLink.getByPlaceholder('you@example.com').fill('ada@example.test');
    await byLink.getByRole('button', { name: 'Send link' }).click();
    const link = await printed(run, /sign-in link for ada@example\.test: (\S+)\n/);
    expect(link.startsWith(`${run.siteUrl}/auth/callback?token=`)).toBe(true);
    await byLink.goto(link);
    await byLink.getByText('Add your phone number to secure your account.').waitFor();

    // Nothing of the run writes its output into a file, and no file it wrote holds a code or a
    // link (the stand-in keeps digests of them only).
    expect(writingToFiles(run.pid)).toEqual([]);
    const token = new URL(link).searchParams.get('token')!;
    const holding = filesUnder(run.folders).filter(({ text }) => text.includes(token) || text.includes(`+12015550123: ${code}`));
    expect(holding.map(({ file }) => file)).toEqual([]);

    process.kill(-run.pid, 'SIGINT');
    expect(await run.exited).toBe(0);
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
