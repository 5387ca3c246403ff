// The public site's pages other than the home and not-found pages (which are in the entry
// module): each is its own module, loaded on first visit.

import { lazy } from 'react';
import type { RouteObject } from 'react-router';
import { withPageSuspense } from '../shell/layout/withPageSuspense';

const Memory = lazy(() => import('./pages/Memory'));
const Tools = lazy(() => import('./pages/Tools'));
const Download = lazy(() => import('./pages/Download'));
const Faq = lazy(() => import('./pages/Faq'));
const Support = lazy(() => import('./pages/Support'));
const Privacy = lazy(() => import('./pages/Privacy'));
const Terms = lazy(() => import('./pages/Terms'));

export const SITE_ROUTES: RouteObject[] = [
  { path: 'download', element: withPageSuspense(<Download />) },
  { path: 'faq', element: withPageSuspense(<Faq />) },
  { path: 'features/memory', element: withPageSuspense(<Memory />) },
  { path: 'features/tools', element: withPageSuspense(<Tools />) },
  { path: 'legal/privacy', element: withPageSuspense(<Privacy />) },
  { path: 'legal/terms', element: withPageSuspense(<Terms />) },
  { path: 'support', element: withPageSuspense(<Support />) },
];
