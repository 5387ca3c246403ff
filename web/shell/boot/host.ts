// The host operations of the boot and the root layout. Loaded on demand, only inside the
// desktop host, so the web deployment never loads them.

import { emit, invoke, listen } from '../bridge';
import { deepLinkTarget, deepLinkUrls } from './deepLink';

/** Tells the host the page is up; the host then shows and focuses its main window. */
export function emitAppReady(): Promise<void> {
  return emit('app-ready');
}

/**
 * Follows sign-in deep links: the ones the app was opened with, then every one that arrives
 * while the page lives. Failures are swallowed.
 */
export async function followDeepLinks(navigate: (path: string) => unknown): Promise<void> {
  const follow = (payload: unknown) => {
    for (const link of deepLinkUrls(payload)) {
      const target = deepLinkTarget(link);
      if (target) void Promise.resolve(navigate(target)).catch(() => {});
    }
  };
  try {
    let current: unknown = null;
    try {
      current = await invoke('plugin:deep-link|get_current');
    } catch {
      current = null;
    }
    follow(current);
    await listen('deep-link://new-url', (event) => follow(event.payload));
  } catch {
    // deep links are best effort
  }
}

interface UpdateRecord {
  version?: unknown;
  [field: string]: unknown;
}

/**
 * Asks the host's updater for an update and installs one when available. The host downloads
 * and verifies the package and stages it; it applies at the next launch, and installing never
 * ends the running program. Nothing is shown to the user and failures are swallowed.
 */
export async function checkForUpdate(): Promise<void> {
  try {
    const update = await invoke<UpdateRecord | null>('plugin:updater|check');
    if (!update || typeof update !== 'object') return;
    console.info(`[updater] ${String(update.version)} available — downloading`);
    await invoke('plugin:updater|download_and_install', { ...update });
    console.info('[updater] installed — applies on next launch');
  } catch {
    // an update that fails is tried again at the next launch
  }
}

/** Follows "vora://navigate" from the host's menu; resolves to the unsubscribe. */
export function listenNavigate(navigate: (path: string) => void) {
  return listen<unknown>('vora://navigate', (event) => {
    if (typeof event.payload === 'string' && event.payload.startsWith('/')) navigate(event.payload);
  });
}
