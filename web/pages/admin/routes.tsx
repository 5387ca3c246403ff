// The admin console's routes: the layout with its access probe, and one child per page.

import type { RouteObject } from 'react-router';
import { withPageSuspense } from '../../shell/layout/withPageSuspense';
import { AdminLayout } from './AdminLayout';
import { ADMIN_PAGES } from './pages';
import { STUDIO_ROUTE } from './studio/routes';

export const ADMIN_ROUTES: RouteObject[] = [
  {
    path: 'admin',
    element: <AdminLayout />,
    children: [
      ...ADMIN_PAGES.map(({ path, Page }) =>
        path ? { path, element: withPageSuspense(<Page />) } : { index: true, element: withPageSuspense(<Page />) },
      ),
      STUDIO_ROUTE,
    ],
  },
];
