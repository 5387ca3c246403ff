// Run by the build (prerenderPlugin) in Node, not in the browser: renders a public page of the
// web deployment to markup, as the boot would render it for a first-time visitor (nothing stored,
// so signed out and in English), with every lazily loaded page module waited for.

import { prerender } from 'react-dom/static';
import { createMemoryRouter } from 'react-router';
import { AppRoot, appRoutes } from '../../shell/boot/AppRoot';
import { DEFAULT_LOCALE, LOCALE_KEY, LOCALES } from '../../shell/i18n/locales';
import { ACCESS_TOKEN_KEY } from '../../shell/api/tokens';
import { SITE_ROUTES } from '../routes';
import { ShellHeadRecorder, type ShellHeadScope } from '../shellHead';
import type { VisitorFacts } from './document';

/** The pages written as HTML: the public pages that are the same for every visitor. */
export const PRERENDERED_PATHS: readonly string[] = SITE_ROUTES.map((route) => `/${route.path}`);

/** What decides in the visitor's browser whether the build's markup fits them. */
export const VISITOR_FACTS: VisitorFacts = {
  locales: LOCALES,
  defaultLocale: DEFAULT_LOCALE,
  localeKey: LOCALE_KEY,
  tokenKey: ACCESS_TOKEN_KEY,
};

export interface RenderedPage {
  /** React's output: the page's head elements (hoisted to the front), then the root's markup. */
  html: string;
  /** What of the document shell's default head entries the page replaces, if anything. */
  scope: ShellHeadScope | null;
}

export async function renderPage(path: string): Promise<RenderedPage> {
  const router = createMemoryRouter(appRoutes(false), { initialEntries: [path] });
  let scope: ShellHeadScope | null = null;
  const record = (asked: ShellHeadScope) => {
    if (scope !== 'all') scope = asked;
  };
  // A part that fails to render would be left to the browser to render; here it fails the build.
  const errors: unknown[] = [];
  const { prelude } = await prerender(
    <ShellHeadRecorder value={record}>
      <AppRoot router={router} />
    </ShellHeadRecorder>,
    { onError: (error) => void errors.push(error) },
  );
  if (errors.length) throw new Error(`${path} did not render: ${String(errors[0])}`, { cause: errors[0] });
  return { html: await new Response(prelude).text(), scope };
}
