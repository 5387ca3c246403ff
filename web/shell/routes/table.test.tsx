import { render, waitFor } from '@testing-library/react';
import { createMemoryRouter, RouterProvider } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { buildRoutes } from './table';

function open(path: string, { shell = false, signedIn = false } = {}) {
  if (signedIn) localStorage.setItem('vora_token', 'token');
  const router = createMemoryRouter(buildRoutes(shell), { initialEntries: [path] });
  const view = render(<RouterProvider router={router} />);
  const page = () => view.container.querySelector('[data-page]')?.getAttribute('data-page') ?? null;
  return { router, page, view };
}

describe('route table', () => {
  beforeEach(() => {
    vi.stubGlobal('fetch', vi.fn(() => Promise.resolve(new Response('{}', { status: 403 }))));
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    localStorage.clear();
  });

  it.each([
    // [path, shell, signed in, final path, page]
    ['/', false, false, '/', 'home'],
    ['/no-such-page', false, false, '/no-such-page', 'not-found'],
    ['/documentsx', false, false, '/documentsx', 'not-found'],
    ['/documents/42', false, false, '/signin', 'signin'],
    ['/admin/ads/meta', false, false, '/signin', 'signin'],
    ['/admin/missions', false, true, '/admin/missions', 'not-found'],
    ['/', true, false, '/signin', 'signin'],
    ['/', true, true, '/talk', null],
    ['/no-such-page', true, false, '/talk', null],
    ['/admin/missions', true, true, '/talk', null],
    ['/profile', true, false, '/signin', 'signin'],
  ])('%s (shell %s, signed in %s) ends on %s', async (path, shell, signedIn, final, page) => {
    const view = open(path, { shell, signedIn });
    await waitFor(() => expect(view.router.state.location.pathname).toBe(final));
    // Pages are loaded on first use: wait for the module, not only for the route.
    await waitFor(() => expect(view.page()).toBe(page));
  });

  it.each(['/learn', '/see', '/wellbeing', '/wallet', '/c/jm', '/faq', '/talk', '/signin'])(
    '%s is reachable signed out',
    async (path) => {
      const view = open(path);
      await new Promise((resolve) => setTimeout(resolve, 20));
      expect(view.router.state.location.pathname).toBe(path);
    },
  );

  it('the guard replaces the history entry and adds no redirect query', async () => {
    const view = open('/talk');
    await view.router.navigate('/documents/42');
    await waitFor(() => expect(view.router.state.location.pathname).toBe('/signin'));
    expect(view.router.state.location.search).toBe('');
    expect(view.router.state.historyAction).toBe('REPLACE');
    await view.router.navigate(-1);
    await waitFor(() => expect(view.router.state.location.pathname).toBe('/talk'));
  });

  it('the talk page shows only on /talk, and no page renders there', async () => {
    const view = open('/talk');
    // The talk page is a chunk of its own: wait for it.
    expect(await view.view.findByTestId('talk-page')).toBeTruthy();
    expect(view.page()).toBeNull();
    await view.router.navigate('/faq');
    await waitFor(() => expect(view.page()).toBe('faq'));
    expect(view.view.queryByTestId('talk-page')).toBeNull();
    await view.router.navigate('/talk');
    await waitFor(() => expect(view.view.getByTestId('talk-page')).toBeTruthy());
    expect(view.page()).toBeNull();
  });

  it('signing out on a protected page takes the user to /signin at once', async () => {
    const view = open('/profile', { signedIn: true });
    await waitFor(() => expect(view.router.state.location.pathname).toBe('/profile'));
    localStorage.removeItem('vora_token');
    window.dispatchEvent(new StorageEvent('storage', { key: 'vora_token' }));
    await waitFor(() => expect(view.router.state.location.pathname).toBe('/signin'));
  });
});
