// Routes of the civic pages: the country dashboards (open to everyone), civic feedback and
// permits (signed in), and the wallet pages (open to everyone).

import { lazy } from 'react';
import type { RouteObject } from 'react-router';
import { withPageSuspense } from '../../shell/layout/withPageSuspense';

const CountryDashboard = lazy(() => import('./dashboard/CountryDashboard'));
const CivicFeedbackPage = lazy(() => import('./feedback/CivicFeedbackPage'));
const PermitsPage = lazy(() => import('./permits/PermitsPage'));
const WalletPage = lazy(() => import('./wallet/WalletPage'));
const WalletWaitlist = lazy(() => import('./wallet/WalletWaitlist'));

export const CIVIC_ROUTES: RouteObject[] = [
  { path: 'c/:country', element: withPageSuspense(<CountryDashboard />) },
  { path: 'c', element: withPageSuspense(<CountryDashboard />) },
  { path: 'feedback', element: withPageSuspense(<CivicFeedbackPage />) },
  { path: 'permits', element: withPageSuspense(<PermitsPage />) },
  { path: 'wallet', element: withPageSuspense(<WalletPage />) },
  { path: 'wallet/early-access', element: withPageSuspense(<WalletWaitlist />) },
];
