import { render, screen, waitFor } from '@testing-library/react';
import { HelmetProvider } from 'react-helmet-async';
import { MemoryRouter } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';

const tracked = vi.hoisted(() => [] as [string, Record<string, unknown>][]);
vi.mock('../../shell/platform', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../shell/platform')>()),
  track: (name: string, props: Record<string, unknown>) => tracked.push([name, props]),
}));
// No WebGL in jsdom: the hero's particle body is replaced by an empty box.
vi.mock('../../talk/particles', () => ({ default: () => <div data-testid="orb" /> }));

const { HomeHero, heroVariant } = await import('./HomePage');

afterEach(() => {
  tracked.length = 0;
  localStorage.clear();
  vi.unstubAllEnvs();
  vi.resetModules();
});

const hero = () => (
  <HelmetProvider>
    <MemoryRouter>
      <HomeHero />
    </MemoryRouter>
  </HelmetProvider>
);

describe('hero experiment', () => {
  it('sends one impression per mount however often it renders, and a new one on a new mount', async () => {
    localStorage.setItem('vora_ab_hero', 'B');
    const view = render(hero());
    view.rerender(hero());
    view.rerender(hero());
    await screen.findByTestId('orb');
    // The first mount waits for the lazily loaded body; its effect runs just after the body shows.
    await waitFor(() => expect(tracked).toEqual([['ab_impression', { experiment: 'hero', variant: 'B' }]]));
    view.unmount();
    render(hero());
    expect(tracked).toHaveLength(2);
  });

  it.each([
    ['A', 'A', 'A'],
    ['B', 'B', 'B'],
    ['C', 'A', 'A'],
    ['b', 'A', 'A'],
  ])('a stored %s shows %s and leaves %s stored', (stored, shown, after) => {
    localStorage.setItem('vora_ab_hero', stored);
    expect(heroVariant(stored)).toBe(shown);
    expect(localStorage.getItem('vora_ab_hero')).toBe(after);
  });
});

describe('download grid', () => {
  async function cards(env: Record<string, string>) {
    for (const [k, v] of Object.entries(env)) vi.stubEnv(k, v);
    vi.resetModules();
    const { DownloadGrid } = await import('./DownloadGrid');
    render(<DownloadGrid />);
    return [...screen.getByTestId('download-grid').children].map((el) => [
      el.getAttribute('data-platform'),
      el.tagName === 'A' ? el.getAttribute('href') : null,
      el.getAttribute('target'),
      el.lastElementChild?.textContent,
    ]);
  }

  it('with every setting present all five cards are links; stores open apart, installers download', async () => {
    expect(await cards({ VORA_APP_STORE_URL: 'https://apps.test/vora', VORA_PLAY_STORE_URL: 'https://play.test/vora', VORA_INSTALLERS_BASE: 'https://dl.test/' })).toEqual([
      ['macos', 'https://dl.test/Vora-macos.dmg', null, 'Download →'],
      ['windows', 'https://dl.test/Vora-windows-setup.exe', null, 'Download →'],
      ['linux', 'https://dl.test/Vora-linux.AppImage', null, 'Download →'],
      ['ios', 'https://apps.test/vora', '_blank', 'App Store →'],
      ['android', 'https://play.test/vora', '_blank', 'Google Play →'],
    ]);
  });

  it('an empty or non-web store address makes that card a disabled "Coming soon" box', async () => {
    const rows = await cards({ VORA_APP_STORE_URL: 'javascript:alert(1)', VORA_PLAY_STORE_URL: '' });
    expect(rows.slice(3)).toEqual([
      ['ios', null, null, 'Coming soon'],
      ['android', null, null, 'Coming soon'],
    ]);
    expect(screen.getAllByText('Coming soon')[0]!.parentElement!.getAttribute('aria-disabled')).toBe('true');
  });
});
