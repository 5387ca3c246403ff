// The studio's shared data store: a root loaded when the studio opens, three slices the pages
// load lazily, and one revalidation that reloads everything loaded so far. Every part keeps a
// request sequence: an answer is applied only when it is the newest issued for its part, so a
// slow older load never overwrites a newer one.

import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import {
  fetchAdAccounts,
  fetchApprovals,
  fetchBoosts,
  fetchLeaderboard,
  fetchLeverStats,
  fetchPublishes,
  fetchSettings,
  fetchStats,
  fetchVariants,
} from './api';
import type { AdAccount, AdVariant, Approvals, BoostAd, LeaderboardRow, LeverStats, Publishes, Settings, StatsMap } from './types';

export interface AdStudioRoot {
  variants: AdVariant[];
  approvals: Approvals;
  published: Publishes;
  settings: Settings;
}

export const EMPTY_ROOT: AdStudioRoot = Object.freeze({
  variants: [],
  approvals: {},
  published: {},
  settings: {},
}) as AdStudioRoot;

export interface ReviewSlice {
  stats: StatsMap;
}

export interface RankingsSlice {
  rows: LeaderboardRow[];
  leverStats?: LeverStats;
}

export interface AdsSlice {
  accounts?: AdAccount[];
  accountsError?: string;
  savedAccountId: string;
  boosts?: BoostAd[];
}

export type RevalState = 'idle' | 'loading';

export interface AdStudioStoreValue {
  root?: AdStudioRoot;
  rootLoading: boolean;
  revalState: RevalState;
  revalidate: () => Promise<void>;
  review?: ReviewSlice;
  loadReview: () => Promise<void>;
  rankings?: RankingsSlice;
  loadRankings: (refresh?: boolean) => Promise<void>;
  ads?: AdsSlice;
  loadAds: () => Promise<void>;
}

export const ACCOUNTS_ERROR = 'could not load ad accounts';
const EMPTY_REVIEW: ReviewSlice = { stats: {} };
const EMPTY_RANKINGS: RankingsSlice = { rows: [] };
const EMPTY_ADS: AdsSlice = { accountsError: ACCOUNTS_ERROR, savedAccountId: '' };

export async function loadRoot(): Promise<AdStudioRoot> {
  const [variants, approvals, published, settings] = await Promise.all([
    fetchVariants(),
    fetchApprovals(),
    fetchPublishes(),
    fetchSettings(),
  ]);
  return { variants: variants ?? [], approvals, published, settings };
}

async function loadReviewSlice(): Promise<ReviewSlice> {
  return { stats: await fetchStats() };
}

async function loadRankingsSlice(live: boolean): Promise<RankingsSlice> {
  const [rows, leverStats] = await Promise.all([fetchLeaderboard(live), fetchLeverStats()]);
  return leverStats ? { rows, leverStats } : { rows };
}

async function loadAdsSlice(): Promise<AdsSlice> {
  const [accounts, settings, boosts] = await Promise.all([fetchAdAccounts(), fetchSettings(), fetchBoosts()]);
  const slice: AdsSlice = { savedAccountId: settings.ad_account_id ?? '', boosts };
  if (accounts.ok) slice.accounts = accounts.accounts ?? [];
  else {
    slice.accounts = [];
    slice.accountsError = accounts.error || ACCOUNTS_ERROR;
  }
  return slice;
}

type Part = 'root' | 'review' | 'rankings' | 'ads';

const StoreContext = createContext<AdStudioStoreValue | null>(null);

export function AdStudioStoreProvider({ children }: { children: ReactNode }) {
  const [root, setRoot] = useState<AdStudioRoot | undefined>(undefined);
  const [rootLoading, setRootLoading] = useState(true);
  const [revalState, setRevalState] = useState<RevalState>('idle');
  const [review, setReview] = useState<ReviewSlice | undefined>(undefined);
  const [rankings, setRankings] = useState<RankingsSlice | undefined>(undefined);
  const [ads, setAds] = useState<AdsSlice | undefined>(undefined);

  const alive = useRef(true);
  const wanted = useRef({ review: false, rankings: false, ads: false });
  const liveRefresh = useRef(false);
  const issued = useRef<Record<Part, number>>({ root: 0, review: 0, rankings: 0, ads: 0 });
  const inFlight = useRef(0);

  /**
   * Runs one load of `part` and hands its result to `apply` when it is still the newest load of
   * that part. A load that throws gives `fallback` (page loads) or changes nothing (revalidation).
   */
  const run = useCallback(async <T,>(part: Part, load: () => Promise<T>, apply: (value: T) => void, fallback?: T) => {
    const seq = ++issued.current[part];
    let value: T;
    try {
      value = await load();
    } catch {
      if (fallback === undefined) return;
      value = fallback;
    }
    if (alive.current && seq === issued.current[part]) apply(value);
  }, []);

  useEffect(() => {
    alive.current = true;
    void run('root', loadRoot, (value) => setRoot(value), EMPTY_ROOT).finally(() => {
      if (alive.current) setRootLoading(false);
    });
    return () => {
      alive.current = false;
    };
  }, [run]);

  const loadReview = useCallback(async () => {
    wanted.current.review = true;
    await run('review', loadReviewSlice, setReview, EMPTY_REVIEW);
  }, [run]);

  const loadRankings = useCallback(
    async (refresh = false) => {
      wanted.current.rankings = true;
      if (refresh) liveRefresh.current = true;
      await run('rankings', () => loadRankingsSlice(liveRefresh.current), setRankings, EMPTY_RANKINGS);
    },
    [run],
  );

  const loadAds = useCallback(async () => {
    wanted.current.ads = true;
    await run('ads', loadAdsSlice, setAds, EMPTY_ADS);
  }, [run]);

  const revalidate = useCallback(async () => {
    inFlight.current += 1;
    setRevalState('loading');
    const loads: Array<Promise<void>> = [run('root', loadRoot, setRoot)];
    if (wanted.current.review) loads.push(run('review', loadReviewSlice, setReview));
    if (wanted.current.rankings) loads.push(run('rankings', () => loadRankingsSlice(liveRefresh.current), setRankings));
    if (wanted.current.ads) loads.push(run('ads', loadAdsSlice, setAds));
    await Promise.all(loads);
    inFlight.current -= 1;
    if (alive.current && inFlight.current === 0) setRevalState('idle');
  }, [run]);

  const value = useMemo<AdStudioStoreValue>(
    () => ({ root, rootLoading, revalState, revalidate, review, loadReview, rankings, loadRankings, ads, loadAds }),
    [root, rootLoading, revalState, revalidate, review, loadReview, rankings, loadRankings, ads, loadAds],
  );
  return <StoreContext.Provider value={value}>{children}</StoreContext.Provider>;
}

export function useAdStudioStore(): AdStudioStoreValue {
  const value = useContext(StoreContext);
  if (!value) throw new Error('AdStudio store hooks must be used within <AdStudioStoreProvider>');
  return value;
}

export function useAdStudioRoot(): { root: AdStudioRoot; revalidate: () => Promise<void>; revalState: RevalState } {
  const { root, revalidate, revalState } = useAdStudioStore();
  return { root: root ?? EMPTY_ROOT, revalidate, revalState };
}
