// The host's opener binding, loaded on demand by openExternal inside the desktop program.

import { invoke } from '../../../shell/bridge';

/** Opens `url` with the system's default handler (no program named). */
export async function openUrl(url: string): Promise<void> {
  await invoke('plugin:opener|open_url', { url });
}
