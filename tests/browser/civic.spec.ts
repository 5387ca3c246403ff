import path from 'node:path';
import type { ChildProcess } from 'node:child_process';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { startStandin } from './global-setup';
import { cityListScripts, closeContexts, keepScreenshot, launchChromium, Standin } from './support';

// The civic pages of the built front end in Chromium: the country dashboards, civic feedback
// and permits, against a backend stand-in of their own and a second stand-in playing the
// partner identity service, which the site names in its /config.json.

const root = path.resolve(import.meta.dirname, '../..');
const webRoot = path.join(path.resolve(root, process.env.BUILD_DIR ?? 'build'), 'web-e2e');
let browser: Browser;
let site: Standin;
let partner: Standin;
const servers: ChildProcess[] = [];
const contexts: BrowserContext[] = [];

beforeAll(async () => {
  const partnerServer = await startStandin(webRoot, ['--partner']);
  servers.push(partnerServer.process);
  partner = new Standin(partnerServer.url);
  const siteServer = await startStandin(webRoot, ['--partner-base', partner.url]);
  servers.push(siteServer.process);
  site = new Standin(siteServer.url);
  browser = await launchChromium();
});
afterAll(async () => {
  await browser.close();
  for (const s of servers) s.kill('SIGTERM');
});
afterEach(async () => {
  await closeContexts(contexts);
  await site.reset();
  await partner.reset();
});

async function post<T>(url: string, body: unknown): Promise<T> {
  const res = await fetch(url, { method: 'POST', body: JSON.stringify(body) });
  return (await res.json()) as T;
}

async function open(pathname: string, storage: Record<string, string> = {}, prepare?: (context: BrowserContext) => Promise<unknown>): Promise<Page> {
  const context = await browser.newContext({ viewport: { width: 1100, height: 900 }, locale: 'en-US' });
  contexts.push(context);
  await prepare?.(context);
  await context.addInitScript((entries) => {
    if (sessionStorage.getItem('__seeded')) return;
    sessionStorage.setItem('__seeded', '1');
    for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
  }, { vora_onboarding_done: '1', ...storage });
  const page = await context.newPage();
  await page.goto(`${site.url}${pathname}`);
  return page;
}

async function signedIn(sub: string): Promise<Record<string, string>> {
  const s = await post<{ access_token: string; refresh_token: string }>(`${site.url}/__control/auth/session`, { sub });
  return { vora_token: s.access_token, vora_refresh_token: s.refresh_token };
}

