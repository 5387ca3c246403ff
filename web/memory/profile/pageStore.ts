// The profile page's records in the metadata store. The identity and the health goals are
// personal, so they are kept through the at-rest encryption; the other lists are kept as they
// are. A read tells an absent value from one that could not be read, so that a caller never
// writes over a value it failed to read.

import { encryptAtRest, tryDecryptAtRest } from '../crypto/atRest';
import { getMeta, setMeta } from '../store/metadata';

/** The profile records kept encrypted at rest. */
export const ENCRYPTED_PROFILE_KEYS: ReadonlySet<string> = new Set(['profile_identity', 'profile_health_goals']);

export type ProfileRead = { state: 'absent' } | { state: 'ok'; text: string } | { state: 'failed' };

/** The stored text in the clear: absent when nothing is stored, failed when it cannot be read or decrypted. */
export async function readProfileText(key: string): Promise<ProfileRead> {
  let raw: string;
  try {
    raw = await getMeta(key);
  } catch {
    return { state: 'failed' };
  }
  if (raw === '') return { state: 'absent' };
  if (!ENCRYPTED_PROFILE_KEYS.has(key)) return { state: 'ok', text: raw };
  const text = await tryDecryptAtRest(raw).catch(() => null);
  return text === null ? { state: 'failed' } : { state: 'ok', text };
}

/** The stored text in the clear, or "" when absent or unreadable (for the context upload). */
export async function readProfileTextOrEmpty(key: string): Promise<string> {
  const read = await readProfileText(key);
  return read.state === 'ok' ? read.text : '';
}

/** Stores a text, encrypted for the encrypted records. */
export async function writeProfileText(key: string, text: string): Promise<void> {
  await setMeta(key, ENCRYPTED_PROFILE_KEYS.has(key) ? await encryptAtRest(text) : text);
}
