import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { apiDelete, apiFetch, apiGet, ApiError, apiPatch, apiPost, authFetch } from './index';
import { clearTokens, ensureFreshToken, getAccessToken, getRefreshToken, storeTokens, useHasAuthToken } from './tokens';
import { json, scriptFetch, tokenExpiringIn } from './test-fixtures';

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'info').mockImplementation(() => {});
});
afterEach(() => {
  vi.unstubAllEnvs();
  vi.unstubAllGlobals();
});

describe('path rule', () => {
  const cases: Array<[string, string]> = [
    ['/api/talk', '/talk'],
    ['/talk', '/talk'],
    ['/api/sync/conversations?since=x&limit=200', '/sync/conversations?since=x&limit=200'],
    ['/api/permits', '/permits'],
    ['/api', '/api'],
    ['/apix/y', '/apix/y'],
    ['/user/me', '/user/me'],
  ];
  for (const base of ['https://api.test', '']) {
    it.each(cases)(`base ${JSON.stringify(base)}: %s reaches %s through both request functions`, async (path, target) => {
      vi.stubEnv('VORA_API_BASE', base);
      const seen = scriptFetch(() => json({}));
      await apiFetch(path);
      await authFetch(path);
      expect(seen.map((r) => r.url)).toEqual([base + target, base + target]);
    });
  }

  it('apiFetch adds nothing and passes the options unchanged', async () => {
    storeTokens('access', 'refresh');
    const seen = scriptFetch(() => json({}, 401));
    const res = await apiFetch('/api/events', { method: 'POST', headers: { 'X-A': '1' }, body: 'b' });
    expect(res.status).toBe(401);
    expect(seen).toEqual([{ url: '/events', method: 'POST', headers: { 'x-a': '1' }, body: 'b' }]);
  });
});

describe('partner routing', () => {
  beforeEach(() => {
    vi.stubEnv('VORA_API_BASE', 'https://api.test');
    vi.stubEnv('VORA_PARTNER_BASE', 'https://partner.test');
  });

  it.each([
    ['/api/permits/verify/ABC', 'https://partner.test/permits/verify/ABC'],
    ['/api/permits/apply', 'https://partner.test/permits'],
    ['/api/permits/applications?page=2', 'https://partner.test/permits/applications?page=2'],
    ['/api/users/me', 'https://partner.test/users/me'],
    ['/api/public/stats?a=1?b=2', 'https://partner.test/public/stats?a=1'],
    ['/api/permits', 'https://api.test/permits'],
    ['/api/publicx', 'https://api.test/publicx'],
  ])('%s goes to %s', async (path, url) => {
    const seen = scriptFetch(() => json({}));
    await authFetch(path);
    expect(seen[0]?.url).toBe(url);
  });

  it.each([
    [{ vorame_token: 'partner', vora_token: 'access' }, 'Bearer partner'],
    [{ vora_token: 'access' }, undefined],
    [{}, undefined],
  ])('with %j stored the partner bearer is %s, and a 401 is handed back unrefreshed', async (stored, bearer) => {
    for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v);
    localStorage.setItem('vora_refresh_token', 'r');
    const seen = scriptFetch(() => json({}, 401));
    const res = await authFetch('/api/permits/verify/X', { headers: { 'X-Keep': 'yes' } });
    expect(res.status).toBe(401);
    expect(seen).toHaveLength(1);
    expect(seen[0]?.headers.authorization).toBe(bearer);
    expect(seen[0]?.headers['x-keep']).toBe('yes');
  });

  it('reshapes the sign-in exchange both ways and sends no bearer', async () => {
    storeTokens('access', 'refresh');
    const seen = scriptFetch(() => json({ token: 'ptok', user: { id: 7 } }, 201));
    const res = await authFetch('/api/auth/vorame', {
      method: 'POST',
      headers: { 'X-Drop': '1' },
      body: JSON.stringify({ id_token: 'idt', first_name: 'Ada', last_name: 'L' }),
    });
    expect(seen[0]).toEqual({
      url: 'https://partner.test/auth/firebase-login',
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ token: 'idt', firstName: 'Ada', lastName: 'L' }),
    });
    expect(res.status).toBe(201);
    expect(await res.json()).toEqual({ access_token: 'ptok', user: { id: 7 } });
  });

  it('passes a failed sign-in exchange through as it came', async () => {
    scriptFetch(() => new Response('nope', { status: 403 }));
    const res = await authFetch('/api/auth/vorame', { method: 'POST' });
    expect([res.status, await res.text()]).toEqual([403, 'nope']);
  });
});

