import path from 'node:path';
import type { ChildProcess } from 'node:child_process';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { startStandin } from './global-setup';
import { closeContexts, keepScreenshot, launchChromium, Standin } from './support';

// The explore view (memory graph drawn from local memory seeded through the sync context,
// hover, resizing at pixel ratio 2, the sync switch) and the missions pages (lists, join and
// leave with their counts, refusals, ids kept inside their path segment) in Chromium against
// the backend stand-in.

const root = path.resolve(import.meta.dirname, '../..');
const webRoot = path.join(path.resolve(root, process.env.BUILD_DIR ?? 'build'), 'web-e2e');
let browser: Browser;
let site: Standin;
let server: ChildProcess;
const contexts: BrowserContext[] = [];

beforeAll(async () => {
  const started = await startStandin(webRoot, []);
  server = started.process;
  site = new Standin(started.url);
  browser = await launchChromium();
});
afterAll(async () => {
  await browser.close();
  server.kill('SIGTERM');
});
afterEach(async () => {
  await closeContexts(contexts);
  await site.reset();
});

async function session(sub: string): Promise<{ access_token: string; refresh_token: string }> {
  const res = await fetch(`${site.url}/__control/auth/session`, { method: 'POST', body: JSON.stringify({ sub }) });
  return (await res.json()) as { access_token: string; refresh_token: string };
}

async function open(pathname: string, storage: Record<string, string>, scale = 1): Promise<Page> {
  const context = await browser.newContext({ viewport: { width: 1100, height: 800 }, deviceScaleFactor: scale, locale: 'en-US' });
  contexts.push(context);
  await context.addInitScript((entries) => {
    if (sessionStorage.getItem('__seeded')) return;
    sessionStorage.setItem('__seeded', '1');
    for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
  }, { vora_onboarding_done: '1', ...storage });
  const page = await context.newPage();
  await page.goto(`${site.url}${pathname}`);
  return page;
}

async function seedMemory(token: string): Promise<void> {
  const entities = [
    { id: 'grace', type: 'person', name: 'Grace Hopper', confidence: 0.9 },
    { id: 'kingston', type: 'city', name: 'Kingston', confidence: 0.8 },
    { id: 'acme', type: 'company', name: 'Acme Labs', confidence: 0.5 },
    { id: 'jazz', type: 'music', name: 'Jazz', confidence: 0.4 },
  ];
  const relationships = [
    { fromId: 'grace', toId: 'acme', type: 'works_at', weight: 3 },
    { fromId: 'grace', toId: 'kingston', type: 'lives_in', weight: 2 },
    { fromId: 'jazz', toId: 'grace', type: 'liked_by', weight: 1 },
  ];
  const res = await fetch(`${site.url}/sync/context`, {
    method: 'POST',
    headers: { authorization: `Bearer ${token}`, 'content-type': 'application/json' },
    body: JSON.stringify({
      device_id: 'seed-device',
      entries: [
        { key: 'profile', value: JSON.stringify({ name: 'Ada', home_city: 'Kingston', favorite_food_2: 'Ackee and saltfish' }) },
        { key: 'entities', value: JSON.stringify(entities) },
        { key: 'relationships', value: JSON.stringify(relationships) },
        { key: 'persona_addendum', value: 'Warm, curious and direct. Prefers brevity.' },
      ],
    }),
  });
  expect(res.ok).toBe(true);
}

/** The CSS-pixel centre of the brightest pixels of a colour test, once the picture has settled. */
async function settledSpot(page: Page, kind: 'white' | 'violet'): Promise<{ x: number; y: number }> {
  const spot = () =>
    page.evaluate((k) => {
      const canvas = document.querySelector<HTMLCanvasElement>('[data-testid=memory-graph]')!;
      const ctx = canvas.getContext('2d')!;
      const { data, width, height } = ctx.getImageData(0, 0, canvas.width, canvas.height);
      let sx = 0;
      let sy = 0;
      let n = 0;
      for (let y = 0; y < height; y++) {
        for (let x = 0; x < width; x++) {
          const i = (y * width + x) * 4;
          const [r, g, b] = [data[i]!, data[i + 1]!, data[i + 2]!];
          if (k === 'white' && r > 200 && g > 200 && b > 200) {
            sx += x;
            sy += y;
            n++;
          }
        }
      }
      if (k === 'violet') {
        // The discs of the profile facts (violet, the largest of that hue) are filled evenly:
        // their colour is the most frequent violet one; take the first such disc's centre.
        const counts = new Map<number, number>();
        for (let i = 0; i < data.length; i += 4) {
          const [r, g, b] = [data[i]!, data[i + 1]!, data[i + 2]!];
          if (b > g + 30 && r > g && r < b) counts.set((r << 16) | (g << 8) | b, (counts.get((r << 16) | (g << 8) | b) ?? 0) + 1);
        }
        const mode = [...counts].sort((p, q) => q[1] - p[1])[0]?.[0] ?? -1;
        let first: { x: number; y: number } | null = null;
        for (let y = 0; y < height; y++) {
          for (let x = 0; x < width; x++) {
            const i = (y * width + x) * 4;
            if (((data[i]! << 16) | (data[i + 1]! << 8) | data[i + 2]!) !== mode) continue;
            first ??= { x, y };
            if (Math.hypot(x - first.x, y - first.y) < 40) {
              sx += x;
              sy += y;
              n++;
            }
          }
        }
      }
      const ratio = canvas.width / canvas.clientWidth;
      const box = canvas.getBoundingClientRect();
      const [px, py] = [sx / Math.max(n, 1), sy / Math.max(n, 1)];
      return { x: box.left + px / ratio, y: box.top + py / ratio };
    }, kind);
  let last = await spot();
  await expect
    .poll(async () => {
      const now = await spot();
      const moved = Math.hypot(now.x - last.x, now.y - last.y);
      last = now;
      return moved;
    }, { timeout: 20_000, interval: 300 })
    .toBeLessThan(0.5);
  return last;
}

