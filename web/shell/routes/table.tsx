// The route table: every page of the front end, below one root entry whose element is the root
// layout. Pages other than the two of the entry module are loaded on first use, each wrapped by
// withPageSuspense. A feature adds its pages to PAGE_ROUTES.

import { Navigate, type RouteObject } from 'react-router';
import { getAccessToken } from '../api';
import { AppLayout } from '../layout/AppLayout';
import { ADMIN_ROUTES } from '../../pages/admin/routes';
import { HomePage, NotFoundPage, SITE_ROUTES } from '../../site';
import { SignInPlaceholder } from './placeholders';
import { TALK_PATH } from './paths';

/** The pages below the root, in declaration order (paths relative to "/"). */
export const PAGE_ROUTES: RouteObject[] = [
  { path: 'signin', element: <SignInPlaceholder /> },
  { path: 'auth/callback', element: <SignInPlaceholder /> },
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
