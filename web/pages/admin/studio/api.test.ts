import { afterEach, describe, expect, it } from 'vitest';
import { json, scriptFetch } from '../../../shell/api/test-fixtures';
import {
  deleteVariant,
  fetchAdAccounts,
  fetchApprovals,
  fetchJobs,
  fetchLeaderboard,
  fetchMetaSummary,
  fetchPostStatus,
  fetchVariants,
  publishVariant,
  searchInterests,
  startGeneration,
  variantVideoUrl,
} from './api';

afterEach(() => localStorage.clear());

const text = (body: string, status: number, type = 'text/plain') => new Response(body, { status, headers: { 'Content-Type': type } });

describe('studio backend calls', () => {
  it('turns failures into empty values instead of throwing', async () => {
    scriptFetch(() => new TypeError('Failed to fetch'));
    expect(await fetchVariants()).toBeUndefined();
    expect(await fetchApprovals()).toEqual({});
    expect(await fetchLeaderboard()).toEqual([]);
    expect(await fetchJobs()).toBeUndefined();
    expect(await deleteVariant('x')).toBe(false);
    expect(await fetchMetaSummary()).toEqual({ configured: false, message: 'Meta performance unavailable.' });
    expect(await publishVariant({ variantId: 'v', caption: '', platforms: ['tiktok'], mediaUrl: 'https://m/x.mp4' })).toEqual({
      ok: false,
      status: 0,
      data: { error: 'Failed to fetch' },
    });
  });

  it('bypasses the cache for variants and percent-encodes ids and search text', async () => {
    const seen = scriptFetch(() => json({ variants: [{ id: 'a' }], interests: [], postIds: [] }));
    expect(await fetchVariants()).toEqual([{ id: 'a' }]);
    await deleteVariant('a/b c');
    await fetchPostStatus('p#1');
    await searchInterests('yoga & tea');
    await fetchLeaderboard(true);
    await fetchMetaSummary(true, 'last_30d');
    await fetchMetaSummary();
    const paths = seen.map((r) => `${r.method} ${new URL(r.url, 'http://x').pathname}${new URL(r.url, 'http://x').search}`);
    expect(paths.slice(1)).toEqual([
      'DELETE /ad-studio/variants/a%2Fb%20c',
      'GET /ad-studio/post-status/p%231',
      'GET /ad-studio/ads/interests?search=yoga%20%26%20tea&limit=10',
      'GET /ad-studio/leaderboard?refresh=true',
      'GET /ad-studio/meta/summary?datePreset=last_30d&refresh=true',
      'GET /ad-studio/meta/summary?datePreset=last_7d',
    ]);
  });

  it('a variant list answer without the field is an empty list; a job list that is not an array clears', async () => {
    scriptFetch(() => json({ jobs: null }));
    expect(await fetchVariants()).toEqual([]);
    expect(await fetchJobs()).toEqual([]);
  });

  it.each([
    ['403 with a JSON body', () => json({ error: 'no' }, 403), { ok: false, error: 'status 403' }],
    ['200 without the field', () => json({}), { ok: true, accounts: [] }],
    ['200 with accounts', () => json({ adAccounts: [{ accountId: 'act_1' }] }), { ok: true, accounts: [{ accountId: 'act_1' }] }],
  ])('ad accounts: %s', async (_name, reply, expected) => {
    scriptFetch(reply);
    expect(await fetchAdAccounts()).toEqual(expected);
  });

  it('ad accounts: an HTML error page gives the JSON reader’s error text', async () => {
    scriptFetch(() => text('<html>oops</html>', 500, 'text/html'));
    const result = await fetchAdAccounts();
    expect(result.ok).toBe(false);
    expect(result.accounts).toBeUndefined();
    expect(result.error).toMatch(/JSON|token/i);
  });

  it.each([
    ['202 with a message', () => json({ message: 'Queued 8' }, 202), { ok: true }, ['Queued 8']],
    ['202 with no body', () => text('', 202), { ok: true }, ['Generation started — variants will appear in Review as they render.']],
    ['409 without a body', () => text('', 409), { ok: false, error: 'A render is already running. Try again in a minute.' }, []],
    ['409 with its reason', () => json({ error: 'runner busy' }, 409), { ok: false, error: 'runner busy' }, []],
    ['500 boom', () => text('boom', 500), { ok: false, error: 'server returned 500: boom' }, []],
    ['500 empty', () => text('', 500), { ok: false, error: 'server returned 500' }, []],
    ['a failed request', () => new TypeError('offline'), { ok: false, error: 'offline' }, []],
  ])('startGeneration: %s', async (_name, reply, expected, lines) => {
    const seen = scriptFetch(reply);
    const progress: string[] = [];
    expect(await startGeneration({ count: 1, formats: ['vertical'], biasToWinners: false, mode: 'explore', levers: {} }, (l) => progress.push(l))).toEqual(expected);
    expect(progress).toEqual(['Sending brief to the render runner…', ...lines]);
    expect(seen[0]?.headers['content-type']).toBe('application/json');
  });

  it.each([
    ['JSON', () => json({ ayrshare: { postIds: [] } }, 200), { ok: true, status: 200, data: { ayrshare: { postIds: [] } } }],
    ['text', () => text('bad gateway', 502), { ok: false, status: 502, data: 'bad gateway' }],
    ['nothing', () => text('', 500), { ok: false, status: 500, data: undefined }],
  ])('publishVariant answer as %s', async (_name, reply, expected) => {
    scriptFetch(reply);
    expect(await publishVariant({ variantId: 'v', caption: 'c', platforms: ['facebook'], mediaUrl: 'https://m/x.mp4' })).toEqual(expected);
  });

  it.each([
    [{ vertical: 'v', square: 's', horizontal: 'h' }, 'v'],
    [{ square: 's', horizontal: 'h' }, 's'],
    [{ horizontal: 'h' }, 'h'],
    [undefined, undefined],
  ])('variantVideoUrl of %j is %s', (mp4, url) => {
    expect(variantVideoUrl({ id: 'a', script: '', mp4 })).toBe(url);
  });
});