describe('authenticated call and the shared refresh', () => {
  beforeEach(() => vi.stubEnv('VORA_API_BASE', 'https://api.test'));

  /** A backend whose only valid bearer is `valid`; refresh answers with `refreshReply`. */
  function backend(valid: string, refreshReply: () => Response | Error) {
    return scriptFetch((req) => {
      if (req.url.endsWith('/auth/refresh')) return refreshReply();
      return req.headers.authorization === `Bearer ${valid}` ? json({ ok: req.url }) : json({ detail: 'expired' }, 401);
    });
  }

  it('two concurrent 401s and a proactive refresh share one refresh; each call retries once', async () => {
    storeTokens(tokenExpiringIn(-10), 'r1');
    const fresh = tokenExpiringIn(3600);
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const seen = scriptFetch((req) => {
      if (req.url.endsWith('/auth/refresh')) return gate.then(() => json({ access_token: fresh, refresh_token: 'r2' }));
      return req.headers.authorization === `Bearer ${fresh}` ? json({}) : json({}, 401);
    });
    const calls = Promise.all([authFetch('/api/a'), authFetch('/api/b', { method: 'POST', body: 'x' }), ensureFreshToken()]);
    await vi.waitFor(() => expect(seen.filter((r) => r.url.endsWith('/auth/refresh'))).toHaveLength(1));
    release();
    const [a, b, proactive] = await calls;
    expect([a.status, b.status, proactive]).toEqual([200, 200, fresh]);
    const refreshes = seen.filter((r) => r.url.endsWith('/auth/refresh'));
    expect(refreshes).toHaveLength(1);
    expect(refreshes[0]?.body).toBe(JSON.stringify({ refresh_token: 'r1' }));
    expect(refreshes[0]?.headers.authorization).toBeUndefined();
    for (const path of ['/a', '/b']) {
      expect(seen.filter((r) => r.url === `https://api.test${path}`).map((r) => r.headers.authorization)).toEqual([
        expect.not.stringContaining(fresh),
        `Bearer ${fresh}`,
      ]);
    }
    expect(seen.find((r) => r.url.endsWith('/b') && r.headers.authorization === `Bearer ${fresh}`)?.body).toBe('x');
    expect([getAccessToken(), getRefreshToken()]).toEqual([fresh, 'r2']);
  });

  it('a 401 that arrives after another call already refreshed retries with the new token', async () => {
    storeTokens('old', 'r1');
    let releaseSlow!: () => void;
    const slow = new Promise<void>((r) => (releaseSlow = r));
    const seen = scriptFetch((req) => {
      if (req.url.endsWith('/auth/refresh')) return json({ access_token: 'new', refresh_token: 'r2' });
      if (req.headers.authorization === 'Bearer new') return json({});
      return req.url.endsWith('/slow') ? slow.then(() => json({}, 401)) : json({}, 401);
    });
    const slowCall = authFetch('/api/slow');
    expect((await authFetch('/api/fast')).status).toBe(200);
    releaseSlow();
    expect((await slowCall).status).toBe(200);
    expect(seen.filter((r) => r.url.endsWith('/auth/refresh'))).toHaveLength(1);
    expect(getRefreshToken()).toBe('r2');
  });

  it('a retry that meets 401 again is returned without a second refresh', async () => {
    storeTokens('old', 'r1');
    const seen = scriptFetch((req) =>
      req.url.endsWith('/auth/refresh') ? json({ access_token: 'new', refresh_token: 'r2' }) : json({}, 401),
    );
    const res = await authFetch('/api/x');
    expect(res.status).toBe(401);
    expect(seen.map((r) => r.url)).toEqual(['https://api.test/x', 'https://api.test/auth/refresh', 'https://api.test/x']);
  });

  it('the bearer replaces a caller authorization header', async () => {
    storeTokens('mine', 'r');
    const seen = scriptFetch(() => json({}));
    await authFetch('/api/x', { headers: { Authorization: 'Bearer theirs', 'X-Other': '1' } });
    expect(seen[0]?.headers).toEqual({ authorization: 'Bearer mine', 'x-other': '1' });
  });

  it.each([400, 401, 403])('a refresh refused with %i signs out everywhere', async (status) => {
    storeTokens('old', 'r1');
    localStorage.setItem('vorame_token', 'p');
    localStorage.setItem('vora_user_region', 'JAM');
    const cookies: string[] = [];
    vi.spyOn(document, 'cookie', 'set').mockImplementation((v: string) => void cookies.push(v));
    const announced = vi.fn();
    window.addEventListener('storage', announced);
    backend('never', () => json({ detail: 'refused' }, status));
    const res = await authFetch('/api/x');
    window.removeEventListener('storage', announced);
    expect(res.status).toBe(401);
    const signedIn = ['vora_token', 'vora_refresh_token', 'vorame_token', 'vora_user_region'];
    expect(signedIn.map((k) => localStorage.getItem(k))).toEqual([null, null, null, null]);
    expect(cookies).toEqual(['vora_token=; path=/; expires=Thu, 01 Jan 1970 00:00:00 GMT']);
    expect(announced).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['a 500', () => json({}, 500)],
    ['a 503', () => json({}, 503)],
    ['a 429', () => json({}, 429)],
    ['a network failure', () => new TypeError('Failed to fetch')],
    ['an unreadable answer', () => new Response('<html>', { status: 200 })],
    ['an answer without access_token', () => json({ refresh_token: 'r2' })],
    ['an empty access_token', () => json({ access_token: '', refresh_token: 'r2' })],
  ])('a refresh failing with %s keeps the tokens and hands back the first 401', async (_name, reply) => {
    storeTokens('old', 'r1');
    localStorage.setItem('vorame_token', 'p');
    backend('never', reply);
    const res = await authFetch('/api/x');
    expect([res.status, await res.json()]).toEqual([401, { detail: 'expired' }]);
    expect(['vora_token', 'vora_refresh_token', 'vorame_token'].map((k) => localStorage.getItem(k))).toEqual(['old', 'r1', 'p']);
  });

  it('a refresh answer without refresh_token keeps the current refresh token', async () => {
    storeTokens('old', 'r1');
    backend('new', () => json({ access_token: 'new' }));
    expect((await authFetch('/api/x')).status).toBe(200);
    expect([getAccessToken(), getRefreshToken()]).toEqual(['new', 'r1']);
  });

  it('without a refresh token nothing is sent to the refresh endpoint', async () => {
    localStorage.setItem('vora_token', 'old');
    const seen = backend('new', () => json({ access_token: 'new' }));
    expect((await authFetch('/api/x')).status).toBe(401);
    expect(seen.map((r) => r.url)).toEqual(['https://api.test/x']);
    expect(getAccessToken()).toBe('old');
  });

  it('storeTokens writes both keys, the cookie, and announces', () => {
    const cookies: string[] = [];
    vi.spyOn(document, 'cookie', 'set').mockImplementation((v: string) => void cookies.push(v));
    const announced = vi.fn(() => expect(getAccessToken()).toBe('a'));
    window.addEventListener('storage', announced);
    storeTokens('a', 'b');
    window.removeEventListener('storage', announced);
    expect([getAccessToken(), getRefreshToken()]).toEqual(['a', 'b']);
    expect(cookies).toEqual(['vora_token=a; path=/; SameSite=Strict; Secure; max-age=2592000']);
    expect(announced).toHaveBeenCalledTimes(1);
  });

  it('a refused refresh turns useHasAuthToken false in every mounted component', async () => {
    storeTokens('old', 'r1');
    function Probe({ id }: { id: string }) {
      return <span data-testid={id}>{String(useHasAuthToken())}</span>;
    }
    render(
      <>
        <Probe id="one" />
        <Probe id="two" />
      </>,
    );
    expect(screen.getByTestId('one').textContent).toBe('true');
    backend('never', () => json({}, 401));
    await act(async () => {
      await authFetch('/api/x');
    });
    expect([screen.getByTestId('one').textContent, screen.getByTestId('two').textContent]).toEqual(['false', 'false']);
    act(() => storeTokens('again', 'r'));
    expect(screen.getByTestId('two').textContent).toBe('true');
    act(() => clearTokens());
    expect(screen.getByTestId('one').textContent).toBe('false');
  });
});

