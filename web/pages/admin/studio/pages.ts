// The studio's pages under /admin/ads, each loaded on first use. `path` '' is the index route.

import { lazy } from 'react';

export const STUDIO_PAGES = [
  { path: '', Page: lazy(() => import('./brief/BriefPage')) },
  { path: 'review', Page: lazy(() => import('./review/ReviewPage')) },
  { path: 'publish', Page: lazy(() => import('./publish/PublishPage')) },
  { path: 'ads', Page: lazy(() => import('./ads/AdsPage')) },
  { path: 'rankings', Page: lazy(() => import('./rankings/RankingsPage')) },
  { path: 'meta', Page: lazy(() => import('./rankings/MetaPage')) },
] as const;
