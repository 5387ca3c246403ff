// The ad studio's routes, a child of the admin console (which keeps its navigation and access
// probe around them): the studio layout and one child per tab.

import { lazy } from 'react';
import type { RouteObject } from 'react-router';
import { withPageSuspense } from '../../../shell/layout/withPageSuspense';
import { STUDIO_PAGES } from './pages';

const AdStudioLayout = lazy(() => import('./AdStudioLayout'));

export const STUDIO_ROUTE: RouteObject = {
  path: 'ads',
  element: withPageSuspense(<AdStudioLayout />),
  children: STUDIO_PAGES.map(({ path, Page }) =>
    path ? { path, element: withPageSuspense(<Page />) } : { index: true, element: withPageSuspense(<Page />) },
  ),
};

/** The console's navigation offers the studio at this address. */
export const STUDIO_HREF = '/admin/ads';
