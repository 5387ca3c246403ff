import { LOCALE_KEY } from '../i18n';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { createMemoryRouter, RouterProvider, useLocation } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { KeyboardShortcutsSheet } from './KeyboardShortcutsSheet';
import { NavMenuDropdown, USER_REGION_KEY } from './NavMenuDropdown';

function Where() {
  const location = useLocation();
  return <output data-testid="where">{location.pathname}</output>;
}

function renderAt(path: string, element: React.ReactNode) {
  const router = createMemoryRouter([{ path: '*', element: <>{element}<Where /><input aria-label="field" /></> }], {
    initialEntries: [path],
  });
  render(<RouterProvider router={router} />);
  return router;
}

const where = () => screen.getByTestId('where').textContent;

describe('KeyboardShortcutsSheet', () => {
  it('"?" opens and closes the sheet, Escape closes it, and the close button takes the focus', () => {
    renderAt('/talk', <KeyboardShortcutsSheet />);
    fireEvent.keyDown(document.body, { key: '?' });
    const dialog = screen.getByRole('dialog', { name: 'Keyboard shortcuts' });
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Close keyboard shortcuts' }));
    expect(dialog.textContent).toContain('Go to Talk');
    expect(dialog.textContent).toContain('Press Esc or click outside to close');
    fireEvent.keyDown(document.body, { key: '?' });
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.keyDown(document.body, { key: '?' });
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('lists its shortcuts in the reader\'s language', () => {
    localStorage.setItem(LOCALE_KEY, 'ja');
    try {
      renderAt('/talk', <KeyboardShortcutsSheet />);
      fireEvent.keyDown(document.body, { key: '?' });
      const text = screen.getByRole('dialog').textContent ?? '';
      expect(text).toContain('トークへ移動');
      expect(text).not.toContain('Go to Talk');
    } finally {
      localStorage.removeItem(LOCALE_KEY);
    }
  });

  it('a click outside closes it, a click inside does not; Tab wraps around the dialog', () => {
    renderAt('/talk', <KeyboardShortcutsSheet />);
    fireEvent.keyDown(document.body, { key: '?' });
    const dialog = screen.getByRole('dialog');
    fireEvent.click(dialog);
    expect(screen.queryByRole('dialog')).not.toBeNull();
    const close = screen.getByRole('button', { name: 'Close keyboard shortcuts' });
    // the close button is the only focusable element: both directions stay on it
    fireEvent.keyDown(close, { key: 'Tab' });
    expect(document.activeElement).toBe(close);
    fireEvent.keyDown(close, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(close);
    fireEvent.click(screen.getByTestId('shortcuts-backdrop'));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('Ctrl or Meta with a page key navigates; in a field, or with Shift, nothing happens', async () => {
    renderAt('/documents', <KeyboardShortcutsSheet />);
    const field = screen.getByLabelText('field');
    fireEvent.keyDown(field, { key: 't', ctrlKey: true });
    fireEvent.keyDown(field, { key: '?' });
    expect(where()).toBe('/documents');
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.keyDown(document.body, { key: 'T', ctrlKey: true, shiftKey: true });
    expect(where()).toBe('/documents');
    const prevented = !fireEvent.keyDown(document.body, { key: 't', ctrlKey: true });
    expect(prevented).toBe(true);
    await waitFor(() => expect(where()).toBe('/talk'));
    fireEvent.keyDown(document.body, { key: 'e', metaKey: true });
    await waitFor(() => expect(where()).toBe('/explore'));
  });
});

describe('NavMenuDropdown country row', () => {
  let answer: (value: Response) => void;
  beforeEach(() => {
    vi.stubGlobal(
      'fetch',
      vi.fn(() => new Promise<Response>((resolve) => (answer = resolve))),
    );
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    localStorage.clear();
  });

  const menu = (pathname = '/talk') => (
    <NavMenuDropdown isAdmin={false} pathname={pathname} showMarketingLinks={false} onClose={() => {}} onSignOut={() => {}} />
  );
  const json = (body: unknown, status = 200) =>
    new Response(JSON.stringify(body), { status, headers: { 'content-type': 'application/json' } });

  it('shows the stored country at once, then follows the backend and stores its region', async () => {
    localStorage.setItem(USER_REGION_KEY, 'JAM');
    renderAt('/talk', menu());
    expect(screen.getByRole('link', { name: /Jamaica/ }).getAttribute('href')).toBe('/c/jm');
    fireEvent.click(screen.getByRole('button', { name: 'Explore other countries' }));
    const list = screen.getByTestId('country-list');
    expect(list.textContent).not.toContain('Jamaica');
    expect(list.querySelectorAll('a')).toHaveLength(8);

    await act(async () => answer(json({ user_region: 'USA' })));
    await waitFor(() => expect(screen.getByRole('link', { name: /United States/ }).getAttribute('href')).toBe('/c/us'));
    expect(localStorage.getItem(USER_REGION_KEY)).toBe('USA');
    expect(screen.getByTestId('country-list').textContent).toContain('Jamaica');
  });

  it.each([
    ['a region that matches no country', json({ user_region: 'FRA' }), 'Countries', 'FRA'],
    ['an empty region', json({ user_region: '' }), 'Countries', 'JAM'],
    ['a refused request', json({ detail: 'no' }, 401), 'Jamaica', 'JAM'],
  ])('%s', async (_name, response, expected, stored) => {
    localStorage.setItem(USER_REGION_KEY, 'JAM');
    renderAt('/talk', menu());
    await act(async () => answer(response));
    await waitFor(() => expect(screen.getByTestId('nav-menu').textContent).toContain(expected));
    expect(localStorage.getItem(USER_REGION_KEY)).toBe(stored);
  });

  it('ignores an answer that arrives after the menu closed', async () => {
    const router = createMemoryRouter([{ path: '*', element: menu() }], { initialEntries: ['/talk'] });
    const view = render(<RouterProvider router={router} />);
    view.unmount();
    await act(async () => answer(json({ user_region: 'USA' })));
    expect(localStorage.getItem(USER_REGION_KEY)).toBeNull();
  });
});
