import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { chromium, type Browser, type Page } from 'playwright-core';

/** Flags that keep Chromium off the closed network and out of the GPU. */
export const chromiumArgs = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

/** Debian's headless Chromium; every launch gets a fresh temporary profile. */
export function launchChromium(extraArgs: string[] = []): Promise<Browser> {
  return chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
    headless: true,
    args: [...chromiumArgs, ...extraArgs],
  });
}

const artifacts = path.resolve(import.meta.dirname, '../../test-artifacts');

/** Keeps a screenshot of the page under test-artifacts/ for a person to look at. */
export async function keepScreenshot(page: Page, name: string): Promise<string> {
  mkdirSync(artifacts, { recursive: true });
  const file = path.join(artifacts, `${name}.png`);
  await page.screenshot({ path: file, fullPage: true });
  return file;
}

/** The stand-in's test control surface. */
export class Standin {
  constructor(readonly url: string) {}

  async rule(rule: {
    path: string;
    method?: string;
    status?: number;
    stall_ms?: number;
    body?: unknown;
    times?: number;
    skip?: number;
    content_type?: string;
  }): Promise<void> {
    const res = await fetch(`${this.url}/__control/rules`, { method: 'POST', body: JSON.stringify(rule) });
    if (!res.ok) throw new Error(`rule refused: ${res.status}`);
  }

  async reset(): Promise<void> {
    await fetch(`${this.url}/__control/rules`, { method: 'DELETE' });
    await fetch(`${this.url}/__control/requests`, { method: 'DELETE' });
  }

  async requests(pathFilter?: string): Promise<Array<{ method: string; path: string; body: string; headers: Record<string, string> }>> {
    const q = pathFilter ? `?path=${encodeURIComponent(pathFilter)}` : '';
    const res = await fetch(`${this.url}/__control/requests${q}`);
    return (await res.json()) as Array<{ method: string; path: string; body: string; headers: Record<string, string> }>;
  }
}

/** Names that only country-state-city's city lists hold: no country or state is called so. */
const CITY_ONLY_NAMES = ['Allman Town', 'Beverly Hills', 'Charlottenburg'];

/** The paths of the scripts the page has loaded so far that carry city lists (found by their text). */
export async function cityListScripts(page: Page): Promise<string[]> {
  const urls = await page.evaluate(() =>
    performance
      .getEntriesByType('resource')
      .map((entry) => entry.name)
      .filter((name) => new URL(name).pathname.endsWith('.js')),
  );
  const found: string[] = [];
  for (const url of urls) {
    const text = await (await fetch(url)).text();
    if (CITY_ONLY_NAMES.some((name) => text.includes(name))) found.push(new URL(url).pathname);
  }
  return found;
}
