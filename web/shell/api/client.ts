// The authenticated request function, the partner routing and the JSON wrappers.

import { partnerBase } from '../config';
import { backendUrl } from './request';
import { getAccessToken, getVorameToken, refreshTokens } from './tokens';

/** Application paths (without query) that the partner identity service answers, and its paths. */
export const PARTNER_PATH_MAP: Readonly<Record<string, string>> = {
  '/api/permits/apply': '/permits',
  '/api/permits/applications': '/permits/applications',
  '/api/users/me': '/users/me',
  '/api/auth/vorame': '/auth/firebase-login',
};

/** Application path prefixes that also go to the partner identity service. */
export const PARTNER_PATH_PREFIXES: readonly string[] = ['/api/permits/', '/api/public/'];

/** The error of the JSON wrappers for a status outside 200..299. */
export class ApiError extends Error {
  constructor(
    readonly status: number,
    readonly body: string,
  ) {
    super(`${status}: ${body.slice(0, 200)}`);
    this.name = 'ApiError';
  }
}

export function isPartnerPath(path: string): boolean {
  const proper = path.split('?', 1)[0] ?? '';
  return Object.hasOwn(PARTNER_PATH_MAP, proper) || PARTNER_PATH_PREFIXES.some((p) => proper.startsWith(p));
}

/** The partner service URL of an application path (the query kept up to a second "?"). */
export function partnerUrl(path: string): string {
  const [proper = '', query = ''] = path.split('?');
  const mapped = Object.hasOwn(PARTNER_PATH_MAP, proper)
    ? (PARTNER_PATH_MAP[proper] ?? proper)
    : proper.startsWith('/api/')
      ? proper.slice(4)
      : proper;
  return partnerBase() + mapped + (query ? `?${query}` : '');
}

function withBearer(options: RequestInit | undefined, token: string | null): RequestInit {
  const headers = new Headers(options?.headers);
  if (token) headers.set('authorization', `Bearer ${token}`);
  return { ...options, headers };
}

async function partnerFetch(path: string, options?: RequestInit): Promise<Response> {
  const url = partnerUrl(path);
  const proper = path.split('?', 1)[0];
  if (proper === '/api/auth/vorame') {
    // Sign-in exchange: the partner speaks its own field names.
    let sent: { id_token?: unknown; first_name?: unknown; last_name?: unknown } = {};
    if (typeof options?.body === 'string' && options.body !== '') {
      try {
        sent = (JSON.parse(options.body) ?? {}) as typeof sent;
      } catch {
        sent = {};
      }
    }
    const res = await fetch(url, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ token: sent.id_token, firstName: sent.first_name, lastName: sent.last_name }),
    });
    if (!res.ok) return res;
    let answer: { token?: unknown; user?: unknown } = {};
    try {
      answer = ((await res.json()) ?? {}) as typeof answer;
    } catch {
      answer = {};
    }
    return new Response(JSON.stringify({ access_token: answer.token, user: answer.user }), {
      status: res.status,
      headers: { 'Content-Type': 'application/json' },
    });
  }
  // Only a partner-issued token goes to the partner; the companion's own token never leaves
  // for another service, so without one the request carries no bearer.
  return fetch(url, withBearer(options, getVorameToken()));
}

/**
 * The authenticated call: adds the bearer token; on a 401 joins the page's one refresh and,
 * with a new token, sends the request once more. Resolves whatever the status; a network
 * failure rejects. Partner paths go to the partner service instead (no refresh there).
 */
export async function authFetch(path: string, options?: RequestInit): Promise<Response> {
  if (isPartnerPath(path)) return partnerFetch(path, options);
  const url = backendUrl(path);
  const sent = getAccessToken();
  const first = await fetch(url, withBearer(options, sent));
  if (first.status !== 401) return first;

  const current = getAccessToken();
  console.warn('[talk] api 401 — attempting silent refresh', { path, hadToken: !!current });
  // A refresh that settled while this request was on its way already replaced the token: use
  // it instead of spending the new refresh token on a second refresh.
  const token = current && current !== sent ? current : await refreshTokens();
  if (!token) {
    console.warn('[talk] api refresh failed (token cleared / no refresh token) — returning 401', { path });
    return first;
  }
  console.info('[talk] api refreshed — retrying once', { path });
  return fetch(url, withBearer(options, token));
}

async function bodyText(res: Response): Promise<string> {
  try {
    return await res.text();
  } catch {
    return '';
  }
}

async function checked(res: Response): Promise<string> {
  const text = await bodyText(res);
  if (res.status < 200 || res.status > 299) throw new ApiError(res.status, text);
  return text;
}

function jsonHeaders(extra?: HeadersInit): Headers {
  const headers = new Headers({ 'Content-Type': 'application/json' });
  new Headers(extra).forEach((value, name) => headers.set(name, value));
  return headers;
}

export async function apiGet<T = unknown>(path: string, options?: RequestInit): Promise<T> {
  return JSON.parse(await checked(await authFetch(path, options))) as T;
}

export async function apiPost<T = unknown>(path: string, body?: unknown, options?: RequestInit): Promise<T> {
  const init: RequestInit = { ...options, method: 'POST', headers: jsonHeaders(options?.headers) };
  if (body !== undefined) init.body = JSON.stringify(body);
  return JSON.parse(await checked(await authFetch(path, init))) as T;
}

export async function apiPatch<T = unknown>(path: string, body: unknown): Promise<T> {
  const init: RequestInit = { method: 'PATCH', headers: jsonHeaders(), body: JSON.stringify(body) };
  return JSON.parse(await checked(await authFetch(path, init))) as T;
}

export async function apiDelete<T = unknown>(path: string, body?: unknown): Promise<T | undefined> {
  const init: RequestInit =
    body === undefined ? { method: 'DELETE' } : { method: 'DELETE', headers: jsonHeaders(), body: JSON.stringify(body) };
  const text = await checked(await authFetch(path, init));
  return text === '' ? undefined : (JSON.parse(text) as T);
}
