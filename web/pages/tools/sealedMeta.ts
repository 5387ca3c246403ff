// Personal values of the tool pages (journal, health goals and records, the health snapshot)
// in the metadata store, through the at-rest encryption. A value that cannot be read (a store
// error, a text that does not decrypt, JSON that does not parse) is reported as unreadable and
// left exactly as stored: the page shows an error and writes nothing over it, so a passing
// fault never turns into lost data.

import { encryptAtRest, tryDecryptAtRest } from '../../memory/crypto';
import { getMeta, setMeta } from '../../memory/store';

export type SealedRead<T> = { state: 'absent' } | { state: 'ok'; value: T } | { state: 'unreadable'; reason: string };

/** Reads `key` and parses it with `parse` (which throws on a value of the wrong shape). */
export async function readSealed<T>(key: string, parse: (value: unknown) => T): Promise<SealedRead<T>> {
  let stored: string;
  try {
    stored = await getMeta(key);
  } catch (error) {
    return { state: 'unreadable', reason: error instanceof Error ? error.message : String(error) };
  }
  if (stored === '') return { state: 'absent' };
  const plain = await tryDecryptAtRest(stored);
  if (plain === null) return { state: 'unreadable', reason: 'the stored value could not be decrypted' };
  if (plain === '') return { state: 'absent' };
  try {
    return { state: 'ok', value: parse(JSON.parse(plain)) };
  } catch (error) {
    return { state: 'unreadable', reason: error instanceof Error ? error.message : String(error) };
  }
}

/** Stores the JSON text of `value` under `key`, encrypted when a key is installed. */
export async function writeSealed(key: string, value: unknown): Promise<void> {
  await setMeta(key, await encryptAtRest(JSON.stringify(value)));
}

/** A list or an error: for `readSealed` of list values. */
export function requireList(value: unknown): unknown[] {
  if (!Array.isArray(value)) throw new Error('the stored value is not a list');
  return value;
}
