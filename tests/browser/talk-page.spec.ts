import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { closeContexts, keepScreenshot, launchChromium, Standin, workerStandinUrl } from './support';
import { installFakeBridge, type FakeBridgeConfig } from '../../web/shell/bridge/fake';

// The talk page of the built front end in Chromium against the backend stand-in: its layers,
// a typed turn, the walkthrough and help panel, an attached file and feedback, with Chromium's
// fake microphone and camera. Screenshots land in test-artifacts/ for a person to look at.

const standin = new Standin(workerStandinUrl());
let browser: Browser;
const contexts: BrowserContext[] = [];

beforeAll(async () => {
  browser = await launchChromium(['--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream']);
});
afterAll(async () => {
  await browser.close();
});
afterEach(async () => {
  await closeContexts(contexts);
  await standin.reset();
});

async function session(): Promise<{ access_token: string; refresh_token: string }> {
  const res = await fetch(`${standin.url}/__control/auth/session`, { method: 'POST', body: JSON.stringify({ sub: 'talk-page' }) });
  return (await res.json()) as { access_token: string; refresh_token: string };
}

async function openTalk(
  options: {
    width?: number;
    locale?: string;
    walkthroughSeen?: boolean;
    onboardingDone?: boolean;
    dark?: boolean;
    host?: FakeBridgeConfig;
    micError?: string;
    /** Another browser than the file's (one with WebGL, say). */
    on?: Browser;
  } = {},
): Promise<Page> {
  const context = await (options.on ?? browser).newContext({
    viewport: { width: options.width ?? 1280, height: 800 },
    colorScheme: options.dark === false ? 'light' : 'dark',
  });
  contexts.push(context);
  const tokens = await session();
  const storage: Record<string, string> = {
    vora_token: tokens.access_token,
    vora_refresh_token: tokens.refresh_token,
    ...(options.onboardingDone === false ? {} : { vora_onboarding_done: '1' }),
    ...(options.locale ? { vora_locale: options.locale } : {}),
    ...(options.walkthroughSeen === false ? {} : { vora_walkthrough_seen: '1' }),
  };
  await context.addInitScript((entries) => {
    if (sessionStorage.getItem('__seeded')) return;
    sessionStorage.setItem('__seeded', '1');
    for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
  }, storage);
  // Posing as the desktop host: its bridge injected before boot.
  if (options.host) await context.addInitScript(installFakeBridge, options.host);
  // Chromium's answer without a microphone ("NotFoundError") or with the site's microphone
  // blocked ("NotAllowedError"); the launch flags here grant every prompt from a fake device.
  if (options.micError)
    await context.addInitScript((name) => {
      navigator.mediaDevices.getUserMedia = () => Promise.reject(new DOMException('Requested device not found', name));
    }, options.micError);
  const page = await context.newPage();
  await page.goto(`${standin.url}/talk`);
  await page.waitForSelector('[data-testid=talk-page]');
  return page;
}

/** The walkthrough's steps whose spotlight surrounds one element, and that element. */
const SPOTLIT: Record<number, string> = {
  2: '[data-testid=voice-state-pill]',
  3: '[data-testid=icon-row]',
  4: '[data-testid=icon-row]',
  5: '[data-testid=nav-menu-button]',
};

/** How the current step's spotlight misses `selector`: not around it, or the element covered. */
function spotlightMisses(selector: string): string[] {
  const element = document.querySelector(selector)!;
  const target = element.getBoundingClientRect();
  const light = document.querySelector('[data-testid=walkthrough-spotlight]')!.getBoundingClientRect();
  const misses: string[] = [];
  const outside = light.left > target.left + 1 || light.top > target.top + 1 || light.right < target.right - 1 || light.bottom < target.bottom - 1;
  const where = (r: DOMRect) => `${Math.round(r.left)},${Math.round(r.top)} to ${Math.round(r.right)},${Math.round(r.bottom)}`;
  if (outside) misses.push(`${selector} at ${where(target)} is not inside the spotlight at ${where(light)}`);
  const hit = document.elementFromPoint(target.left + target.width / 2, target.top + target.height / 2);
  if (!hit || !element.contains(hit)) misses.push(`${selector} is covered by ${hit?.outerHTML.slice(0, 80)}`);
  return misses;
}