describe('country dashboards', () => {
  it('shows Jamaica by slug in any case, not by its three-letter code', async () => {
    const page = await open('/c/JM');
    await page.waitForSelector('[data-testid=country-dashboard] h1:text("Jamaica")');
    await page.goto(`${site.url}/c/jam`);
    await page.waitForSelector('[data-testid=country-not-found]');
    expect(await page.title()).toBe('Not found | Vora');
  });

  it('lists indicators and missions, joins both kinds, and remembers joined programs on the next visit', async () => {
    const page = await open('/c/jm', await signedIn('civic-joiner'));
    await page.waitForSelector('[data-testid=indicator-card]');
    expect(await page.locator('[data-testid=indicator-card]').count()).toBe(4);
    expect(await page.locator('[data-testid=indicator-value]').first().textContent()).toMatch(/^\$ \d+\.\dB$/);
    expect(await page.locator('[data-testid=sparkline-projection]').count()).toBe(4);
    expect(await page.title()).toBe('Jamaica — Country Dashboard — Vora');
    // No reports yet: the empty statistics.
    await page.waitForSelector('[data-testid=feedback-stats] >> text=No feedback submitted yet for Jamaica.');

    const program = page.locator('[data-testid=mission-card][data-source=government]').first();
    const community = page.locator('[data-testid=mission-card][data-source=community]').first();
    await community.getByText('See how — 3 steps ↓').waitFor();
    await community.getByRole('button', { name: 'Join' }).click();
    await community.getByRole('button', { name: 'Joined ✓' }).waitFor();
    await community.getByText('1 person in').waitFor();
    await program.getByRole('button', { name: 'Join' }).click();
    await program.getByRole('button', { name: 'Joined ✓' }).waitFor();
    expect(await program.getByTestId('points-chip').textContent()).toBe('50 pts');
    await keepScreenshot(page, 'civic-dashboard');

    await page.reload();
    await page.locator('[data-testid=mission-card][data-source=government]').first().getByRole('button', { name: 'Joined ✓' }).waitFor();
    await page.locator('[data-testid=mission-card][data-source=community]').first().getByRole('button', { name: 'Joined ✓' }).waitFor();
  });

  it('keeps English notes, figures and mission texts in reading order on an Arabic page', async () => {
    const page = await open('/c/us', { vora_locale: 'ar' });
    await page.waitForSelector('html[dir=rtl] [data-testid=indicator-note]');
    await page.waitForSelector('[data-testid=mission-description]');
    // Where the first and the last character of each text are drawn: in reading order the
    // text's end ("." of a note, "T" of "$ 25.9T") lies to the right of its start.
    const spans = await page.evaluate(() =>
      ['indicator-note', 'indicator-value', 'mission-description'].flatMap((id) =>
        [...document.querySelectorAll(`[data-testid=${id}]`)].map((el) => {
          const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
          const text = walker.nextNode() as Text;
          const at = (i: number) => {
            const range = document.createRange();
            range.setStart(text, i);
            range.setEnd(text, i + 1);
            return range.getBoundingClientRect().left;
          };
          return { id, text: text.data, first: at(0), last: at(text.data.length - 1) };
        }),
      ),
    );
    expect(new Set(spans.map((s) => s.id))).toEqual(new Set(['indicator-note', 'indicator-value', 'mission-description']));
    for (const s of spans) expect(s.last, `${s.id} "${s.text}"`).toBeGreaterThan(s.first);
    await keepScreenshot(page, 'civic-dashboard-ar');
  });

  it('asks a signed-out visitor to sign in on join, and drops a late answer of the country left', async () => {
    await site.rule({
      path: '/intel/macro/JAM',
      body: { indicators: [{ code: 'LATE', label: 'Late Jamaica figure', unit: 'US$', latest: 5, latest_year: 2024, series: [] }] },
      status: 200,
    });
    // Jamaica's figures are held back until the visitor has moved on to another country.
    let release!: () => void;
    const released = new Promise<void>((resolve) => (release = resolve));
    const page = await open('/c/jm', {}, (context) =>
      context.route('**/intel/macro/JAM', async (route) => {
        await released;
        await route.continue();
      }),
    );
    const community = page.locator('[data-testid=mission-card][data-source=community]').first();
    await community.getByRole('button', { name: 'Join' }).click();
    await page.getByTestId('join-error').getByText('Sign in to join a mission.').waitFor();
    expect(await page.getByTestId('join-error').getByRole('link', { name: 'Sign in' }).getAttribute('href')).toBe('/signin');
    await page.evaluate(() => {
      history.pushState({}, '', '/c/tt');
      dispatchEvent(new PopStateEvent('popstate'));
    });
    await page.waitForSelector('[data-testid=country-dashboard] h1:text("Trinidad & Tobago")');
    await expect.poll(() => page.locator('[data-testid=indicator-card]').count()).toBe(4);
    // The late answer arrives, and the page has had a frame to draw it in.
    const late = page.waitForEvent('requestfinished', (request) => request.url().endsWith('/intel/macro/JAM'));
    release();
    await late;
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve))));
    expect(await site.requests('/intel/macro/JAM')).toHaveLength(1);
    expect(await page.getByText('Late Jamaica figure').count()).toBe(0);
    expect(await page.locator('[data-testid=indicator-card]').count()).toBe(4);
  });
});

/** Waits until the field with this test id holds `value` (the page fills it in as its guesses and lists arrive). */
async function holds(page: Page, testId: string, value: string): Promise<void> {
  await page.waitForFunction(
    ([id, v]) => (document.querySelector(`[data-testid="${id}"]`) as HTMLSelectElement | null)?.value === v,
    [testId, value] as const,
  );
}

