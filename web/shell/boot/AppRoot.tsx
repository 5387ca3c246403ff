// The front end's top of tree, the same in the browser and in the build's page renderer: markup
// rendered at build time hydrates only against exactly this tree.

import { HelmetProvider } from 'react-helmet-async';
import { RouterProvider, type createBrowserRouter, type RouteObject } from 'react-router';
import { ErrorBoundary } from '../layout/ErrorBoundary';
import { buildRoutes } from '../routes/table';

export type AppRouter = ReturnType<typeof createBrowserRouter>;

/** The route table of one deployment with the application's error screen at its root. */
export function appRoutes(shell: boolean): RouteObject[] {
  const routes = buildRoutes(shell);
  routes[0]!.errorElement = <ErrorBoundary />;
  return routes;
}

export function AppRoot({ router }: { router: AppRouter }) {
  return (
    <HelmetProvider>
      <RouterProvider router={router} />
    </HelmetProvider>
  );
}
