// At-rest encryption of the texts the local store keeps: "enc1:" + base64(IV) + "." +
// base64(AES-GCM ciphertext and tag), with one key per page derived by PBKDF2 from the user's
// key secret and a per-device salt.
//
// The key secret is the access token's subject claim (the user id): it is there whenever the
// user is signed in, stays the same across token refreshes and restarts, differs between users
// and is gone with the token at sign-out. Its limit: the subject is not a secret from anyone
// who holds a token of the user or knows the user id, so the encryption keeps the texts from a
// reader of the database file alone, not from someone who can also read the web view's storage.
//
// Writers and readers wait for a derivation that is under way (and start one from the stored
// access token when signed in without one), so nothing meant to be encrypted is stored in the
// clear, and nothing encrypted reads as "" just because the key was still being derived. A
// sign-out during a derivation keeps its key from being installed.

import { getAccessToken } from '../../shell/api';
import { claimStoreOwner } from '../store/metadata';
import { tokenSubject } from '../store/owner';

export const ENCRYPTED_PREFIX = 'enc1:';
/**
 * Marks a text kept in the clear that itself begins with "enc1:", so that it is not taken for
 * an encrypted one and lost on reading. "!" is no base64 character, so no encrypted text
 * begins this way; in a store written before the mark, only clear texts that begin with it
 * (which read as "" then) read differently.
 */
export const CLEAR_MARK = 'enc1:!';
export const ENC_SALT_KEY = 'vora_enc_salt';
export const PBKDF2_ITERATIONS = 200_000;

let atRestKey: CryptoKey | null = null;
/** Bumped by every derivation and every clear: only the latest derivation installs its key. */
let keyGeneration = 0;
let pendingDerivation: Promise<void> | null = null;
let warnedNoCrypto = false;
/** The stored token a derivation was last started for on a store's or reader's behalf. */
let lazyTokenTried: string | null = null;

function localStore(): Storage | null {
  try {
    return typeof window === 'undefined' ? null : window.localStorage;
  } catch {
    return null;
  }
}

function subtleCrypto(): SubtleCrypto | null {
  return globalThis.crypto?.subtle ?? null;
}

/** Standard base64 with padding; chunked so that large documents do not overflow the stack. */
export function bytesToBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary);
}

const BASE64 = /^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/;

