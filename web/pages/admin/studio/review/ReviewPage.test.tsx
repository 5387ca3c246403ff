import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { json, scriptFetch, type SeenRequest } from '../../../../shell/api/test-fixtures';
import { AdStudioStoreProvider } from '../store';
import type { AdVariant, Publishes } from '../types';
import { ReviewPanel } from './ReviewPage';

const CLEAN: AdVariant = { id: 'v1', title: 'Clean', script: 'Vora remembers.', mp4: { vertical: 'https://cdn/v1.mp4' } };
const LINTED: AdVariant = { id: 'v2', title: 'Linted', script: 'Built on GPT', mp4: { vertical: 'https://cdn/v2.mp4' } };

let published: Publishes = {};
let failing = new Set<string>();
let seen: SeenRequest[] = [];

function backend(req: SeenRequest) {
  const path = new URL(req.url, 'http://x').pathname;
  if (path === '/ad-studio/variants') return json({ variants: [CLEAN, LINTED] });
  if (path === '/ad-studio/publishes') return json({ published });
  if (path === '/ad-studio/publish') {
    const body = JSON.parse(req.body ?? '{}') as { variantId: string; platforms: [string] };
    const platform = body.platforms[0];
    if (failing.has(platform)) return json({ error: 'platform down' }, 502);
    const entry = (published[body.variantId] ??= { platforms: [], postIds: [] });
    entry.platforms.push(platform);
    return json({ ayrshare: { postIds: [{ platform, postUrl: `https://${platform}/p` }] } });
  }
  return json({});
}

const posts = () => seen.filter((r) => r.url.endsWith('/ad-studio/publish')).map((r) => (JSON.parse(r.body ?? '{}') as { platforms: string[] }).platforms[0]);

function mount() {
  render(
    <MemoryRouter>
      <AdStudioStoreProvider>
        <ReviewPanel />
      </AdStudioStoreProvider>
    </MemoryRouter>,
  );
}

const publishButton = async (id: string) => {
  await waitFor(() => expect(document.querySelector(`[data-variant=${id}] [data-action=publish]`)).not.toBeNull());
  return document.querySelector(`[data-variant=${id}] [data-action=publish]`) as HTMLButtonElement;
};

beforeEach(() => {
  published = {};
  failing = new Set();
  seen = scriptFetch(backend);
});
afterEach(() => vi.restoreAllMocks());

describe('review publishing', () => {
  it('after a partial failure, a retry posts only to the platforms that failed', async () => {
    vi.spyOn(window, 'confirm').mockReturnValue(true);
    failing = new Set(['instagram']);
    mount();
    const button = await publishButton('v1');
    await act(async () => fireEvent.click(button));
    await waitFor(() => expect(button.textContent).toBe('Failed — retry'));
    expect(posts().sort()).toEqual(['facebook', 'instagram', 'tiktok']);
    expect(button.disabled).toBe(false);

    failing = new Set();
    await act(async () => fireEvent.click(button));
    await waitFor(() => expect(button.textContent).toBe('Published ✓'));
    expect(posts().slice(3)).toEqual(['instagram']);
    // a full success approves the variant
    const approvals = seen.filter((r) => r.url.endsWith('/ad-studio/approvals') && r.method === 'POST').map((r) => JSON.parse(r.body ?? '{}') as unknown);
    expect(approvals).toEqual([{ variantId: 'v1', decision: 'approved' }]);
  });

  it('copy with lint issues is posted only after an explicit override', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValueOnce(true).mockReturnValueOnce(false);
    mount();
    const button = await publishButton('v2');
    await act(async () => fireEvent.click(button));
    expect(confirm.mock.calls.map((c) => c[0])).toEqual([
      'Publish "Linted" now?\nTikTok posts privately; Instagram and Facebook are PUBLIC.',
      'The copy check reports 1 issue for this variant. Post it publicly anyway?',
    ]);
    expect(posts()).toEqual([]);
    expect(button.textContent).toBe('Publish');
    expect((screen.getAllByText(/tech\/brand name "gpt"/)[0] as HTMLElement).textContent).toBe('⚠ tech/brand name "gpt" in copy: "Built on GPT"');

    confirm.mockReturnValue(true);
    await act(async () => fireEvent.click(button));
    await waitFor(() => expect(button.textContent).toBe('Published ✓'));
    expect(posts().sort()).toEqual(['facebook', 'instagram', 'tiktok']);
  });
});
