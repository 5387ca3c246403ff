// The admin console's routes: the layout with its access probe, and one child per page. The
// layout (and its refresh state) is loaded with the first admin page, never by the entry.

import { lazy } from 'react';
import type { RouteObject } from 'react-router';
import { withPageSuspense } from '../../shell/layout/withPageSuspense';
import { ADMIN_PAGES } from './pages';
import { STUDIO_ROUTE } from './studio/routes';

const AdminLayout = lazy(() => import('./AdminLayout').then((module) => ({ default: module.AdminLayout })));

export const ADMIN_ROUTES: RouteObject[] = [
  {
    path: 'admin',
    element: withPageSuspense(<AdminLayout />),
    children: [
      ...ADMIN_PAGES.map(({ path, Page }) =>
        path ? { path, element: withPageSuspense(<Page />) } : { index: true, element: withPageSuspense(<Page />) },
      ),
      STUDIO_ROUTE,
    ],
  },
];
