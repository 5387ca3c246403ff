// Deep links the host hands over: a sign-in callback ("vora://auth/callback?token=...&state=...",
// whose `state`, the nonce of the sign-in request, rides along so the sign-in page can check it
// too) and the return of an outside authorisation ("vora://connect/<provider>?code=...&state=...")
// of our own scheme are followed; every other link is ignored.

/**
 * The session-storage key of the digests of the deep links this window session already
 * followed (kept across reloads, so a spent link the host still answers is not followed again).
 */
export const FOLLOWED_DEEP_LINKS_KEY = 'vora_deep_links_followed';

/** The query values an authorisation return may carry into the app. */
const CONNECT_PARAMS = ['code', 'state', 'error', 'public_token'] as const;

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
  const connect = /^connect\/([a-z0-9_-]+)$/.exec(route);
  if (connect) {
    const query = new URLSearchParams();
    for (const name of CONNECT_PARAMS) {
      const value = url.searchParams.get(name);
      if (value) query.set(name, value);
    }
    const text = query.toString();
    return text ? `/connect/${connect[1]}?${text}` : null;
  }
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
