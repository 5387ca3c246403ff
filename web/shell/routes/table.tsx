// The route table: every page of the front end, below one root entry whose element is the root
// layout. Pages other than the two of the entry module are loaded on first use, each wrapped by
// withPageSuspense. A feature adds its pages to PAGE_ROUTES.

import { Navigate, type RouteObject } from 'react-router';
import { getAccessToken } from '../api';
import { AppLayout } from '../layout/AppLayout';
import { ACCOUNT_ROUTES } from '../../pages/account/routes';
import { LEARN_ROUTES } from '../../pages/tools/learn/routes';
import { CONNECT_ROUTES } from '../../pages/tools/connect/routes';
import { PROFILE_ROUTES } from '../../pages/account/profileRoutes';
import { ADMIN_ROUTES } from '../../pages/admin/routes';
import { HomePage, NotFoundPage, SITE_ROUTES } from '../../site';
import { TALK_PATH } from './paths';
import { CIVIC_ROUTES } from '../../pages/civic/routes';
import { TOOLS_ROUTES } from '../../pages/tools/routes';

/** The pages below the root, in declaration order (paths relative to "/"). */
export const PAGE_ROUTES: RouteObject[] = [
  ...ACCOUNT_ROUTES,
  ...CIVIC_ROUTES,
  ...TOOLS_ROUTES,
  ...LEARN_ROUTES,
  ...CONNECT_ROUTES,
  ...PROFILE_ROUTES,
  ...SITE_ROUTES,
  ...ADMIN_ROUTES,
];

/** Inside the host, "/" goes to the talk page when a token is stored, else to sign-in. */
function ShellStart() {
  return <Navigate to={getAccessToken() ? TALK_PATH : '/signin'} replace />;
}

/**
 * The route table for one deployment, decided once at boot: inside the host "/" and unknown
 * paths redirect; on the web they show the home and not-found pages.
 */
export function buildRoutes(shell: boolean): RouteObject[] {
  return [
    {
      path: '/',
      element: <AppLayout />,
      children: [
        { index: true, element: shell ? <ShellStart /> : <HomePage /> },
        { path: 'talk', element: null },
        ...PAGE_ROUTES,
        { path: '*', element: shell ? <Navigate to={TALK_PATH} replace /> : <NotFoundPage /> },
      ],
    },
  ];
}
