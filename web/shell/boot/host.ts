// The host operations of the boot and the root layout. Loaded on demand, only inside the
// desktop host, so the web deployment never loads them.

import { emit, invoke, listen } from '../bridge';
import { FOLLOWED_DEEP_LINKS_KEY, deepLinkTarget, deepLinkUrls } from './deepLink';

/** Tells the host the page is up; the host then shows and focuses its main window. */
export function emitAppReady(): Promise<void> {
  return emit('app-ready');
}

const FOLLOWED_LIMIT = 20;

async function linkDigest(link: string): Promise<string> {
  const bytes = new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(link)));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

function followedDigests(): string[] {
  try {
    const list = JSON.parse(sessionStorage.getItem(FOLLOWED_DEEP_LINKS_KEY) ?? '[]') as unknown;
    return Array.isArray(list) ? list.filter((d): d is string => typeof d === 'string') : [];
  } catch {
    return [];
  }
}

function rememberFollowed(digest: string): void {
  try {
    const list = [...followedDigests().filter((d) => d !== digest), digest].slice(-FOLLOWED_LIMIT);
    sessionStorage.setItem(FOLLOWED_DEEP_LINKS_KEY, JSON.stringify(list));
  } catch {
    // without storage a reload may follow the launch link again
  }
}

/**
 * Follows deep links: the one the app was opened with, then every one that arrives while the
 * page lives. The host keeps answering the latest link to every page load, so a link this
 * window already followed is not followed again after a reload (its one-time code or token
 * was spent the first time). Only digests of the links are kept. Failures are swallowed.
 */
export async function followDeepLinks(navigate: (path: string) => unknown): Promise<void> {
  const follow = async (payload: unknown, once: boolean) => {
    for (const link of deepLinkUrls(payload)) {
      const target = deepLinkTarget(link);
      if (!target) continue;
      const digest = await linkDigest(link).catch(() => '');
      if (once && digest && followedDigests().includes(digest)) continue;
      if (digest) rememberFollowed(digest);
      void Promise.resolve(navigate(target)).catch(() => {});
    }
  };
  try {
    let current: unknown = null;
    try {
      current = await invoke('plugin:deep-link|get_current');
    } catch {
      current = null;
    }
    await follow(current, true);
    await listen('deep-link://new-url', (event) => void follow(event.payload, false));
  } catch {
    // deep links are best effort
  }
}

interface UpdateRecord {
  version?: unknown;
  [field: string]: unknown;
}

/** How often a page that stays open asks for an update again. */
export const UPDATE_CHECK_INTERVAL_MS = 6 * 60 * 60 * 1000;
/**
 * How soon a page asks again after a check or a download that failed; the wait doubles with
 * each failure in a row, up to the interval above.
 */
export const UPDATE_RETRY_MS = 60_000;

/**
 * Asks the host's updater for an update and installs one when available. The host downloads
 * and verifies the package and stages it (on Linux the user installs the staged package; a
 * package staged already is not fetched again), and installing never ends the running program.
 * Nothing is shown to the user and failures are swallowed; resolves to false after one.
 */
export async function checkForUpdate(): Promise<boolean> {
  try {
    const update = await invoke<UpdateRecord | null>('plugin:updater|check');
    if (!update || typeof update !== 'object') return true;
    console.info(`[updater] ${String(update.version)} available — downloading`);
    await invoke('plugin:updater|download_and_install', { ...update });
    console.info('[updater] installed — applies on next launch');
    return true;
  } catch {
    // an update that fails is tried again at the next check
    return false;
  }
}

/**
 * Checks for an update now and then on the interval while the page lives; after a failure
 * (offline, a feed fault, a package refused) sooner, from a minute on. The host answers a
 * check from its last one within its own interval, so a reload asks the feed nothing new.
 */
export function checkForUpdates(): void {
  let retry = UPDATE_RETRY_MS;
  const run = async () => {
    const ok = await checkForUpdate();
    const wait = ok ? UPDATE_CHECK_INTERVAL_MS : retry;
    retry = ok ? UPDATE_RETRY_MS : Math.min(retry * 2, UPDATE_CHECK_INTERVAL_MS);
    setTimeout(() => void run(), wait);
  };
  void run();
}

/** Follows "vora://navigate" from the host's menu; resolves to the unsubscribe. */
export function listenNavigate(navigate: (path: string) => void) {
  return listen<unknown>('vora://navigate', (event) => {
    if (typeof event.payload === 'string' && event.payload.startsWith('/')) navigate(event.payload);
  });
}
