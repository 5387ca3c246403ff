// The boot sequence, run once when the entry module loads.

import { createRoot, hydrateRoot } from 'react-dom/client';
import { createBrowserRouter } from 'react-router';
import { isShell } from '../bridge';
import { applyLocaleToDocument, getLocale } from '../i18n';
import { AppRoot, appRoutes, type AppRouter } from './AppRoot';
import { takesPrerendered } from './prerendered';

export type { AppRouter } from './AppRoot';

/**
 * A hydration that found other markup than the build wrote: React renders that part afresh, so
 * the page works; it is reported on the console, not through the page's error overlay (React's
 * default reports it as an uncaught error).
 */
function reportHydrationMismatch(error: unknown): void {
  console.warn('hydration: the page was rendered afresh:', error);
}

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

  // 4. The router, rendered into the page, or hydrating the markup a public page was built with.
  const router = createBrowserRouter(appRoutes(shell));
  const app = <AppRoot router={router} />;
  if (takesPrerendered(container)) hydrateRoot(container, app, { onRecoverableError: reportHydrationMismatch });
  else createRoot(container).render(app);

  if (host) {
    // 5. Deep links, then 6. the update check; both run beside the first render.
    void host.then((h) => h.followDeepLinks((path) => router.navigate(path))).catch(() => {});
    void host.then((h) => h.checkForUpdates()).catch(() => {});
  }
  return router;
}
