import { render, screen, waitFor } from '@testing-library/react';
import { StrictMode } from 'react';
import { MemoryRouter, Route, Routes } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { leavePage } from '../../account/shared/navigate';
import { ConnectCallback, REDIRECT_DELAY_MS } from './ConnectCallback';
import {
  disconnectIntegration,
  INTEGRATIONS,
  loadConnections,
  mapCallbackError,
  OAUTH_PROVIDERS,
  OAUTH_STATE_KEY,
  rememberOAuthState,
  takeOAuthState,
} from './integrations';

vi.mock('../../account/shared/navigate', () => ({ leavePage: vi.fn() }));

const t = (key: string, vars?: Record<string, string | number>) => {
  const texts: Record<string, string> = {
    declinedAccess: 'You declined access. {hint}',
    providerError: '{label} error: {error}',
    noCode: 'No authorization code received from {label}.',
    authCancelled: 'Authorization cancelled.',
    'spotify.label': 'Spotify',
    'spotify.declineHint': 'Connect Spotify any time from the connections page.',
    'google.label': 'Google',
  };
  return (texts[key] ?? key).replace(/\{(\w+)\}/g, (_w, n: string) => String(vars?.[n] ?? ''));
};

describe('mapCallbackError', () => {
  it.each<[string, string | null, string | null, string | null]>([
    ['spotify', 'access_denied', null, 'You declined access. Connect Spotify any time from the connections page.'],
    ['spotify', 'server_error', null, 'Spotify error: server_error'],
    ['spotify', 'access_denied', 'c', 'You declined access. Connect Spotify any time from the connections page.'],
    ['spotify', null, null, 'No authorization code received from Spotify.'],
    ['spotify', null, 'c', null],
    ['google', 'access_denied', null, 'access_denied'],
    ['google', 'x', 'c', 'x'],
    ['google', null, null, 'Authorization cancelled.'],
    ['google', null, 'c', null],
  ])('%s with error %s and code %s', (provider, error, code, expected) => {
    expect(mapCallbackError(provider, OAUTH_PROVIDERS[provider]!, error, code, t)).toBe(expected);
  });
});

describe('statuses and unlinking', () => {
  it('matches status answers to rows by position and treats failures as not linked', async () => {
    const fetcher = vi.fn(async (path: string) => {
      if (path.startsWith('/api/integrations/oauth-urls')) return new Response('{"github":"https://x/a","slack":5}');
      if (path.includes('/github/')) return new Response('{"connected":true,"login":"octo"}');
      if (path.includes('/slack/')) return new Response('oops', { status: 500 });
      if (path.includes('/notion/')) throw new TypeError('offline');
      return new Response('{"connected":false}');
    });
    const { addresses, statuses } = await loadConnections(true, fetcher as never);
    expect(fetcher.mock.calls[0]![0]).toBe('/api/integrations/oauth-urls?client=desktop');
    expect(addresses).toEqual({ github: 'https://x/a' });
    expect(statuses.github).toEqual({ connected: true, login: 'octo' });
    expect(Object.keys(statuses)).toEqual(INTEGRATIONS.map((i) => i.id));
    expect(statuses.slack).toEqual({ connected: false });
    expect(statuses.notion).toEqual({ connected: false });
  });

  it.each([
    [200, 'unlinked'],
    [204, 'unlinked'],
    [404, 'unlinked'],
    [401, 'failed'],
    [500, 'failed'],
  ])('a disconnect answered %d counts as %s', async (status, expected) => {
    const fetcher = vi.fn(async () => new Response(null, { status }));
    await expect(disconnectIntegration('github', fetcher as never)).resolves.toBe(expected);
  });
});

describe('authorisation state', () => {
  afterEach(() => localStorage.clear());
  it('accepts only the state handed out for that provider, once', () => {
    rememberOAuthState('github', 'https://auth.example/authorize?client=1&state=abc');
    expect(takeOAuthState('slack', 'abc')).toBe(false);
    expect(takeOAuthState('github', null)).toBe(false);
    expect(takeOAuthState('github', 'abd')).toBe(false);
    expect(takeOAuthState('github', 'abc')).toBe(true);
    expect(takeOAuthState('github', 'abc')).toBe(false);
  });
});

describe('the code exchange', () => {
  beforeEach(() => {
    localStorage.setItem('vora_token', 'tok');
    localStorage.setItem(OAUTH_STATE_KEY, JSON.stringify({ github: 's1' }));
  });
  afterEach(() => {
    localStorage.clear();
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  const renderCallback = () =>
    render(
      <StrictMode>
        <MemoryRouter initialEntries={['/connect/github?code=c1&state=s1']}>
          <Routes>
            <Route path="/connect/:provider" element={<ConnectCallback />} />
          </Routes>
        </MemoryRouter>
      </StrictMode>,
    );

  it('is sent once under StrictMode, with the code, the state and the bearer', async () => {
    const fetch = vi.fn(async () => new Response('{"ok":true}', { status: 200 }));
    vi.stubGlobal('fetch', fetch);
    renderCallback();
    await screen.findByText('GitHub connected.');
    await waitFor(() => expect(fetch).toHaveBeenCalledTimes(1));
    const [url, init] = fetch.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toMatch(/\/connect\/github$/);
    expect(JSON.parse(init.body as string)).toEqual({ code: 'c1', state: 's1' });
    expect(new Headers(init.headers).get('authorization')).toBe('Bearer tok');
  });

  it('goes on to the connections page after the delay, unless the page was left first', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => new Response('{"ok":true}', { status: 200 })));
    // The page's timers stand still until moved on here (the waits move them by 0 ms).
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    vi.mocked(leavePage).mockClear();
    const connected = () => vi.waitFor(() => expect(screen.getByText('GitHub connected.')).toBeTruthy(), { interval: 0, timeout: 15_000 });
    const stayed = renderCallback();
    await connected();
    vi.advanceTimersByTime(REDIRECT_DELAY_MS - 1);
    expect(leavePage).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(leavePage).toHaveBeenCalledWith('/connect');
    stayed.unmount();

    vi.mocked(leavePage).mockClear();
    localStorage.setItem(OAUTH_STATE_KEY, JSON.stringify({ github: 's1' }));
    const left = renderCallback();
    await connected();
    left.unmount();
    vi.advanceTimersByTime(REDIRECT_DELAY_MS);
    expect(leavePage).not.toHaveBeenCalled();
  });
});
