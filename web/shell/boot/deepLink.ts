// Deep links the host hands over ("vora://auth/callback?token=...&state=..."): only a sign-in
// callback of our own scheme is followed; every other link is ignored. The link's `state` (the
// nonce of the sign-in request) rides along, so the sign-in page can check it too.

/**
 * The in-app path a deep link leads to, or null when it is to be ignored. A link counts only
 * when it parses as scheme "vora" with the path "auth/callback" and a non-empty token.
 */
export function deepLinkTarget(link: unknown): string | null {
  if (typeof link !== 'string' || link === '') return null;
  let url: URL;
  try {
    url = new URL(link);
  } catch {
    return null;
  }
  if (url.protocol !== 'vora:') return null;
  // vora://auth/callback parses as host "auth" and path "/callback"; vora:auth/callback and
  // vora:///auth/callback put it all in the path.
  const route = `${url.host}${url.pathname}`.replace(/^\/+/, '').replace(/\/$/, '');
  if (route !== 'auth/callback') return null;
  const token = url.searchParams.get('token');
  if (!token) return null;
  const state = url.searchParams.get('state');
  return `/auth/callback?token=${encodeURIComponent(token)}${state ? `&state=${encodeURIComponent(state)}` : ''}`;
}

/** The URLs of a "deep-link://new-url" payload or a get_current answer (a list, or none). */
export function deepLinkUrls(payload: unknown): string[] {
  if (Array.isArray(payload)) return payload.filter((item): item is string => typeof item === 'string');
  if (typeof payload === 'string') return [payload];
  return [];
}
