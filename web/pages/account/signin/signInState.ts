// Sign-in links are honoured only where they were asked for: each e-mail link request carries
// a fresh nonce (`state`), kept here until the link comes back. Inside the desktop host the
// nonce comes from the host, which also refuses deep links that carry none of its own.

import { invoke, isShell } from '../../../shell/bridge';

export const SIGN_IN_STATE_KEY = 'vora_sign_in_state';
// Nonces of links already used here, or asked for here but lapsed: a link opened again is then
// told apart from one asked for on another device.
export const SPENT_SIGN_IN_STATE_KEY = 'vora_sign_in_spent';
const LIFETIME_MS = 30 * 60 * 1000;
const SPENT_MEMORY_MS = 30 * 24 * 60 * 60 * 1000;
const MAX_PENDING = 8;
const MAX_SPENT = 32;

interface Pending {
  state: string;
  at: number;
}

/** What a link's nonce is to this device: its own pending one, one used up or lapsed here, or a stranger. */
export type SignInStateCheck = 'fresh' | 'spent' | 'unknown';

function readList(key: string): Pending[] {
  try {
    const parsed = JSON.parse(localStorage.getItem(key) ?? '[]') as unknown;
    if (!Array.isArray(parsed)) return [];
    return parsed.filter(
      (p): p is Pending => typeof p === 'object' && p !== null && typeof (p as Pending).state === 'string' && typeof (p as Pending).at === 'number',
    );
  } catch {
    return [];
  }
}

function writeList(key: string, list: Pending[], max: number): void {
  try {
    if (list.length) localStorage.setItem(key, JSON.stringify(list.slice(-max)));
    else localStorage.removeItem(key);
  } catch {
    // without storage no link can be matched, so none is accepted
  }
}

/** The pending nonces still alive, and the spent ones (lapsed requests moved over) still remembered. */
function readLists(now: number): { pending: Pending[]; spent: Pending[] } {
  const pending: Pending[] = [];
  const spent = readList(SPENT_SIGN_IN_STATE_KEY);
  for (const p of readList(SIGN_IN_STATE_KEY)) (now - p.at <= LIFETIME_MS ? pending : spent).push(p);
  return { pending, spent: spent.filter((p) => now - p.at <= SPENT_MEMORY_MS) };
}

function writeLists({ pending, spent }: { pending: Pending[]; spent: Pending[] }): void {
  writeList(SIGN_IN_STATE_KEY, pending, MAX_PENDING);
  writeList(SPENT_SIGN_IN_STATE_KEY, spent, MAX_SPENT);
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
  const lists = readLists(now);
  writeLists({ pending: [...lists.pending, { state, at: now }], spent: lists.spent });
  return { state, client: desktop ? 'desktop' : 'web' };
}

/**
 * Checks a returning link's nonce. Only "fresh" admits the link: a nonce this device handed out
 * and still holds, which is then used up (and remembered as spent).
 */
export function takeSignInState(state: string | null, now = Date.now()): SignInStateCheck {
  const { pending, spent } = readLists(now);
  const index = state ? pending.findIndex((p) => p.state === state) : -1;
  if (index >= 0) {
    const [taken] = pending.splice(index, 1);
    writeLists({ pending, spent: [...spent, { state: taken!.state, at: now }] });
    return 'fresh';
  }
  writeLists({ pending, spent });
  return state && spent.some((p) => p.state === state) ? 'spent' : 'unknown';
}
