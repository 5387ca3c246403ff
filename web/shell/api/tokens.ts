// The token store: access and refresh tokens in local storage, the access token mirrored in a
// cookie, one shared refresh, and the hooks through which components follow sign-in.

import { useSyncExternalStore } from 'react';
import { apiFetch } from './request';
import { announceStorage, localStore, readLocalStorage, subscribeLocalStorage } from './storage';

export const ACCESS_TOKEN_KEY = 'vora_token';
export const REFRESH_TOKEN_KEY = 'vora_refresh_token';
export const VORAME_TOKEN_KEY = 'vorame_token';
/** The signed-in user's region code as the backend gave it (the menu writes it). */
export const USER_REGION_KEY = 'vora_user_region';

/** Tokens expiring sooner than this many seconds are refreshed before use. */
export const REFRESH_MARGIN_S = 300;

export function getAccessToken(): string | null {
  return readLocalStorage(ACCESS_TOKEN_KEY);
}

export function getRefreshToken(): string | null {
  return readLocalStorage(REFRESH_TOKEN_KEY);
}

export function getVorameToken(): string | null {
  return readLocalStorage(VORAME_TOKEN_KEY);
}

function writeCookie(value: string): void {
  if (typeof document === 'undefined') return;
  document.cookie = value;
}

/** Stores a token pair (sign-in or refresh), mirrors the access token in the cookie, announces. */
export function storeTokens(accessToken: string, refreshToken: string): void {
  const store = localStore();
  try {
    store?.setItem(ACCESS_TOKEN_KEY, accessToken);
    store?.setItem(REFRESH_TOKEN_KEY, refreshToken);
  } catch {
    // quota or access refused: the cookie and the announcement still go out
  }
  writeCookie(`${ACCESS_TOKEN_KEY}=${accessToken}; path=/; SameSite=Strict; Secure; max-age=2592000`);
  announceStorage();
}

/** Sign-out: removes every token, expires the cookie, announces. */
export function clearTokens(): void {
  const store = localStore();
  try {
    store?.removeItem(ACCESS_TOKEN_KEY);
    store?.removeItem(REFRESH_TOKEN_KEY);
    store?.removeItem(VORAME_TOKEN_KEY);
    // The user's own data goes with the tokens, so the next user never sees it.
    store?.removeItem(USER_REGION_KEY);
  } catch {
    // nothing stored that could be removed
  }
  writeCookie(`${ACCESS_TOKEN_KEY}=; path=/; expires=Thu, 01 Jan 1970 00:00:00 GMT`);
  announceStorage();
}

/** The `exp` claim (seconds since the epoch) of a JWT, or null when it cannot be read. */
export function jwtExpiry(token: string): number | null {
  const segment = token.split('.')[1];
  if (!segment) return null;
  try {
    let base64 = segment.replace(/-/g, '+').replace(/_/g, '/');
    base64 += '='.repeat((4 - (base64.length % 4)) % 4);
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const payload = JSON.parse(new TextDecoder().decode(bytes)) as unknown;
    const exp = (payload as { exp?: unknown } | null)?.exp;
    return typeof exp === 'number' ? exp : null;
  } catch {
    return null;
  }
}

/**
 * True when an access token is stored and expires within the margin of `nowMs` (milliseconds
 * since the epoch) or has no readable expiry.
 */
export function tokenNeedsRefresh(nowMs = Date.now()): boolean {
  const token = getAccessToken();
  if (!token) return false;
  const exp = jwtExpiry(token);
  if (exp === null || exp === 0) return true;
  return exp - nowMs / 1000 < REFRESH_MARGIN_S;
}

/** Refresh answers that mean the backend refused the refresh token (as opposed to failing). */
const REFUSED = new Set([400, 401, 403]);

let inflight: Promise<string | null> | null = null;

async function runRefresh(): Promise<string | null> {
  const refreshToken = getRefreshToken();
  if (!refreshToken) return null;
  let res: Response;
  try {
    res = await apiFetch('/api/auth/refresh', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ refresh_token: refreshToken }),
    });
  } catch {
    return null; // unreachable backend: keep the tokens, try again next time
  }
  if (!res.ok) {
    // Only a refusal signs out; an overloaded or failing backend (429, 5xx) keeps the session.
    if (REFUSED.has(res.status)) clearTokens();
    return null;
  }
  let answer: { access_token?: unknown; refresh_token?: unknown };
  try {
    answer = ((await res.json()) ?? {}) as typeof answer;
  } catch {
    return null;
  }
  const access = answer.access_token;
  if (typeof access !== 'string' || access === '') return null;
  // A backend that does not rotate the refresh token leaves the current one valid.
  const refresh =
    typeof answer.refresh_token === 'string' && answer.refresh_token !== '' ? answer.refresh_token : refreshToken;
  storeTokens(access, refresh);
  return access;
}

/**
 * Refreshes the tokens. One refresh at a time for the whole page: callers that ask while one
 * runs share its result. Resolves with the new access token, or null.
 */
export function refreshTokens(): Promise<string | null> {
  if (!inflight) {
    inflight = runRefresh().finally(() => {
      inflight = null;
    });
  }
  return inflight;
}

/** An access token that is not about to expire (refreshing first when needed), or null. */
export async function ensureFreshToken(): Promise<string | null> {
  if (tokenNeedsRefresh()) return refreshTokens();
  return getAccessToken();
}

/** True while a non-empty access token is stored; follows every "storage" event. */
export function useHasAuthToken(): boolean {
  return useSyncExternalStore(
    subscribeLocalStorage,
    () => !!getAccessToken(),
    () => false,
  );
}

export { useClientHydrated } from './storage';
