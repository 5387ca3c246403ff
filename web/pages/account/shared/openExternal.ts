// Opens an outside address: through the host's opener (the system's default handler) inside
// the desktop program, else by navigating the page. Only http, https, mailto and tel addresses
// are opened; anything else (javascript:, data:, file:, a relative path) is dropped, since the
// addresses come from backend data and a script address would run in the app's origin.

import { isShell } from '../../../shell/bridge';
import { leavePage } from './navigate';

const OPENABLE = new Set(['http:', 'https:', 'mailto:', 'tel:']);

/** True for an absolute http, https, mailto or tel address. */
export function isOpenableUrl(url: string): boolean {
  if (typeof url !== 'string') return false;
  try {
    return OPENABLE.has(new URL(url).protocol);
  } catch {
    return false;
  }
}

/** Hands `url` on; resolves once done and never rejects. */
export async function openExternal(url: string): Promise<void> {
  if (typeof window === 'undefined') return;
  if (!isOpenableUrl(url)) {
    console.warn('[open-external] refused an address that is not http, https, mailto or tel');
    return;
  }
  if (isShell()) {
    try {
      const { openUrl } = await import('./opener');
      await openUrl(url);
      return;
    } catch {
      // the page opens it itself below
    }
  }
  leavePage(url);
}

export default openExternal;
