// Paths the route table and the sign-in guard agree on.

/** The talk page's path; the talk page itself belongs to the root layout. */
export const TALK_PATH = '/talk';

/** Paths (and everything below them) that only a signed-in user may open. */
export const PROTECTED_PATHS = [
  '/account',
  '/profile',
  '/brief',
  '/documents',
  '/explore',
  '/health',
  '/insights',
  '/missions',
  '/permits',
  '/feedback',
  '/connect',
  '/admin',
] as const;

/** True for a protected path or a path below one: /documents/42 is, /documentsx is not. */
export function isProtectedPath(path: string): boolean {
  return PROTECTED_PATHS.some((base) => path === base || path.startsWith(`${base}/`));
}