/** Decodes standard padded base64; throws on anything else. */
export function base64ToBytes(text: string): Uint8Array {
  if (!BASE64.test(text)) throw new Error('not base64');
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/** The device's 16-byte salt, created and stored under "vora_enc_salt" on first use. */
export function getOrCreateEncSalt(): Uint8Array {
  const store = localStore();
  const stored = store?.getItem(ENC_SALT_KEY);
  if (stored) return base64ToBytes(stored);
  const salt = crypto.getRandomValues(new Uint8Array(16));
  store?.setItem(ENC_SALT_KEY, bytesToBase64(salt));
  return salt;
}

/** The password of the derivation for a signed-in user: the token's subject claim. */
export function keySecretFromToken(accessToken: string): string {
  return tokenSubject(accessToken);
}

async function deriveKey(secret: string, subtle: SubtleCrypto): Promise<CryptoKey> {
  const salt = getOrCreateEncSalt();
  const material = await subtle.importKey('raw', new TextEncoder().encode(secret), 'PBKDF2', false, [
    'deriveKey',
  ]);
  return subtle.deriveKey(
    { name: 'PBKDF2', hash: 'SHA-256', iterations: PBKDF2_ITERATIONS, salt: salt as BufferSource },
    material,
    { name: 'AES-GCM', length: 256 },
    false,
    ['encrypt', 'decrypt'],
  );
}

/**
 * Derives the at-rest key of the signed-in user from the access token and installs it,
 * replacing any earlier key, then records the user as the local store's owner when it has none.
 * Rejects when the token names no user or the derivation fails (the page then goes on without
 * a key). Where Web Crypto is missing it does nothing.
 */
export function deriveAtRestKey(accessToken: string): Promise<void> {
  const subtle = subtleCrypto();
  if (!subtle) {
    if (!warnedNoCrypto) {
      warnedNoCrypto = true;
      console.warn('[storage] Web Crypto is unavailable: texts are stored unencrypted');
    }
    return Promise.resolve();
  }
  const secret = keySecretFromToken(accessToken);
  const generation = ++keyGeneration;
  const derivation = (async () => {
    if (!secret) throw new Error('the access token names no user');
    const key = await deriveKey(secret, subtle);
    if (generation === keyGeneration) atRestKey = key;
  })();
  const tracked: Promise<void> = derivation.then(
    () => undefined,
    () => undefined,
  );
  pendingDerivation = tracked;
  void tracked.then(() => {
    if (pendingDerivation === tracked) pendingDerivation = null;
  });
  // The first user to sign in on this device claims the local store (best effort: a store
  // that cannot be reached now is claimed at a later sign-in or start).
  return derivation.then(() => claimStoreOwner(accessToken).then(
    () => undefined,
    () => undefined,
  ));
}

/** Drops the key (sign-out); a derivation still running will not install its key. */
export function clearAtRestKey(): void {
  keyGeneration++;
  lazyTokenTried = null;
  atRestKey = null;
  pendingDerivation = null;
}

async function currentKey(): Promise<CryptoKey | null> {
  // A text stored or read while signed in, before the root layout has started the derivation
  // (a child's mount runs first), starts it from the stored token instead of finding no key.
  if (!atRestKey && !pendingDerivation) {
    const token = getAccessToken();
    if (token && token !== lazyTokenTried && subtleCrypto()) {
      lazyTokenTried = token;
      deriveAtRestKey(token).catch(() => undefined);
    }
  }
  const pending = pendingDerivation;
  if (pending) await pending;
  return atRestKey;
}

/**
 * The text encrypted with the current key, or in the clear when there is no key: unchanged,
 * or marked when it begins with "enc1:" itself.
 */
export async function encryptAtRest(text: string): Promise<string> {
  const key = await currentKey();
  if (!key) return text.startsWith(ENCRYPTED_PREFIX) ? CLEAR_MARK + text : text;
  const iv = crypto.getRandomValues(new Uint8Array(12));
  const body = await crypto.subtle.encrypt(
    { name: 'AES-GCM', iv, tagLength: 128 },
    key,
    new TextEncoder().encode(text),
  );
  return `${ENCRYPTED_PREFIX}${bytesToBase64(iv)}.${bytesToBase64(new Uint8Array(body))}`;
}

/**
 * The plain text of a stored field: texts without the prefix unchanged, marked clear texts
 * without their mark, encrypted ones decrypted, and null when an encrypted text cannot be
 * decrypted (no key, damaged, another key) or the value is not a text. For callers that must
 * not write back or upload a text that failed to decrypt.
 */
export async function tryDecryptAtRest(text: unknown): Promise<string | null> {
  if (typeof text !== 'string') return null;
  if (!text.startsWith(ENCRYPTED_PREFIX)) return text;
  if (text.startsWith(CLEAR_MARK)) return text.slice(CLEAR_MARK.length);
  const key = await currentKey();
  if (!key) return null;
  const rest = text.slice(ENCRYPTED_PREFIX.length);
  const dot = rest.indexOf('.');
  if (dot < 0) return null;
  try {
    const iv = base64ToBytes(rest.slice(0, dot));
    const body = base64ToBytes(rest.slice(dot + 1));
    const plain = await crypto.subtle.decrypt(
      { name: 'AES-GCM', iv: iv as BufferSource, tagLength: 128 },
      key,
      body as BufferSource,
    );
    return new TextDecoder('utf-8', { fatal: true }).decode(plain);
  } catch {
    return null;
  }
}

/** The plain text of a stored field, or "" when it cannot be decrypted. Never rejects. */
export async function decryptAtRest(text: unknown): Promise<string> {
  try {
    return (await tryDecryptAtRest(text)) ?? '';
  } catch {
    return '';
  }
}

/** True while a key is installed. */
export function hasAtRestKey(): boolean {
  return atRestKey !== null;
}
