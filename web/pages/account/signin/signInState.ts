// Sign-in links are honoured only where they were asked for: each e-mail link request carries
// a fresh nonce (`state`), kept here until the link comes back. Inside the desktop host the
// nonce comes from the host, which also refuses deep links that carry none of its own.

import { invoke, isShell } from '../../../shell/bridge';

export const SIGN_IN_STATE_KEY = 'vora_sign_in_state';
const LIFETIME_MS = 30 * 60 * 1000;
const MAX_PENDING = 8;

interface Pending {
  state: string;
  at: number;
}

function readPending(now: number): Pending[] {
  try {
    const parsed = JSON.parse(localStorage.getItem(SIGN_IN_STATE_KEY) ?? '[]') as unknown;
    if (!Array.isArray(parsed)) return [];
    return parsed.filter(
      (p): p is Pending =>
        typeof p === 'object' && p !== null && typeof (p as Pending).state === 'string' && typeof (p as Pending).at === 'number' && now - (p as Pending).at <= LIFETIME_MS,
    );
  } catch {
    return [];
  }
}

function writePending(list: Pending[]): void {
  try {
    if (list.length) localStorage.setItem(SIGN_IN_STATE_KEY, JSON.stringify(list.slice(-MAX_PENDING)));
    else localStorage.removeItem(SIGN_IN_STATE_KEY);
  } catch {
    // without storage no link can be matched, so none is accepted
  }
}

function randomState(): string {
  const bytes = new Uint8Array(32);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

/** A new nonce for a link request, and which kind of client asks ("desktop" or "web"). */
export async function beginSignInRequest(now = Date.now()): Promise<{ state: string; client: 'desktop' | 'web' }> {
  const desktop = isShell();
  const state = desktop ? await invoke<string>('begin_sign_in_request') : randomState();
  if (typeof state !== 'string' || state === '') throw new Error('no sign-in request nonce');
  writePending([...readPending(now), { state, at: now }]);
  return { state, client: desktop ? 'desktop' : 'web' };
}

/** True when `state` is a nonce this device handed out and still holds (it is then used up). */
export function takeSignInState(state: string | null, now = Date.now()): boolean {
  const pending = readPending(now);
  const index = state ? pending.findIndex((p) => p.state === state) : -1;
  if (index < 0) {
    writePending(pending);
    return false;
  }
  pending.splice(index, 1);
  writePending(pending);
  return true;
}