describe('civic feedback', () => {
  it('takes the category and country from the link, the state from the network guess, and sends the exact report', async () => {
    await site.rule({ path: '/geo/ip', status: 200, body: { country: 'JM', state: 'kingston parish', city: 'Allman Town' } });
    const page = await open('/feedback?category=housing&country=JAM', await signedIn('civic-reporter'));
    await page.waitForSelector('button[data-category=housing][aria-pressed=true]');
    await holds(page, 'feedback-country', 'JM');
    await holds(page, 'feedback-state', '01');
    await holds(page, 'feedback-city', 'Allman Town');
    await page.getByRole('button', { name: 'Code violations', exact: true }).click();
    await page.getByPlaceholder('Give it a short, clear title').fill('  Broken stairwell  ');
    await page.getByPlaceholder(/Describe the issue/).fill('The stairwell light has been out for weeks.');
    await page.getByRole('button', { name: 'Submit Feedback' }).click();
    await page.getByTestId('feedback-thanks').waitFor();
    const [sent] = await site.requests('/civic/feedback');
    expect(sent?.body).toBe(
      JSON.stringify({
        country: 'JAM',
        state: 'Kingston Parish',
        city: 'Allman Town',
        category: 'housing',
        subcategory: 'Code violations',
        title: 'Broken stairwell',
        description: 'The stairwell light has been out for weeks.',
      }),
    );
    await page.getByRole('tab', { name: 'My Reports' }).or(page.getByRole('button', { name: 'My Reports' })).click();
    await page.getByTestId('history-entry').getByText('Broken stairwell').waitFor();
    expect(await page.getByTestId('history-entry').getByText('Housing', { exact: true }).count()).toBe(1);

    // The dashboard counts the report.
    await page.goto(`${site.url}/c/jm`);
    await expect.poll(() => page.getByTestId('stats-total').textContent()).toBe('1');
    expect(await page.getByTestId('stats-top').textContent()).toBe('Housing');
  });

  it('keeps a refused report in the form and out of My Reports, and clears the city with the state', async () => {
    await site.rule({ path: '/civic/feedback', method: 'POST', status: 500, body: { detail: 'down' } });
    const page = await open('/feedback?category=utilities&country=JM', await signedIn('civic-refused'));
    await holds(page, 'feedback-country', 'JM');
    // the form is up without any city list; Jamaica's arrives once a parish is chosen
    expect(await cityListScripts(page)).toEqual([]);
    await page.getByTestId('feedback-state').selectOption('01');
    await page.getByTestId('feedback-city').selectOption('Allman Town');
    expect(await cityListScripts(page)).toHaveLength(1);
    await page.getByTestId('feedback-state').selectOption('');
    expect(await page.getByTestId('feedback-city').count()).toBe(0);
    await page.getByPlaceholder('Give it a short, clear title').fill('No water');
    await page.getByPlaceholder(/Describe the issue/).fill('Since Monday.');
    await page.getByRole('button', { name: 'Submit Feedback' }).click();
    await page.getByTestId('feedback-error').getByText('Your report could not be sent. Please try again.').waitFor();
    expect(await page.getByPlaceholder('Give it a short, clear title').inputValue()).toBe('No water');
    expect(await page.getByTestId('feedback-thanks').count()).toBe(0);
    const [sent] = await site.requests('/civic/feedback');
    expect(JSON.parse(sent!.body)).toEqual({ country: 'JAM', category: 'utilities', title: 'No water', description: 'Since Monday.' });
    await page.getByRole('tab', { name: 'My Reports' }).or(page.getByRole('button', { name: 'My Reports' })).click();
    await page.getByText('No reports yet').waitFor();
  });
});

