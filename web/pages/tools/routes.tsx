// The personal-tools pages, each loaded on first use.

import { lazy } from 'react';
import type { RouteObject } from 'react-router';
import { withPageSuspense } from '../../shell/layout/withPageSuspense';

const DailyBriefPage = lazy(() => import('./brief/DailyBriefPage'));
const DocumentsPage = lazy(() => import('./documents/DocumentsPage'));
const DocumentDetail = lazy(() => import('./documents/DocumentDetail'));
const InsightsPage = lazy(() => import('./insights/InsightsPage'));
const HealthPage = lazy(() => import('./health/HealthPage'));
const WellbeingPage = lazy(() => import('./wellbeing/WellbeingPage'));
const SeePage = lazy(() => import('./see/SeePage'));

export const TOOLS_ROUTES: RouteObject[] = [
  { path: 'brief', element: withPageSuspense(<DailyBriefPage />) },
  { path: 'documents', element: withPageSuspense(<DocumentsPage />) },
  { path: 'documents/:id', element: withPageSuspense(<DocumentDetail />) },
  { path: 'insights', element: withPageSuspense(<InsightsPage />) },
  { path: 'health', element: withPageSuspense(<HealthPage />) },
  { path: 'wellbeing', element: withPageSuspense(<WellbeingPage />) },
  { path: 'see', element: withPageSuspense(<SeePage />) },
];
