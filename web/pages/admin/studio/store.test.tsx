import { act, render, renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { describe, expect, it } from 'vitest';
import { json, scriptFetch, type SeenRequest } from '../../../shell/api/test-fixtures';
import { AdStudioStoreProvider, EMPTY_ROOT, useAdStudioRoot, useAdStudioStore } from './store';

const wrapper = ({ children }: { children: ReactNode }) => <AdStudioStoreProvider>{children}</AdStudioStoreProvider>;
const pathOf = (r: SeenRequest) => new URL(r.url, 'http://x').pathname + new URL(r.url, 'http://x').search;

function backend(answers: Record<string, unknown>) {
  return (req: SeenRequest) => {
    const body = answers[new URL(req.url, 'http://x').pathname];
    return body instanceof Error ? body : body === undefined ? json({}, 404) : json(body);
  };
}

describe('studio store', () => {
  it('throws outside the provider', () => {
    expect(() => renderHook(() => useAdStudioStore())).toThrow('AdStudio store hooks must be used within <AdStudioStoreProvider>');
  });

  it('opens with an empty root when the backend is down', async () => {
    scriptFetch(() => new TypeError('Failed to fetch'));
    const { result } = renderHook(() => useAdStudioStore(), { wrapper });
    expect(result.current.rootLoading).toBe(true);
    await waitFor(() => expect(result.current.rootLoading).toBe(false));
    expect(result.current.root).toEqual(EMPTY_ROOT);
  });

  it('a revalidation whose approvals request fails leaves every variant pending', async () => {
    let approvalsDown = false;
    scriptFetch((req) => {
      const path = new URL(req.url, 'http://x').pathname;
      if (path === '/ad-studio/approvals') return approvalsDown ? json({}, 500) : json({ approvals: { a: 'approved' } });
      return backend({ '/ad-studio/variants': { variants: [{ id: 'a', script: 's' }] }, '/ad-studio/publishes': { published: {} }, '/ad-studio/settings': { settings: { fb_link: 'https://x' } } })(req);
    });
    const { result } = renderHook(() => useAdStudioRoot(), { wrapper });
    await waitFor(() => expect(result.current.root.approvals).toEqual({ a: 'approved' }));
    approvalsDown = true;
    await act(() => result.current.revalidate());
    expect(result.current.root.approvals).toEqual({});
    expect(result.current.root.variants).toHaveLength(1);
    expect(result.current.revalState).toBe('idle');
  });

  it('after one live rankings load, later loads and revalidations ask for live numbers', async () => {
    const seen = scriptFetch(backend({ '/ad-studio/leaderboard': { variants: [] }, '/ad-studio/lever-stats': { sampleSize: 0, levers: {} } }));
    const { result } = renderHook(() => useAdStudioStore(), { wrapper });
    await waitFor(() => expect(result.current.rootLoading).toBe(false));
    await act(() => result.current.loadRankings());
    await act(() => result.current.loadRankings(true));
    await act(() => result.current.loadRankings());
    await act(() => result.current.revalidate());
    expect(seen.map(pathOf).filter((p) => p.startsWith('/ad-studio/leaderboard'))).toEqual([
      '/ad-studio/leaderboard',
      '/ad-studio/leaderboard?refresh=true',
      '/ad-studio/leaderboard?refresh=true',
      '/ad-studio/leaderboard?refresh=true',
    ]);
    expect(result.current.rankings).toEqual({ rows: [], leverStats: { sampleSize: 0, levers: {} } });
  });

  it('the ads slice takes the saved account and reports an accounts failure', async () => {
    scriptFetch(backend({ '/ad-studio/ads/accounts': new TypeError('offline'), '/ad-studio/settings': { settings: { ad_account_id: 'act_9' } }, '/ad-studio/ads/boosts': { boosts: [] } }));
    const { result } = renderHook(() => useAdStudioStore(), { wrapper });
    await act(() => result.current.loadAds());
    expect(result.current.ads).toEqual({ accounts: [], accountsError: 'offline', savedAccountId: 'act_9', boosts: [] });
  });

  it('an older answer never overwrites a newer one', async () => {
    // the first stats request answers last
    let calls = 0;
    const releases: Array<() => void> = [];
    scriptFetch((req) => {
      if (!req.url.includes('/ad-studio/stats')) return json({});
      const n = ++calls;
      return new Promise<Response>((resolve) => releases.push(() => resolve(json({ stats: { [`v${n}`]: {} } }))));
    });
    const { result } = renderHook(() => useAdStudioStore(), { wrapper });
    let first!: Promise<void>;
    let second!: Promise<void>;
    act(() => {
      first = result.current.loadReview();
      second = result.current.loadReview();
    });
    await waitFor(() => expect(releases).toHaveLength(2));
    releases[1]?.();
    await act(() => second);
    releases[0]?.();
    await act(() => first);
    expect(result.current.review).toEqual({ stats: { v2: {} } });
  });

  it('drops a root load that ends after the studio was left', async () => {
    let release!: () => void;
    scriptFetch(() => new Promise<Response>((resolve) => (release = () => resolve(json({ variants: [] })))));
    const seenRoot: unknown[] = [];
    function Probe() {
      seenRoot.push(useAdStudioStore().root);
      return null;
    }
    const { unmount } = render(<Probe />, { wrapper });
    unmount();
    release();
    await new Promise((r) => setTimeout(r, 10));
    expect(seenRoot.every((r) => r === undefined)).toBe(true);
  });
});
