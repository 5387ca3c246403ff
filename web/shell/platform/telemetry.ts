// The per-tab session id and `track`, the fire-and-forget usage event.

import { apiFetch } from '../api/request';
import { readLocalStorage } from '../api/storage';
import { ensureFreshToken } from '../api/tokens';
import { randomUuid } from '../api/uuid';

export const SESSION_ID_KEY = 'vora_session_id';
/** The account page's "Share usage data" switch. */
export const ANALYTICS_KEY = 'vora_analytics';

let cachedSessionId: string | null = null;

function sessionStore(): Storage | null {
  try {
    return typeof window === 'undefined' ? null : window.sessionStorage;
  } catch {
    return null;
  }
}

/** The tab's session id: kept in session storage (one per tab), cached in memory. */
export function getSessionId(): string {
  if (cachedSessionId) return cachedSessionId;
  const store = sessionStore();
  let id: string | null = null;
  try {
    id = store?.getItem(SESSION_ID_KEY) || null;
    if (!id) {
      id = randomUuid();
      store?.setItem(SESSION_ID_KEY, id);
    }
  } catch {
    id ??= randomUuid();
  }
  cachedSessionId = id;
  return id;
}

/** Forgets the cached id (tests). */
export function resetSessionIdCache(): void {
  cachedSessionId = null;
}

/**
 * Sends a usage event; returns at once and never fails. Nothing is sent while the user has
 * switched "Share usage data" off.
 */
export function track(name: string, properties: Record<string, unknown> = {}): void {
  if (readLocalStorage(ANALYTICS_KEY) === 'false') return;
  const record = { session_id: getSessionId(), name, properties };
  void (async () => {
    try {
      let token: string | null = null;
      try {
        token = await ensureFreshToken();
      } catch {
        token = null;
      }
      const headers: Record<string, string> = { 'Content-Type': 'application/json' };
      if (token) headers.Authorization = `Bearer ${token}`;
      await apiFetch('/api/events', { method: 'POST', headers, body: JSON.stringify(record), keepalive: true });
    } catch {
      // telemetry never disturbs the page
    }
  })();
}
