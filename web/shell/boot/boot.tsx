// The boot sequence, run once when the entry module loads.

import { createRoot } from 'react-dom/client';
import { HelmetProvider } from 'react-helmet-async';
import { createBrowserRouter, RouterProvider } from 'react-router';
import { isShell } from '../bridge';
import { applyLocaleToDocument, getLocale } from '../i18n';
import { ErrorBoundary } from '../layout/ErrorBoundary';
import { buildRoutes } from '../routes/table';

export type AppRouter = ReturnType<typeof createBrowserRouter>;

export function boot(container: HTMLElement): AppRouter {
  // 1. Locale and writing direction of the document.
  applyLocaleToDocument(getLocale());

  // 2. No browser context menu anywhere, in both deployments.
  document.addEventListener('contextmenu', (event) => event.preventDefault());

  const shell = isShell();
  // 3. Inside the host: "app-ready" at once (the host shows its window). Not caught: a
  // failure reaches the page's overlay.
  const host = shell ? import('./host') : null;
  if (host) void host.then((h) => h.emitAppReady());

  // 4. The router, rendered into the page.
  const routes = buildRoutes(shell);
  routes[0]!.errorElement = <ErrorBoundary />;
  const router = createBrowserRouter(routes);
  createRoot(container).render(
    <HelmetProvider>
      <RouterProvider router={router} />
    </HelmetProvider>,
  );

  if (host) {
    // 5. Deep links, then 6. the update check; both run beside the first render.
    void host.then((h) => h.followDeepLinks((path) => router.navigate(path))).catch(() => {});
    void host.then((h) => h.checkForUpdates()).catch(() => {});
  }
  return router;
}
