import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { installFakeBridge, type FakeBridgeConfig } from '../../web/shell/bridge/fake';
import { closeContexts, keepScreenshot, launchChromium, seedStorage, Standin, workerStandinUrl } from './support';

// The wellbeing, camera and health pages of the built front end in Chromium (fake camera,
// SwiftShader WebGL) against the backend stand-in: the journal added to, listed and cleared,
// frames sent and answered, each camera and analysis failure, no stream left after leaving,
// and health goals, records and clinical records, in the browser and in a (fake) Mac host.

const standin = new Standin(workerStandinUrl());
let browser: Browser;
const contexts: BrowserContext[] = [];
let users = 0;

beforeAll(async () => {
  browser = await launchChromium([
    '--use-fake-ui-for-media-stream',
    '--use-fake-device-for-media-stream',
    '--use-gl=angle',
    '--use-angle=swiftshader',
    '--enable-unsafe-swiftshader',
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
  sub: string;
}

async function session(): Promise<Session> {
  const sub = `care-${process.pid}-${++users}`;
  const res = await fetch(`${standin.url}/__control/auth/session`, { method: 'POST', body: JSON.stringify({ sub }) });
  return { ...((await res.json()) as Session), sub };
}

/**
 * A signed-in page. The camera wrapper records every stream handed out (window.__streams),
 * can delay or fail getUserMedia, and asks the fake camera for 1920x1080.
 */
async function open(options: { shell?: FakeBridgeConfig; camera?: { delayMs?: number; fail?: string } } = {}): Promise<{ page: Page; tokens: Session; context: BrowserContext }> {
  const context = await browser.newContext({ viewport: { width: 1100, height: 900 } });
  contexts.push(context);
  const tokens = await session();
  await seedStorage(context, { vora_token: tokens.access_token, vora_refresh_token: tokens.refresh_token, vora_onboarding_done: '1' });
  await context.addInitScript((camera: { delayMs?: number; fail?: string }) => {
    const streams: MediaStream[] = [];
    (window as unknown as { __streams: MediaStream[] }).__streams = streams;
    const media = navigator.mediaDevices;
    if (!media) return;
    const real = media.getUserMedia.bind(media);
    media.getUserMedia = async (constraints?: MediaStreamConstraints) => {
      if (camera.delayMs) await new Promise((r) => setTimeout(r, camera.delayMs));
      if (camera.fail) throw new DOMException('refused', camera.fail);
      const video = typeof constraints?.video === 'object' ? constraints.video : {};
      const stream = await real({ ...constraints, video: { ...video, width: 1920, height: 1080 } });
      streams.push(stream);
      return stream;
    };
  }, options.camera ?? {});
  if (options.shell) await context.addInitScript(installFakeBridge, options.shell);
  const page = await context.newPage();
  return { page, tokens, context };
}

const liveTracks = (page: Page) =>
  page.evaluate(() => (window as unknown as { __streams: MediaStream[] }).__streams.flatMap((s) => s.getTracks()).filter((t) => t.readyState === 'live').length);

/** An in-app navigation, as a link would make it (the page's window stays). */
const leaveTo = (page: Page, path: string) =>
  page.evaluate((p) => {
    history.pushState({}, '', p);
    dispatchEvent(new PopStateEvent('popstate'));
  }, path);

function metaValue(page: Page, key: string): Promise<string | undefined> {
  return page.evaluate(
    (k) =>
      new Promise<string | undefined>((resolve, reject) => {
        const req = indexedDB.open('vora_web');
        req.onsuccess = () => {
          const get = req.result.transaction('metadata').objectStore('metadata').get(k);
          get.onsuccess = () => resolve((get.result as { value?: string } | undefined)?.value);
          get.onerror = () => reject(new Error(String(get.error)));
        };
        req.onerror = () => reject(new Error(String(req.error)));
      }),
    key,
  );
}

describe('wellbeing', () => {
  it('adds entries (kept encrypted), lists them with the wave, and clears only on confirmation', async () => {
    const { page } = await open();
    await page.goto(`${standin.url}/wellbeing`);
    await page.getByText('No entries yet').waitFor();
    await page.click('[data-mood="5"]');
    await page.fill('textarea[name=note]', 'Long walk');
    await page.fill('input[name=tags]', ' outdoors,, friends ,');
    await page.click('[data-testid=add-entry]');
    await page.getByText('Saved.').waitFor();
    await page.click('[data-mood="2"]');
    await page.click('[data-testid=add-entry]');
    await page.waitForFunction(() => document.querySelectorAll('[data-testid=journal-entry]').length === 2);
    expect(await page.locator('[data-testid=journal-entry]').first().innerText()).toContain('Low');
    expect(await page.locator('[data-testid=journal-entry]').nth(1).innerText()).toMatch(/Great[\s\S]*Long walk[\s\S]*outdoors[\s\S]*friends/);
    expect(await page.locator('[data-testid=stat-average]').innerText()).toContain('3.5');
    expect(await page.locator('[data-testid=stat-streak]').innerText()).toContain('1d');
    expect(await page.locator('[data-testid=wellbeing-trend-hint]').innerText()).toBe('Your last 2 entries, felt as a wave.');
    await page.waitForSelector('[data-testid=wellbeing-wave] canvas');
    expect((await metaValue(page, 'wellbeing_entries'))?.startsWith('enc1:')).toBe(true);
    await keepScreenshot(page, 'wellbeing-en');

    await page.reload();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid=journal-entry]').length === 2);
    page.once('dialog', (d) => void d.dismiss());
    await page.click('[data-testid=clear-journal]');
    expect(await page.locator('[data-testid=journal-entry]').count()).toBe(2);
    page.once('dialog', (d) => {
      expect(d.message()).toBe("Delete all journal entries? This can't be undone.");
      void d.accept();
    });
    await page.click('[data-testid=clear-journal]');
    await page.getByText('No entries yet').waitFor();
  });

  it('a journal that does not decrypt is kept as stored and nothing is written over it', async () => {
    const { page } = await open();
    await page.goto(`${standin.url}/wellbeing`);
    await page.getByText('No entries yet').waitFor();
    const foreign = 'enc1:AAAAAAAAAAAAAAAA.BBBBBBBBBBBBBBBBBBBBBBBB';
    await page.evaluate(
      (v) =>
        new Promise<void>((resolve) => {
          const req = indexedDB.open('vora_web');
          req.onsuccess = () => {
            const tx = req.result.transaction('metadata', 'readwrite');
            tx.objectStore('metadata').put({ key: 'wellbeing_entries', value: v });
            tx.oncomplete = () => resolve();
          };
        }),
      foreign,
    );
    await page.reload();
    await page.waitForSelector('[data-testid=journal-unreadable]');
    expect(await page.locator('[data-testid=add-entry]').isDisabled()).toBe(true);
    expect(await metaValue(page, 'wellbeing_entries')).toBe(foreign);
  });
});

describe('the camera page', () => {
  it('sends a scaled JPEG with the placeholder question and shows the answer; 400 and 5xx show their texts; leaving stops the camera', async () => {
    const { page } = await open();
    await page.goto(`${standin.url}/see`);
    await page.click('[data-testid=start-source]');
    await page.waitForSelector('[data-page=see][data-streaming=true]');
    await page.waitForFunction(() => (document.querySelector('[data-testid=see-video]') as HTMLVideoElement).videoWidth > 0);
    await page.click('[data-testid=capture-ask]');
    const answer = await page.locator('[data-testid=see-answer]').innerText();
    expect(answer).toMatch(/^A 1024x576 picture, mean colour rgb\(\d+, \d+, \d+\)\.\nAsked: What am I looking at\?$/);
    const sent = JSON.parse((await standin.requests('/vision/analyze'))[0]!.body) as Record<string, string>;
    expect(sent.media_type).toBe('image/jpeg');
    expect(sent.prompt).toBe('What am I looking at?');
    expect(sent.image!.startsWith('/9j/')).toBe(true);
    expect(await page.locator('[data-testid=capture-ask]').innerText()).toBe('Ask again');
    await keepScreenshot(page, 'see-answer-en');

    for (const [status, text] of [
      [400, 'That image was too large to send. Try again with a closer, simpler shot.'],
      [502, "Vora couldn't analyze that just now. Please try again."],
    ] as const) {
      await standin.rule({ path: '/vision/analyze', status, body: { error: 'x' }, times: 1 });
      await page.fill('input[name=question]', 'And now?');
      await page.click('[data-testid=capture-ask]');
      expect(await page.locator('[data-testid=see-error]').innerText()).toBe(text);
    }
    expect(await liveTracks(page)).toBe(1);
    await leaveTo(page, '/wellbeing');
    await page.waitForSelector('[data-page=wellbeing]');
    expect(await liveTracks(page)).toBe(0);
  });

  it('a camera that arrives after the page was left is stopped at once', async () => {
    const { page } = await open({ camera: { delayMs: 800 } });
    await page.goto(`${standin.url}/see`);
    await page.click('[data-testid=start-source]');
    await page.getByText('Starting…').first().waitFor();
    await leaveTo(page, '/wellbeing');
    await page.waitForFunction(() => (window as unknown as { __streams: MediaStream[] }).__streams.length === 1);
    await expect.poll(() => liveTracks(page)).toBe(0);
  });

  it.each([
    ['NotAllowedError', 'Camera access was blocked. Allow camera access in your browser settings, then try again.'],
    ['NotFoundError', 'No camera was found on this device.'],
  ])('a start refused with %s says so', async (fail, text) => {
    const { page } = await open({ camera: { fail } });
    await page.goto(`${standin.url}/see`);
    await page.click('[data-testid=start-source]');
    expect(await page.locator('[data-testid=see-error]').innerText()).toBe(text);
    expect(await page.getAttribute('[data-page=see]', 'data-streaming')).toBe('false');
  });
});

describe('health', () => {
  it('in the browser shows the hint, keeps goals and records (records encrypted) and groups clinical records', async () => {
    const { page, tokens } = await open();
    await fetch(`${standin.url}/__control/health/clinical`, {
      method: 'POST',
      body: JSON.stringify({
        sub: tokens.sub,
        records: [
          { id: 'c1', recordType: 'lab_result', title: 'Blood panel', content: { result: 'All values normal' }, icdCodes: ['Z00.0', 'Z01.1', 'Z02'], createdAt: '2026-02-01T10:00:00Z' },
          { id: 'c2', recordType: 'dental', title: 'Cleaning', content: {}, createdAt: '2026-02-02T10:00:00Z' },
          { id: 'c3', recordType: 'consultation', title: 'GP visit', content: { summary: 'x'.repeat(121) }, createdAt: '2026-02-03T10:00:00Z' },
        ],
      }),
    });
    await page.goto(`${standin.url}/health`);
    await page.waitForSelector('[data-testid=clinical-card]');
    expect(await page.locator('[data-testid=health-vitals] [data-testid=healthkit-hint]').innerText()).toBe('Apple Health data is only available on iPhone and Mac.');
    expect(await page.$$eval('[data-testid=clinical-group]', (els) => els.map((e) => e.getAttribute('data-type')))).toEqual(['consultation', 'lab_result']);
    expect(await page.locator('[data-testid=clinical-summary]').first().innerText()).toBe(`${'x'.repeat(120)}...`);
    expect(await page.locator('[data-testid=health-clinical]').innerText()).toContain('Z00.0, Z01.1');

    await page.click('[data-testid=goal-toggle]');
    await page.fill('input[name=goal-name]', 'Run 5km');
    await page.fill('input[name=goal-target]', '5');
    await page.fill('input[name=goal-unit]', 'km');
    await page.click('[data-testid=save-goal]');
    await page.click('[data-testid=record-toggle]');
    await page.selectOption('select[name=record-type]', 'vaccination');
    await page.fill('input[name=record-title]', 'COVID-19 Booster');
    await page.fill('input[name=record-date]', '2026-01-15');
    await page.click('[data-testid=save-record]');
    await page.waitForSelector('[data-testid=record-card]');
    await page.reload();
    await page.waitForSelector('[data-testid=record-card]');
    expect(await page.locator('[data-testid=goal-card]').innerText()).toContain('Run 5km');
    expect(await page.locator('[data-testid=score-ring]').getAttribute('data-score')).toBe('0');
    expect(await page.locator('[data-testid=record-card]').innerText()).toMatch(/VACCINATION[\s\S]*Active[\s\S]*COVID-19 Booster/);
    expect((await metaValue(page, 'health_records'))?.startsWith('enc1:')).toBe(true);
    await keepScreenshot(page, 'health-web-en');
  });

  it('a goal or record that cannot be stored keeps its form and text, says so and leaves the list as it was', async () => {
    const { page, context } = await open();
    // Writes of the keys in window.__refused fail as a full disk would.
    await context.addInitScript(() => {
      const w = window as unknown as { __refused: string[] };
      w.__refused = [];
      const put = IDBObjectStore.prototype.put;
      IDBObjectStore.prototype.put = function (this: IDBObjectStore, value: unknown, key?: IDBValidKey) {
        if (this.name === 'metadata' && w.__refused.includes((value as { key: string }).key)) throw new DOMException('full', 'QuotaExceededError');
        return put.call(this, value, key);
      };
    });
    const refuse = (keys: string[]) => page.evaluate((k) => ((window as unknown as { __refused: string[] }).__refused = k), keys);
    await page.goto(`${standin.url}/health`);
    await page.waitForSelector('[data-testid=goal-toggle]');

    const fields = [
      ['goal-toggle', 'save-goal', 'profile_health_goals', 'goals', 'goal-card', { 'input[name=goal-name]': 'Swim 1km', 'input[name=goal-target]': '1' }],
      ['record-toggle', 'save-record', 'health_records', 'records', 'record-card', { 'input[name=record-title]': 'Flu shot', 'input[name=record-date]': '2026-03-01' }],
    ] as const;
    for (const [toggle, save, key, list, card, typed] of fields) {
      await page.click(`[data-testid=${toggle}]`);
      if (list === 'records') await page.selectOption('select[name=record-type]', 'vaccination');
      for (const [selector, text] of Object.entries(typed)) await page.fill(selector, text);
      await refuse([key]);
      await page.click(`[data-testid=${save}]`);
      expect(await page.locator(`[data-testid=${list}-save-failed]`).innerText()).toBe("Couldn't save that on this device, so nothing was changed. Please try again.");
      for (const [selector, text] of Object.entries(typed)) expect(await page.inputValue(selector)).toBe(text);
      expect(await page.locator(`[data-testid=${card}]`).count()).toBe(0);
      await refuse([]);
      await page.click(`[data-testid=${save}]`);
      await page.waitForSelector(`[data-testid=${card}]`);
      expect(await page.locator(`[data-testid=${list}-save-failed]`).count()).toBe(0);
      expect(await page.locator(`[data-testid=${save}]`).count()).toBe(0);

      // A removal that cannot be stored leaves the entry shown.
      await refuse([key]);
      await page.locator(`[data-testid=${card}]`).getByRole('button', { name: 'Remove' }).click();
      await page.waitForSelector(`[data-testid=${list}-save-failed]`);
      expect(await page.locator(`[data-testid=${card}]`).count()).toBe(1);
      await refuse([]);
    }
  });

  it('in a Mac host shows the snapshot of get_health_data', async () => {
    const snapshot = {
      available: true,
      updatedAt: new Date().toISOString(),
      steps: { today: 12345, weekAvg: 8000 },
      heartRate: { latest: 0, unit: 'bpm' },
      bloodPressure: { systolic: 0, diastolic: 80, unit: 'mmHg' },
      sleep: { durationHours: 6.5 },
    };
    const { page } = await open({
      shell: {
        userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15',
        answers: {
          'plugin:deep-link|get_current': { value: null },
          'plugin:updater|check': { value: null },
          get_health_data: { value: JSON.stringify(snapshot) },
        },
      },
    });
    await page.goto(`${standin.url}/health`);
    await page.waitForSelector('[data-testid=health-vitals] [data-testid=health-tile]');
    const tile = (label: string) => page.locator(`[data-testid=health-tile][data-label="${label}"]`).innerText();
    expect(await tile('Heart Rate')).toMatch(/0\s*bpm/);
    expect(await tile('Blood Pressure')).toContain('No data');
    expect(await tile('Steps Today')).toMatch(/12,345[\s\S]*7-day avg 8,000/);
    expect(await tile('Sleep Duration')).toMatch(/6\.5\s*hrs/);
    expect(await page.locator('[data-testid=health-updated]').innerText()).toMatch(/^Updated /);
  });
});
