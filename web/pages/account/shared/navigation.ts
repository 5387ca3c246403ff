// Full page loads: every sign-in and sign-out restarts the whole front end with the new session.

import { ACCESS_TOKEN_KEY } from '../../../shell/api';

export function loadPage(target: string): void {
  window.location.assign(target);
}

/** The access-token cookie exactly as the token module sets it. */
export function setAccessCookie(token: string): void {
  document.cookie = `${ACCESS_TOKEN_KEY}=${token}; path=/; SameSite=Strict; Secure; max-age=2592000`;
}

/** The body's `error` text of a failed answer ("" when it has none or is not JSON). */
export async function errorText(res: Response): Promise<string> {
  try {
    const body = (await res.json()) as { error?: unknown } | null;
    return typeof body?.error === 'string' ? body.error : '';
  } catch {
    return '';
  }
}
