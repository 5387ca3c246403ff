// The account area's pages: sign-in and its callback, the referral redirect and the account page,
// each loaded on first use.

import { lazy } from 'react';
import type { RouteObject } from 'react-router';
import { withPageSuspense } from '../../shell/layout/withPageSuspense';

const SignInForm = lazy(() => import('./signin/SignInForm'));
const ReferralRedirect = lazy(() => import('./ReferralRedirect'));
const AccountSettings = lazy(() => import('./AccountSettings'));

export const ACCOUNT_ROUTES: RouteObject[] = [
  // Keys keep one page instance per route, so a link arriving on the callback starts afresh.
  { path: 'signin', element: withPageSuspense(<SignInForm key="signin" />) },
  { path: 'auth/callback', element: withPageSuspense(<SignInForm key="callback" />) },
  { path: 'r/:id', element: withPageSuspense(<ReferralRedirect />) },
  { path: 'account', element: withPageSuspense(<AccountSettings />) },
];
