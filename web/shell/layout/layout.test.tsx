import { render, screen, waitFor } from '@testing-library/react';
import { createMemoryRouter, RouterProvider } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { buildRoutes } from '../routes/table';
import { ErrorBoundary } from './ErrorBoundary';

const crypto = vi.hoisted(() => ({ deriveAtRestKey: vi.fn(() => Promise.resolve()), clearAtRestKey: vi.fn() }));
vi.mock('../../memory/crypto/index.ts', () => crypto);

function Boom(): never {
  throw new Error('page exploded <b>here</b>');
}

function mount(path: string, routes = buildRoutes(false)) {
  routes[0]!.errorElement = <ErrorBoundary />;
  const router = createMemoryRouter(routes, { initialEntries: [path] });
  render(<RouterProvider router={router} />);
  return router;
}

const signIn = (token = 'access-1') => {
  localStorage.setItem('vora_token', token);
  window.dispatchEvent(new StorageEvent('storage', { key: 'vora_token' }));
};
const signOut = () => {
  localStorage.removeItem('vora_token');
  window.dispatchEvent(new StorageEvent('storage', { key: 'vora_token' }));
};

describe('AppLayout effects', () => {
  let probe: ReturnType<typeof vi.fn<(url: string) => Promise<Response>>>;
  beforeEach(() => {
    probe = vi.fn((url: string) =>
      Promise.resolve(new Response('{}', { status: String(url).includes('admin/stats') ? 200 : 404 })),
    );
    vi.stubGlobal('fetch', probe);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    localStorage.clear();
    crypto.deriveAtRestKey.mockClear();
    crypto.clearAtRestKey.mockClear();
  });

  it('an OK admin probe sets the flag; sign-out clears it and the at-rest key', async () => {
    localStorage.setItem('vora_onboarding_done', '1');
    signIn();
    mount('/talk');
    await waitFor(() => expect(localStorage.getItem('vora_is_admin')).toBe('1'));
    expect(screen.getByRole('button', { name: 'Menu' }).dataset.admin).toBe('true');
    expect(String(probe.mock.calls[0]![0])).toMatch(/\/admin\/stats$/);
    await waitFor(() => expect(crypto.deriveAtRestKey).toHaveBeenCalledWith('access-1'));

    signOut();
    await waitFor(() => expect(crypto.clearAtRestKey).toHaveBeenCalled());
    expect(localStorage.getItem('vora_is_admin')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Menu' })).toBeNull();
  });

  it('a probe answer that arrives after sign-out does not set the flag again', async () => {
    let answer: (res: Response) => void = () => {};
    probe.mockImplementation(() => new Promise<Response>((resolve) => (answer = resolve)));
    signIn();
    mount('/talk');
    await waitFor(() => expect(probe).toHaveBeenCalled());
    signOut();
    answer(new Response('{}', { status: 200 }));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(localStorage.getItem('vora_is_admin')).toBeNull();
  });

  it('a refused probe leaves a known administrator flag as it was', async () => {
    probe.mockImplementation(() => Promise.resolve(new Response('{}', { status: 403 })));
    localStorage.setItem('vora_is_admin', '1');
    signIn();
    mount('/talk');
    await waitFor(() => expect(probe).toHaveBeenCalled());
    expect(screen.getByRole('button', { name: 'Menu' }).dataset.admin).toBe('true');
    expect(localStorage.getItem('vora_is_admin')).toBe('1');
  });
});

describe('ErrorBoundary', () => {
  it('a page that throws while rendering shows the error screen with its message', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const routes = buildRoutes(false);
    routes[0]!.children!.unshift({ path: 'boom', element: <Boom /> });
    mount('/boom', routes);
    await screen.findByRole('alert');
    expect(screen.getByRole('heading').textContent).toBe('Something went wrong');
    expect(screen.getByText('An unexpected error occurred. Please restart the app.')).toBeTruthy();
    expect(screen.getByTestId('app-error-message').textContent).toBe('page exploded <b>here</b>');
    expect(screen.getByRole('button', { name: 'Reload' })).toBeTruthy();
    expect(error.mock.calls.some((call) => call[0] === '[ErrorBoundary] render crash:')).toBe(true);
  });
});
