import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useEffect } from 'react';
import { createMemoryRouter, RouterProvider } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useVoiceState } from '../../talk/voice';

// When the root layout mounts the talk page (a chunk of its own): a stand-in page counts its
// mounts and registers a primary action as the real one does.
const talk = vi.hoisted(() => ({ mounts: 0, actions: 0, shell: false }));
vi.mock('../../talk/page', () => ({
  TalkPage: function TalkPageStandIn({ isVisible }: { isVisible: boolean }) {
    const { registerControl } = useVoiceState();
    useEffect(() => {
      talk.mounts++;
      registerControl(() => talk.actions++);
      return () => registerControl(null);
    }, [registerControl]);
    return isVisible ? <div data-testid="talk-page" /> : null;
  },
}));
vi.mock('../bridge', async (importOriginal) => ({ ...(await importOriginal<typeof import('../bridge')>()), isShell: () => talk.shell }));
vi.mock('../boot/host', () => ({ emitAppReady: () => Promise.resolve() }));

const { buildRoutes } = await import('../routes/table');

function open(path: string) {
  const router = createMemoryRouter(buildRoutes(talk.shell), { initialEntries: [path] });
  render(<RouterProvider router={router} />);
  return router;
}

/** Lets the lazy page and the routed page load. */
const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 50)));

describe('the talk page in the root layout', () => {
  beforeEach(() => {
    vi.stubGlobal('fetch', vi.fn(() => Promise.resolve(new Response('{}', { status: 403 }))));
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    localStorage.clear();
    Object.assign(talk, { mounts: 0, actions: 0, shell: false });
  });

  it('a signed-out visitor of the web site mounts it on /talk only, once, and keeps it after', async () => {
    const router = open('/faq');
    await screen.findByRole('heading', { level: 1 });
    await settle();
    expect(talk.mounts).toBe(0);
    await act(() => router.navigate('/talk'));
    await screen.findByTestId('talk-page');
    await act(() => router.navigate('/faq'));
    await settle();
    expect(screen.queryByTestId('talk-page')).toBeNull();
    expect(talk.mounts).toBe(1);
  });

  it.each([
    ['signed in on the web', false, true],
    ['in the desktop program', true, false],
  ])('%s it is mounted at once on any page', async (_label, shell, signedIn) => {
    talk.shell = shell;
    if (signedIn) localStorage.setItem('vora_token', 'token');
    open('/signin');
    await waitFor(() => expect(talk.mounts).toBe(1));
  });

  it("the voice pill on a public page mounts it and runs the page's action once", async () => {
    open('/faq');
    await settle();
    expect(talk.mounts).toBe(0);
    fireEvent.click(screen.getByTestId('voice-state-pill'));
    await waitFor(() => expect(talk.actions).toBe(1));
    expect(talk.mounts).toBe(1);
    fireEvent.click(screen.getByTestId('voice-state-pill'));
    expect(talk.actions).toBe(2);
  });
});
