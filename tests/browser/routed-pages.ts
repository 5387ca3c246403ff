import type { RouteObject } from 'react-router';
import { PAGE_ROUTES } from '../../web/shell/routes/table';

/** A value for each route parameter, by pattern (a new pattern needs one here). */
const SAMPLES: Record<string, string> = {
  '/r/:id': '/r/abc',
  '/c/:country': '/c/us',
  '/missions/:id': '/missions/pm-1',
  '/documents/:id': '/documents/no-such-document',
  '/connect/:provider': '/connect/google',
};

function routedPaths(routes: RouteObject[], base = ''): string[] {
  return routes.flatMap((route) => {
    const path = route.index || !route.path ? base : `${base}/${route.path}`;
    return [path, ...(route.children ? routedPaths(route.children, path) : [])];
  });
}

/** Every page of the route table once, each parameter filled with its sample. */
export function routedPagePaths(): string[] {
  return [...new Set(routedPaths(PAGE_ROUTES).map((p) => SAMPLES[p] ?? p))];
}