describe('permits', () => {
  it('lists, applies in two steps, verifies, and never hands the companion token to the partner', async () => {
    const companion = await signedIn('permit-user');
    const { token } = await post<{ token: string }>(`${partner.url}/__control/partner/token`, { sub: 'permit-user' });
    const page = await open('/permits', { ...companion, vorame_token: token });
    await page.getByText('No permit applications yet').waitFor();

    await page.getByRole('button', { name: '+ Apply' }).click();
    await page.locator('[data-permit-type=health]').click();
    await page.locator('input[name=address]').fill('1 Harbour St');
    await page.locator('input[name=facility_name]').fill('Harbour Clinic');
    await page.getByRole('button', { name: 'Back to permit types' }).click();
    await page.locator('[data-permit-type=business]').click();
    // The shared field keeps its value across types.
    expect(await page.locator('input[name=address]').inputValue()).toBe('1 Harbour St');
    const submit = page.getByRole('button', { name: 'Submit Application' });
    expect(await submit.isDisabled()).toBe(true);
    await page.locator('input[name=business_name]').fill('Harbour Co');
    await page.locator('select[name=business_type]').selectOption('LLC');
    await page.locator('input[name=start_date]').fill('2027-02-01');
    await submit.click();
    await page.getByTestId('permit-card').waitFor();
    expect(await page.getByTestId('permit-status').textContent()).toBe('Submitted');
    expect(await page.getByTestId('permit-title').textContent()).toMatch(/^Application #pa_[0-9a-f]{5}$/);
    const [apply] = await partner.requests('/permits');
    expect(JSON.parse(apply!.body)).toEqual({
      permit_type_id: 'business',
      form_data: { address: '1 Harbour St', business_name: 'Harbour Co', business_type: 'LLC', start_date: '2027-02-01' },
    });

    // The service issues the permit; the check shows it valid, then revoked.
    const list = (await (await fetch(`${partner.url}/permits/applications`, { headers: { Authorization: `Bearer ${token}` } })).json()) as { data: Array<{ id: string }> };
    const { permit_number } = await post<{ permit_number: string }>(`${partner.url}/__control/partner/issue`, { id: list.data[0]!.id });
    await page.getByRole('button', { name: 'Verify', exact: true }).click();
    const field = page.getByPlaceholder('Enter permit number');
    await field.fill(`  ${permit_number} `);
    await field.press('Enter');
    await page.getByTestId('verify-answer').getByText('Valid Permit').waitFor();
    expect(await page.getByTestId('verify-answer').getAttribute('data-good')).toBe('true');
    await post(`${partner.url}/__control/partner/revoke`, { permit_number });
    await field.press('Enter');
    await page.getByTestId('verify-answer').getByText('Permit Revoked').waitFor();
    expect(await page.getByTestId('verify-answer').getAttribute('data-good')).toBe('false');
    await field.fill('NO/SUCH 1');
    await field.press('Enter');
    await page.getByTestId('verify-answer').getByText('Invalid Permit').waitFor();
    const verifies = (await partner.requests()).filter((r) => r.path.startsWith('/permits/verify/'));
    expect(verifies.at(-1)?.path).toBe('/permits/verify/NO/SUCH 1');

    await partner.rule({ path: `/permits/verify/${permit_number}`, status: 500, times: 1 });
    await field.fill(permit_number);
    await field.press('Enter');
    await page.getByTestId('verify-error').getByText('Could not verify permit. Check the number and try again.').waitFor();
    await partner.rule({ path: `/permits/verify/${permit_number}`, status: 200, body: 'not json', content_type: 'text/plain', times: 1 });
    await field.press('Enter');
    await page.getByTestId('verify-error').getByText('Network error. Try again.').waitFor();

    const seen = await partner.requests();
    expect(seen.length).toBeGreaterThan(3);
    for (const r of seen) expect(r.headers.Authorization ?? r.headers.authorization ?? '').not.toContain(companion.vora_token);
  });

  it('keeps the dialog open with an error when the service refuses the application', async () => {
    const { token } = await post<{ token: string }>(`${partner.url}/__control/partner/token`, { sub: 'refused' });
    await partner.rule({ path: '/permits', method: 'POST', status: 500, body: { error: 'down' } });
    const page = await open('/permits', { ...(await signedIn('refused')), vorame_token: token });
    await page.getByRole('button', { name: 'Apply for a Permit' }).click();
    await page.locator('[data-permit-type=vehicle]').click();
    await page.locator('select[name=vehicle_type]').selectOption('Bus');
    await page.locator('input[name=registration]').fill('BUS 42');
    await page.getByRole('button', { name: 'Submit Application' }).click();
    await page.getByTestId('apply-error').waitFor();
    expect(await page.locator('input[name=registration]').inputValue()).toBe('BUS 42');
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: '×' }).click();
    await page.getByText('No permit applications yet').waitFor();
  });
});