describe('JSON wrappers', () => {
  beforeEach(() => vi.stubEnv('VORA_API_BASE', 'https://api.test'));

  it('ApiError carries status and body and truncates its message to 200 characters', async () => {
    const body = 'x'.repeat(150) + 'y'.repeat(150);
    scriptFetch(() => new Response(body, { status: 500 }));
    const error = await apiGet('/api/x').catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ status: 500, body, message: `500: ${body.slice(0, 200)}`, name: 'ApiError' });
  });

  it('sends JSON with the right headers and methods', async () => {
    const seen = scriptFetch(() => json({ ok: true }));
    await apiPost('/api/a', { n: 1 }, { headers: { 'Content-Type': 'text/plain', 'X-A': '1' } });
    await apiPost('/api/b');
    await apiPatch('/api/c', { p: true });
    await apiDelete('/api/d');
    await apiDelete('/api/e', { id: 3 });
    expect(seen.map(({ url, method, headers, body }) => [url.slice(16), method, headers['content-type'], body])).toEqual([
      ['/a', 'POST', 'text/plain', '{"n":1}'],
      ['/b', 'POST', 'application/json', undefined],
      ['/c', 'PATCH', 'application/json', '{"p":true}'],
      ['/d', 'DELETE', undefined, undefined],
      ['/e', 'DELETE', 'application/json', '{"id":3}'],
    ]);
    expect(seen[0]?.headers['x-a']).toBe('1');
  });

  it('apiDelete on 204 resolves undefined; apiPost on an empty 200 rejects with a parse error', async () => {
    scriptFetch((req) => (req.method === 'DELETE' ? new Response(null, { status: 204 }) : new Response('', { status: 200 })));
    await expect(apiDelete('/api/x')).resolves.toBeUndefined();
    await expect(apiPost('/api/x', {})).rejects.toBeInstanceOf(SyntaxError);
  });

  it('a network failure rejects with the platform error', async () => {
    scriptFetch(() => new TypeError('Failed to fetch'));
    await expect(apiGet('/api/x')).rejects.toBeInstanceOf(TypeError);
  });
});