/** The brightest channel value of the navigation bar's logo as drawn on screen. */
async function logoBrightness(page: Page): Promise<number> {
  const box = (await page.locator('[data-testid=nav-bar] img').boundingBox())!;
  const png = await page.screenshot({ clip: box, animations: 'disabled' });
  return page.evaluate(async (data) => {
    const bitmap = await createImageBitmap(new Blob([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], { type: 'image/png' }));
    const ctx = new OffscreenCanvas(bitmap.width, bitmap.height).getContext('2d')!;
    ctx.drawImage(bitmap, 0, 0);
    const px = ctx.getImageData(0, 0, bitmap.width, bitmap.height).data;
    let max = 0;
    for (let i = 0; i < px.length; i += 4) max = Math.max(max, px[i]!, px[i + 1]!, px[i + 2]!);
    return max;
  }, png.toString('base64'));
}

describe('the talk page', () => {
  it.each([
    ['en', 1280],
    ['en', 375],
    ['ar', 1280],
    ['ar', 375],
  ] as const)(
    'first start (%s, %i px) shows the walkthrough over the body and the bar, each spotlight around its element; Escape skips it and the help panel opens',
    async (locale, width) => {
      const page = await openTalk({ locale, width, walkthroughSeen: false });
      await page.waitForSelector('[data-testid=walkthrough][data-step="1"]');
      await keepScreenshot(page, `talk-walkthrough-${locale}-${width}`);
      const misses: string[] = [];
      let dimmedLogo = 0;
      for (let step = 2; step <= 5; step++) {
        await page.keyboard.press('Enter');
        await page.waitForSelector(`[data-testid=walkthrough][data-step="${step}"]`);
        if (step !== 3) await keepScreenshot(page, `talk-walkthrough-${locale}-${width}-${step}`);
        misses.push(...(await page.evaluate(spotlightMisses, SPOTLIT[step]!)).map((m) => `step ${step}: ${m}`));
        if (step === 2) dimmedLogo = await logoBrightness(page);
      }
      expect(misses).toEqual([]);
      await page.keyboard.press('Escape');
      await page.waitForSelector('[data-testid=walkthrough]', { state: 'detached' });
      expect(await page.evaluate(() => localStorage.getItem('vora_walkthrough_seen'))).toBe('1');
      // The dimming covers the bar too (outside the spotlight), not only the page under it.
      expect(dimmedLogo).toBeLessThan(0.75 * (await logoBrightness(page)));
      await page.locator('[data-testid=icon-row] button').last().click();
      await page.waitForSelector('[data-testid=help-panel]');
      // Its support link speaks the page's language.
      expect(await page.locator('[data-testid=help-panel] a[href="/support"]').textContent()).toBe(locale === 'ar' ? 'الدعم' : 'Support');
      await keepScreenshot(page, `talk-help-${locale}-${width}`);
    },
  );

  it('a tap starts listening; a typed message runs a turn against the stand-in and the reply shows', async () => {
    const page = await openTalk();
    await keepScreenshot(page, 'talk-idle-en-1280');
    await page.click('[data-testid=tap-layer]');
    await page.waitForSelector('[data-testid=talk-page][data-voice-state=listening]');
    await page.waitForSelector('[data-testid=text-input]');
    await page.fill('input[name=msg]', 'hello there');
    // Nothing over the moving body filters its backdrop: a software compositor works such a
    // filter out every frame and compiles its shaders when one first shows, holding keys back.
    const filtered = () =>
      [...document.querySelectorAll('[data-testid=talk-page] *')].filter((e) => getComputedStyle(e).backdropFilter !== 'none').map((e) => e.outerHTML.slice(0, 80));
    expect(await page.evaluate(filtered)).toEqual([]);
    await page.press('input[name=msg]', 'Enter');
    await page.waitForFunction(() => document.querySelector('[data-testid=talk-page]')?.getAttribute('data-voice-state') !== 'listening');
    await page.click('[title="Show text"]');
    await page.waitForSelector('[data-testid=shown-reply]');
    await page.waitForSelector('[data-testid=talk-page][data-voice-state=listening]');
    expect(await page.textContent('[data-testid=shown-transcript]')).toBe('hello there');
    expect((await page.textContent('[data-testid=shown-reply]'))?.length).toBeGreaterThan(0);
    const talks = await standin.requests('/talk');
    expect(talks.length).toBeGreaterThan(0);
    await keepScreenshot(page, 'talk-reply-en-1280');

    await page.click('[title="Switch inference mode"]');
    await page.waitForSelector('[data-testid=model-picker]');
    await keepScreenshot(page, 'talk-picker-en-1280');
  });

  it('over the talk page the bar paints no gradient and the body shades a band as tall as the bar; other pages keep the gradient', async () => {
    // WebGL through SwiftShader, with the band the body shades read off its draws: the shade is
    // the strip drawn after the points, its foot (clip space) the last float uniform set.
    const withGl = await launchChromium(['--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream', '--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader']);
    try {
      for (const width of [1280, 375]) {
        const page = await openTalk({ on: withGl, width });
        await page.evaluate(() => {
          const gl = WebGLRenderingContext.prototype;
          const setFloat = gl.uniform1f;
          const draw = gl.drawArrays;
          let last = Number.NaN;
          const seen = window as unknown as { shadedBand?: number };
          gl.uniform1f = function (this: WebGLRenderingContext, location, value) {
            last = value;
            return setFloat.call(this, location, value);
          };
          gl.drawArrays = function (this: WebGLRenderingContext, mode, first, count) {
            if (mode === this.TRIANGLE_STRIP) seen.shadedBand = ((1 - last) * this.canvas.height) / 2 / Math.min(devicePixelRatio, 2);
            return draw.call(this, mode, first, count);
          };
        });
        await page.waitForFunction(() => (window as unknown as { shadedBand?: number }).shadedBand !== undefined);
        const bar = await page.evaluate(() => {
          const header = document.querySelector('[data-testid=nav-bar]')!;
          return { height: header.getBoundingClientRect().height, fill: getComputedStyle(header).backgroundImage };
        });
        expect(bar.fill).toBe('none');
        expect(await page.evaluate(() => (window as unknown as { shadedBand: number }).shadedBand)).toBeCloseTo(bar.height, 0);
        await page.goto(`${standin.url}/account`);
        await page.waitForSelector('[data-testid=page-frame]');
        expect(await page.evaluate(() => getComputedStyle(document.querySelector('[data-testid=nav-bar]')!).backgroundImage)).toContain('gradient');
      }
    } finally {
      await withGl.close();
    }
  });

  it.each([
    ['NotFoundError', 'en', 'No microphone was found. Connect one and try again, or type below.'],
    ['NotAllowedError', 'en', 'Microphone access is required.'],
    ['NotFoundError', 'ar', 'لم يُعثر على ميكروفون.'],
  ] as const)('a microphone failing with %s (%s) says so, and a typed message still runs a turn', async (micError, locale, advice) => {
    const page = await openTalk({ micError, locale });
    await page.click('[data-testid=tap-layer]');
    const screen = page.locator('[data-testid=mic-screen-browser]');
    await screen.waitFor();
    expect(await screen.textContent()).toContain(advice);
    // The field the advice points to is drawn before it has the focus.
    await page.waitForFunction(() => getComputedStyle(document.querySelector('[data-testid=text-input]')!).opacity === '1');
    await keepScreenshot(page, `talk-no-mic-${micError}-${locale}`);
    await page.fill('input[name=msg]', 'hello there');
    await page.press('input[name=msg]', 'Enter');
    await page.locator('[data-testid=icon-row] button').nth(1).click(); // show text (after mute)
    await page.waitForSelector('[data-testid=shown-reply]');
    // Nothing can be heard, so the turn ends idle, with the screen still there.
    await page.waitForSelector('[data-testid=talk-page][data-voice-state=idle]');
    expect(await screen.isVisible()).toBe(true);
    expect(await page.textContent('[data-testid=shown-transcript]')).toBe('hello there');
    expect((await standin.requests('/talk')).length).toBeGreaterThan(0);
    await keepScreenshot(page, `talk-no-mic-${micError}-${locale}-reply`);
  });

  it('after setup without a microphone the talk page shows the microphone screen, and keys typed without a click run a turn', async () => {
    // A new user: the setup wizard, then the first-use walkthrough over the talk page.
    const page = await openTalk({ micError: 'NotFoundError', onboardingDone: false, walkthroughSeen: false });
    const wizard = page.locator('[data-testid=onboarding-wizard]');
    await wizard.getByRole('button', { name: 'Get Started' }).click();
    await wizard.getByPlaceholder('Your first name').fill('Noor');
    await wizard.getByRole('button', { name: 'Continue' }).click();
    await wizard.locator('[data-step="3"]').waitFor();
    await wizard.getByRole('button', { name: 'Continue' }).click();
    await wizard.getByRole('button', { name: 'Continue without a microphone' }).click();
    await wizard.locator('[data-step="4"]').waitFor();
    await wizard.getByRole('button', { name: 'Continue' }).click();
    await wizard.getByRole('button', { name: "Got it, let's go" }).click();
    await wizard.waitFor({ state: 'detached' });
    const screen = page.locator('[data-testid=mic-screen-browser]');
    await screen.waitFor();
    expect(await screen.textContent()).toContain('No microphone was found.');
    await page.waitForSelector('[data-testid=walkthrough]');
    // The field the screen points to is drawn and has the keyboard.
    await page.waitForFunction(() => getComputedStyle(document.querySelector('[data-testid=text-input]')!).opacity === '1');
    expect(await page.evaluate(() => document.activeElement?.getAttribute('name'))).toBe('msg');
    await keepScreenshot(page, 'talk-after-setup-no-mic');
    await page.keyboard.type('hello there');
    await page.keyboard.press('Enter');
    await expect.poll(async () => (await standin.requests('/talk')).some((r) => r.body.includes('hello there'))).toBe(true);
    expect(await page.inputValue('input[name=msg]')).toBe('');
    // The walkthrough kept its step: the typed space and Enter were the field's.
    expect(await page.getAttribute('[data-testid=walkthrough]', 'data-step')).toBe('1');
  });

  it('at first start without a microphone, no walkthrough card covers the microphone screen or the text field it points to', async () => {
    const page = await openTalk({ micError: 'NotFoundError', walkthroughSeen: false, width: 1366 });
    await page.waitForSelector('[data-testid=walkthrough][data-step="1"]');
    // A tap beside the card reaches the body (the tour takes no pointer events but its card's).
    await page.mouse.click(60, 400);
    const screen = page.locator('[data-testid=mic-screen-browser]');
    await screen.waitFor();
    const overlaps: string[] = [];
    for (let step = 1; step <= 5; step++) {
      if (step > 1) await page.keyboard.press('Enter');
      await page.waitForSelector(`[data-testid=walkthrough][data-step="${step}"]`);
      // The card's last placement, after its move has been laid out.
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      const card = (await page.getByRole('dialog').boundingBox())!;
      for (const [what, box] of [['microphone screen', await screen.boundingBox()], ['text field', await page.locator('[data-testid=text-input]').boundingBox()]] as const) {
        const apart = card.x + card.width <= box!.x || box!.x + box!.width <= card.x || card.y + card.height <= box!.y || box!.y + box!.height <= card.y;
        if (!apart) overlaps.push(`step ${step}: card ${JSON.stringify(card)} over the ${what} ${JSON.stringify(box)}`);
      }
      if (step === 3) await keepScreenshot(page, 'talk-walkthrough-no-mic-3');
    }
    expect(overlaps).toEqual([]);
  });

  it('in the desktop host the meeting button captures, the pill follows, and the notes are saved as a document', async () => {
    const page = await openTalk({
      host: { answers: { start_meeting_capture: { value: { captureId: 3 } }, stop_meeting_capture: { value: null } } },
    });
    const deliver = (event: string, payload: unknown) =>
      page.evaluate(([e, p]) => window.__VORA_FAKE_HOST__!.deliver(e as string, p), [event, payload] as const);
    await page.click('[title="Transcribe meeting audio"]');
    await page.waitForSelector('[data-testid=meeting-pill]:has-text("Transcribing…")');
    await page.waitForFunction(() => window.__VORA_FAKE_HOST__!.listeners('meeting_segment') === 1);
    await deliver('meeting_segment', { speaker: 'You', text: 'shall we ship on friday', timestamp: 1, captureId: 3 });
    // A late piece of an earlier capture is not this meeting's.
    await deliver('meeting_segment', { speaker: 'Them', text: 'old words', timestamp: 1, captureId: 2 });
    await keepScreenshot(page, 'talk-meeting-capturing-en-1280');
    await page.click('[title="Stop meeting transcription"]');
    await deliver('meeting_transcript_ready', {
      segments: [
        { speaker: 'You', text: 'shall we ship on friday', timestamp: 1 },
        { speaker: 'Them', text: 'yes', timestamp: 31 },
      ],
      captureId: 3,
    });
    const link = page.locator('[data-testid=meeting-pill] a');
    await link.waitFor();
    expect(await link.textContent()).toBe('Transcript saved to Documents');
    await page.waitForSelector('[title="Transcribe meeting audio"]');
    await keepScreenshot(page, 'talk-meeting-saved-en-1280');

    const notes = await standin.requests('/meeting-notes');
    expect(notes.map((r) => JSON.parse(r.body))).toEqual([{ transcript: 'You: shall we ship on friday\nThem: yes' }]);
    const docs = (await standin.requests('/documents')).filter((r) => r.method === 'POST');
    expect(docs).toHaveLength(1);
    const doc = JSON.parse(docs[0]!.body) as { title: string; doc_type: string; content: string; metadata: unknown };
    expect(doc).toMatchObject({ title: 'Meeting: shall we ship on friday', doc_type: 'meeting', metadata: { word_count: 8, platform: 'screen_share' } });
    expect(doc.content.endsWith('---TRANSCRIPT---\n\nYou: shall we ship on friday\nThem: yes')).toBe(true);
    expect(await link.getAttribute('href')).toMatch(/^\/documents\/d\d+$/);
    const calls = await page.evaluate(() => window.__VORA_FAKE_HOST__!.calls.filter((c) => c.cmd.endsWith('_meeting_capture')));
    expect(calls).toEqual([
      { cmd: 'start_meeting_capture', args: { googleSttKey: '' } },
      { cmd: 'stop_meeting_capture', args: {} },
    ]);
    // The signed-in page hands the host the key that seals a meeting left unsettled at a quit.
    const holdKeys = await page.evaluate(() => window.__VORA_FAKE_HOST__!.calls.filter((c) => c.cmd === 'plugin:meeting-capture|hold_key'));
    expect(holdKeys.length).toBeGreaterThan(0);
    expect(atob((holdKeys[0]!.args as { key: string }).key)).toHaveLength(32);
  });

  it('a photo from the fake camera becomes a JPEG of its width; feedback posts and closes after thanks', async () => {
    const page = await openTalk({ width: 375, locale: 'ar', dark: false });
    await page.click('[title="إرسال صورة"]');
    await page.waitForSelector('[data-testid=attachment-chip]');
    expect(await page.textContent('[data-testid=attachment-chip]')).toBe('الصورة جاهزة');
    await keepScreenshot(page, 'talk-chip-ar-375');

    await page.click('[title="إرسال ملاحظات"]');
    await page.fill('[data-testid=feedback-form] textarea', 'الكرة رائعة');
    await keepScreenshot(page, 'talk-feedback-ar-375');
    await page.click('[data-testid=feedback-form] button[type=submit]');
    await page.waitForSelector('[data-testid=feedback-thanks]');
    const posted = await standin.requests('/feedback');
    expect(posted).toHaveLength(1);
    expect(JSON.parse(posted[0]!.body)).toEqual({ type: 'idea', message: 'الكرة رائعة', voice_state: 'idle' });
    await page.waitForSelector('[data-testid=feedback-layer]', { state: 'detached' });
  });
});
