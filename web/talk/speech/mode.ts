// Which way the reply is spoken: through the desktop host's own speech, or by the backend's
// synthesis played in the page. The host is asked what it can do; the user agent is not
// consulted, so a host without native speech speaks through the page.

import { invoke, isShell } from '../../shell/bridge';

export type SpeechMode = 'native' | 'web';

/** The host command that tells whether the host speaks text itself: answers {native: boolean}. */
export const SPEECH_CAPABILITIES_COMMAND = 'get_speech_capabilities';

let asked: Promise<SpeechMode> | null = null;

async function askHost(): Promise<SpeechMode> {
  try {
    const answer = await invoke<{ native?: unknown } | null>(SPEECH_CAPABILITIES_COMMAND);
    return answer && typeof answer === 'object' && answer.native === true ? 'native' : 'web';
  } catch {
    // A host that does not know the command has no native speech.
    return 'web';
  }
}

/** The page's speech output mode; the host is asked once per page. */
export function speechModeForPage(): Promise<SpeechMode> {
  if (!isShell()) return Promise.resolve('web');
  asked ??= askHost();
  return asked;
}

/** Forgets the host's answer (tests). */
export function resetSpeechMode(): void {
  asked = null;
}

/** Tells the host to stop speaking; fire and forget, nothing outside the host. */
export function stopNativeSpeech(): void {
  if (!isShell()) return;
  invoke('stop_speech').catch(() => {});
}
