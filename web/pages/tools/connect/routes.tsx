// The connections page and the return route of outside authorisations, loaded on first use.

import { lazy } from 'react';
import type { RouteObject } from 'react-router';
import { withPageSuspense } from '../../../shell/layout/withPageSuspense';

const ConnectionsPage = lazy(() => import('./ConnectionsPage'));
const ConnectCallback = lazy(() => import('./ConnectCallback'));

export const CONNECT_ROUTES: RouteObject[] = [
  { path: 'connect', element: withPageSuspense(<ConnectionsPage />) },
  { path: 'connect/:provider', element: withPageSuspense(<ConnectCallback />) },
];
