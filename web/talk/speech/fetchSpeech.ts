// Synthesis of one reply piece by the backend.

import { authFetch, getAccessToken } from '../../shell/api';

/**
 * The audio of `text` spoken in `languageTag`, as bytes in a format the browser decodes, or
 * null when synthesis failed (the failure is logged and the piece is skipped). Signed in it
 * asks "/api/tts", signed out "/api/tts-free".
 */
export async function fetchSpeech(text: string, languageTag: string, signal?: AbortSignal): Promise<Uint8Array | null> {
  const path = getAccessToken() ? '/api/tts' : '/api/tts-free';
  try {
    const res = await authFetch(path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ text, languageTag }),
      signal,
    });
    if (!res.ok) {
      console.warn(`[tts] fetch failed — ${res.status}`);
      return null;
    }
    const bytes = new Uint8Array(await res.arrayBuffer());
    return bytes.byteLength > 0 ? bytes : null;
  } catch (error) {
    if (signal?.aborted) return null;
    console.warn('[tts] error:', error);
    return null;
  }
}
