// The learning page's route, its module loaded on first use.

import { lazy } from 'react';
import type { RouteObject } from 'react-router';
import { withPageSuspense } from '../../../shell/layout/withPageSuspense';

const LearnPage = lazy(() => import('./LearnPage'));

export const LEARN_ROUTES: RouteObject[] = [{ path: 'learn', element: withPageSuspense(<LearnPage />) }];
