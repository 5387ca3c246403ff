import { fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';

const opened = vi.hoisted(() => [] as string[]);
vi.mock('../../../shell/bridge', async (original) => ({ ...(await original<object>()), isShell: () => true }));
vi.mock('../../account/shared', async (original) => ({
  ...(await original<object>()),
  openExternal: async (url: string) => {
    opened.push(url);
  },
}));

import { ConnectionsPage } from './ConnectionsPage';
import { OAUTH_STATE_KEY } from './integrations';

afterEach(() => {
  vi.unstubAllGlobals();
  localStorage.clear();
});

describe('connections inside the desktop program', () => {
  it('asks for addresses that return through the deep link and opens them in the system browser', async () => {
    localStorage.setItem('vora_token', 'tok');
    const address = 'https://auth.example/authorize?redirect_uri=vora%3A%2F%2Fconnect%2Fgithub&state=st1';
    const fetch = vi.fn(async (url: string) =>
      new Response(url.includes('oauth-urls') ? JSON.stringify({ github: address }) : '{"connected":false}'),
    );
    vi.stubGlobal('fetch', fetch);
    render(
      <MemoryRouter>
        <ConnectionsPage />
      </MemoryRouter>,
    );
    const link = await screen.findByRole('link', { name: 'Connect' });
    expect(String(fetch.mock.calls.find(([u]) => String(u).includes('oauth-urls'))![0])).toMatch(/oauth-urls\?client=desktop$/);
    const click = new MouseEvent('click', { bubbles: true, cancelable: true });
    fireEvent(link, click);
    expect(click.defaultPrevented).toBe(true);
    expect(opened).toEqual([address]);
    expect(JSON.parse(localStorage.getItem(OAUTH_STATE_KEY)!)).toEqual({ github: 'st1' });
  });
});
