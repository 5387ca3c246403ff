// The console's pages, each loaded on first use. The navigation row offers exactly these.

import { lazy } from 'react';

export const ADMIN_PAGES = [
  { path: '', Page: lazy(() => import('./AdminOverview')) },
  { path: 'users', Page: lazy(() => import('./AdminTables').then((m) => ({ default: m.AdminUsers }))) },
  { path: 'sessions', Page: lazy(() => import('./AdminTables').then((m) => ({ default: m.AdminSessions }))) },
  { path: 'events', Page: lazy(() => import('./AdminTables').then((m) => ({ default: m.AdminEvents }))) },
  { path: 'ab', Page: lazy(() => import('./AdminAB')) },
  { path: 'models', Page: lazy(() => import('./AdminModels')) },
  { path: 'shapes', Page: lazy(() => import('./AdminShapes')) },
] as const;

/** Paths of the pages that exist, for the navigation row. */
export const ADMIN_PAGE_HREFS: ReadonlySet<string> = new Set([
  ...ADMIN_PAGES.map((p) => (p.path ? `/admin/${p.path}` : '/admin')),
  '/admin/ads', // the ad studio, with routes of its own (studio/routes.tsx)
]);
