// The path rule and the plain request function.

import { backendBase } from '../config';

/**
 * The backend path of an application path: a leading "/api" segment is dropped ("/api/talk" and
 * "/talk" reach the same endpoint), the query stays. One rule for every request function,
 * whatever the base (an empty base sends to the page's own origin, where the backend answers
 * the same paths).
 */
export function apiPath(path: string): string {
  return path.startsWith('/api/') ? path.slice(4) : path;
}

/** The full backend URL of an application path. */
export function backendUrl(path: string): string {
  return backendBase() + apiPath(path);
}

/**
 * The plain call: the caller's options unchanged, no token, no refresh, no partner routing.
 * HTTP error statuses resolve; a network failure rejects.
 */
export function apiFetch(path: string, options?: RequestInit): Promise<Response> {
  return fetch(backendUrl(path), options);
}