describe('explore view', () => {
  it('draws the graph from synced memory, names hovered nodes, and stays sharp through a resize at ratio 2', async () => {
    const s = await session('explorer');
    await seedMemory(s.access_token);
    const page = await open('/explore', { vora_token: s.access_token, vora_refresh_token: s.refresh_token }, 2);
    await page.waitForSelector('[data-testid=memory-graph][data-state=ready]');
    const sizes = () =>
      page.$eval('[data-testid=memory-graph]', (c) => {
        const canvas = c as HTMLCanvasElement;
        return [canvas.width, canvas.height, canvas.clientWidth, canvas.clientHeight];
      });
    // The view fills the window below the navigation bar, and the canvas the whole view.
    const bar = await page.$eval('[data-testid=page-frame]', (el) => parseFloat(getComputedStyle(el).paddingTop));
    expect(bar).toBeGreaterThan(0);
    await expect.poll(sizes).toEqual([2200, 2 * (800 - bar), 1100, 800 - bar]);
    expect(await page.getByTestId('graph-legend').textContent()).toBe('About youPeoplePlacesTopicsOrganizationsPatterns');
    expect(await page.getByTestId('graph-details').textContent()).toBe('hover a node');

    const self = await settledSpot(page, 'white');
    await keepScreenshot(page, 'explore-graph');
    await page.mouse.move(self.x, self.y);
    await expect.poll(() => page.getByTestId('graph-details').textContent()).toBe('Adayou');
    expect(await page.$eval('[data-testid=memory-graph]', (c) => getComputedStyle(c).cursor)).toBe('pointer');
    const fact = await settledSpot(page, 'violet');
    await page.mouse.move(fact.x, fact.y);
    await expect
      .poll(() => page.getByTestId('graph-details').textContent())
      .toMatch(/^(KingstonHome Cityprofile|Ackee and saltfishFavorite Foodprofile)$/);
    await keepScreenshot(page, 'explore-graph-hover');
    await page.mouse.move(2, 400);
    await expect.poll(() => page.getByTestId('graph-details').textContent()).toBe('hover a node');

    // A smaller window: the backing store follows at twice the CSS size.
    await page.setViewportSize({ width: 700, height: 560 });
    await expect.poll(sizes).toEqual([1400, 2 * (560 - bar), 700, 560 - bar]);
    await settledSpot(page, 'white');
    await keepScreenshot(page, 'explore-graph-resized');

    // Other tabs dim the graph; coming back keeps the graph as it was built.
    await page.getByRole('tab', { name: 'People' }).click();
    await page.getByText('Coming soon').waitFor();
    await expect.poll(() => page.$eval('[data-testid=memory-graph]', (c) => getComputedStyle(c).opacity)).toBe('0.12');
    expect(await page.getByTestId('graph-details').count()).toBe(0);
  });

  it('reads the skills per visit, keeps the skill card across tabs, and loads the missions feed', async () => {
    const s = await session('skill-explorer');
    const page = await open('/explore', { vora_token: s.access_token, vora_refresh_token: s.refresh_token });
    await page.waitForSelector('[data-testid=memory-graph][data-state=empty]');
    await page.getByTestId('graph-empty').getByText('Nothing mapped yet.').waitFor();

    // Skills: a stored skill glows and its card says so; the card survives a tab change.
    await page.evaluate(
      () =>
        new Promise<void>((resolve, reject) => {
          const req = indexedDB.open('vora_web');
          req.onsuccess = () => {
            const tx = req.result.transaction('metadata', 'readwrite');
            tx.objectStore('metadata').put({ key: 'profile_skills', value: JSON.stringify([{ name: 'Public Speaking' }]) });
            tx.oncomplete = () => resolve();
            tx.onerror = () => reject(tx.error);
          };
          req.onerror = () => reject(req.error);
        }),
    );
    await page.getByRole('tab', { name: 'Skills' }).click();
    await page.getByText('Skill Tree').waitFor();
    const skill = page.locator('[data-skill="Public Speaking"]').first();
    await skill.click();
    await page.getByTestId('skill-card').getByText('In your profile').waitFor();
    await page.getByRole('tab', { name: 'Missions' }).click();
    await page.locator('[data-testid=partner-mission-card]').first().waitFor();
    expect(await page.getByRole('button', { name: /^All \(4\)$/ }).count()).toBe(1);
    expect(await page.getByRole('button', { name: 'My', exact: true }).count()).toBe(1);
    await page.getByRole('tab', { name: 'Skills' }).click();
    await page.getByTestId('skill-card').getByRole('button', { name: 'Close' }).click();
    expect(await page.getByTestId('skill-card').count()).toBe(0);
  });
});

