// The key the desktop host keeps unfinished meetings with (a quit while a service was slow):
// derived like the at-rest key, from the signed-in user's key secret and this device's salt,
// but with its own purpose in the salt, so that it is not the at-rest key. The host holds it
// in memory only; without the user signed in, nothing the host kept can be read.

import { bytesToBase64, getOrCreateEncSalt, keySecretFromToken, PBKDF2_ITERATIONS } from './atRest';

const PURPOSE = new TextEncoder().encode('vora-meeting-hold');

let cached: { secret: string; key: Promise<string | null> } | null = null;

/** Base64 of 32 key bytes for the token's user, or null without a user or Web Crypto. */
export function meetingHoldKey(accessToken: string | null): Promise<string | null> {
  const secret = accessToken ? keySecretFromToken(accessToken) : '';
  const subtle = globalThis.crypto?.subtle;
  if (!secret || !subtle) return Promise.resolve(null);
  if (cached?.secret === secret) return cached.key;
  const key = (async () => {
    const salt = getOrCreateEncSalt();
    const purposed = new Uint8Array(salt.length + PURPOSE.length);
    purposed.set(salt);
    purposed.set(PURPOSE, salt.length);
    const material = await subtle.importKey('raw', new TextEncoder().encode(secret), 'PBKDF2', false, ['deriveBits']);
    const bits = await subtle.deriveBits(
      { name: 'PBKDF2', hash: 'SHA-256', iterations: PBKDF2_ITERATIONS, salt: purposed as BufferSource },
      material,
      256,
    );
    return bytesToBase64(new Uint8Array(bits));
  })().catch(() => null);
  cached = { secret, key };
  return key;
}
