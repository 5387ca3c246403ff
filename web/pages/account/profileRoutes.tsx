// Route of the profile page.

import { lazy } from 'react';
import type { RouteObject } from 'react-router';
import { withPageSuspense } from '../../shell/layout/withPageSuspense';

const ProfileEditor = lazy(() => import('./profile/ProfileEditor'));
export const PROFILE_ROUTES: RouteObject[] = [
  { path: 'profile', element: withPageSuspense(<ProfileEditor />) },
];