describe('missions pages', () => {
  it('lists, joins and leaves with the counts, and shows a refusal', async () => {
    const s = await session('mission-joiner');
    const page = await open('/missions', { vora_token: s.access_token, vora_refresh_token: s.refresh_token });
    await page.getByText('No missions yet').waitFor();
    expect(await page.getByRole('tab').allTextContents()).toEqual(['All (4)', 'My (0)', 'For You (2)']);
    await page.getByRole('button', { name: 'Browse country missions' }).click();
    await page.getByRole('tab', { name: 'All (4)', selected: true }).waitFor();

    await page.getByText('Teach a neighbour to code').click();
    await page.waitForURL('**/missions/pm-1');
    const participants = page.getByTestId('detail-participants');
    await expect.poll(() => participants.textContent()).toBe('0 / 20');
    await page.getByRole('button', { name: 'Join Mission' }).click();
    await page.getByRole('button', { name: 'Leave Mission' }).waitFor();
    expect(await participants.textContent()).toBe('1 / 20');
    expect(await page.getByTestId('enrolled-chip').textContent()).toBe('Enrolled');

    await page.getByText('← Missions').click();
    await page.getByRole('tab', { name: 'My (1)', selected: true }).waitFor();
    expect(await page.getByTestId('stat-active').textContent()).toBe('1');
    expect(await page.getByTestId('stat-completed').textContent()).toBe('0');
    await page.getByText('Government programs').waitFor();
    await page.getByRole('tab', { name: 'All (4)' }).click();
    expect(await page.getByTestId('enrolled-chip').count()).toBe(1);
    await keepScreenshot(page, 'missions-all');

    await page.getByText('Teach a neighbour to code').click();
    await page.getByRole('button', { name: 'Leave Mission' }).click();
    await page.getByRole('button', { name: 'Join Mission' }).waitFor();
    expect(await participants.textContent()).toBe('0 / 20');

    // A refusal shows the backend's message and changes nothing.
    await site.rule({ path: '/missions/gov/pm-2/join', method: 'POST', status: 409, body: { message: 'This mission is full' } });
    await page.goto(`${site.url}/missions/pm-2`);
    await page.getByRole('button', { name: 'Join Mission' }).click();
    await page.getByTestId('mission-error').getByText('This mission is full').waitFor();
    expect(await page.getByTestId('enrolled-chip').count()).toBe(0);
    expect(await page.getByTestId('detail-participants').textContent()).toBe('7 / 30');

    // A cancelled mission cannot be joined.
    await page.goto(`${site.url}/missions/pm-4`);
    expect(await page.getByRole('button', { name: 'Join Mission' }).isDisabled()).toBe(true);
  });

  it('keeps a crafted id inside the detail path segment', async () => {
    const s = await session('mission-visitor');
    const context = await browser.newContext({ viewport: { width: 900, height: 700 } });
    contexts.push(context);
    await context.addInitScript((t) => {
      localStorage.setItem('vora_onboarding_done', '1');
      localStorage.setItem('vora_token', t);
    }, s.access_token);
    const page = await context.newPage();
    const urls: string[] = [];
    page.on('request', (r) => urls.push(new URL(r.url()).pathname));
    await page.goto(`${site.url}/missions/..%2F..%2Fadmin%2Fstats`);
    await page.getByText('Mission not found').waitFor();
    expect(urls.filter((u) => u.includes('detail'))).toEqual(['/missions/vorame/detail/..%2F..%2Fadmin%2Fstats']);
    // The only statistics request is the layout's own admin probe.
    expect(urls.filter((u) => u.endsWith('/admin/stats'))).toHaveLength(1);
  });
});
