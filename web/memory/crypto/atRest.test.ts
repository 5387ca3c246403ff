import { createCipheriv, createDecipheriv, pbkdf2Sync, randomBytes } from 'node:crypto';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { tokenFor } from '../store/contract';

// The "enc1:" format checked against Node's own crypto module (PBKDF2-SHA-256 and AES-256-GCM),
// independent of the Web Crypto calls the module makes, plus the key's life.

type AtRest = typeof import('./atRest');
let atRest: AtRest;

beforeEach(async () => {
  localStorage.clear();
  vi.resetModules();
  atRest = await import('./atRest');
});

function nodeKey(secret: string): Buffer {
  const salt = Buffer.from(localStorage.getItem('vora_enc_salt') ?? '', 'base64');
  return pbkdf2Sync(secret, salt, 200_000, 32, 'sha256');
}

function nodeDecrypt(text: string, key: Buffer): string {
  const match = /^enc1:([A-Za-z0-9+/=]{16})\.([A-Za-z0-9+/=]+)$/.exec(text);
  if (!match) throw new Error(`not an enc1 text: ${text}`);
  const data = Buffer.from(match[2]!, 'base64');
  const decipher = createDecipheriv('aes-256-gcm', key, Buffer.from(match[1]!, 'base64'));
  decipher.setAuthTag(data.subarray(-16));
  return Buffer.concat([decipher.update(data.subarray(0, -16)), decipher.final()]).toString('utf8');
}

function nodeEncrypt(text: string, key: Buffer): string {
  const iv = randomBytes(12);
  const cipher = createCipheriv('aes-256-gcm', key, iv);
  const body = Buffer.concat([cipher.update(text, 'utf8'), cipher.final(), cipher.getAuthTag()]);
  return `enc1:${iv.toString('base64')}.${body.toString('base64')}`;
}

describe('enc1 texts', () => {
  it('decrypt with Node crypto from the same salt and secret, at the specified lengths', async () => {
    await atRest.deriveAtRestKey(tokenFor('user-42'));
    expect(localStorage.getItem('vora_enc_salt')).toMatch(/^[A-Za-z0-9+/]{22}==$/);
    const key = nodeKey('user-42');
    for (const text of ['', 'hello', 'Grüße 🔮', 'x'.repeat(100_000)]) {
      const stored = await atRest.encryptAtRest(text);
      const n = new TextEncoder().encode(text).length;
      expect(stored.length).toBe(5 + 16 + 1 + 4 * Math.ceil((n + 16) / 3));
      expect(nodeDecrypt(stored, key)).toBe(text);
    }
    const twice = [await atRest.encryptAtRest('same'), await atRest.encryptAtRest('same')];
    expect(twice[0]).not.toBe(twice[1]);
    // And the other way: what Node wrote, the module reads.
    expect(await atRest.decryptAtRest(nodeEncrypt('from node', key))).toBe('from node');
  });

  it('tampered, malformed or foreign texts decrypt to "" without a rejection', async () => {
    await atRest.deriveAtRestKey(tokenFor('user-42'));
    const good = await atRest.encryptAtRest('secret words');
    const dot = good.indexOf('.');
    const flip = (at: number) => good.slice(0, at) + (good[at] === 'A' ? 'B' : 'A') + good.slice(at + 1);
    const cases: Array<[string, unknown]> = [
      ['tampered IV', flip(7)],
      ['tampered body', flip(dot + 2)],
      // (not the last characters: the ones next to the padding may only carry unused bits)
      ['tampered tag', flip(good.length - 6)],
      ['no dot', good.replace('.', '')],
      ['bad base64', `enc1:${good.slice(5, dot)}.***`],
      ['prefix only', 'enc1:'],
      ['another key', nodeEncrypt('x', nodeKey('user-43'))],
      ['not a text', 42],
      ['missing field', undefined],
    ];
    for (const [what, text] of cases) {
      await expect(atRest.decryptAtRest(text), what).resolves.toBe('');
      await expect(atRest.tryDecryptAtRest(text), what).resolves.toBeNull();
    }
    await expect(atRest.decryptAtRest('plain text')).resolves.toBe('plain text');
  });
});

describe('texts kept in the clear', () => {
  it('read back whole when they begin with "enc1:" themselves, signed out and after sign-in', async () => {
    const texts = ['enc1:', 'enc1: remind me to call Ana', 'enc1:!', 'enc1:!enc1:x', 'enc1:AAAAAAAAAAAAAAAA.AAAA'];
    const stored = await Promise.all(texts.map((t) => atRest.encryptAtRest(t)));
    for (const [i, text] of texts.entries()) {
      expect(stored[i]).toBe(`enc1:!${text}`);
      expect(await atRest.tryDecryptAtRest(stored[i])).toBe(text);
    }
    await atRest.deriveAtRestKey(tokenFor('u1'));
    expect(await Promise.all(stored.map((s) => atRest.decryptAtRest(s)))).toEqual(texts);
    // Other clear texts are stored as they are.
    atRest.clearAtRestKey();
    expect(await atRest.encryptAtRest('enc2: plain, "enc1:" inside')).toBe('enc2: plain, "enc1:" inside');
  });
});

describe('the at-rest key', () => {
  it('is the same for one user across token refreshes and restarts, and differs between users', async () => {
    const refreshed = (sub: string, exp: number) => {
      const part = (v: unknown) => btoa(JSON.stringify(v)).replace(/=+$/, '');
      return `${part({ alg: 'HS256' })}.${part({ sub, exp })}.sig`;
    };
    await atRest.deriveAtRestKey(refreshed('u1', 1));
    const stored = await atRest.encryptAtRest('kept across refreshes');
    await atRest.deriveAtRestKey(refreshed('u1', 2));
    expect(await atRest.decryptAtRest(stored)).toBe('kept across refreshes');
    vi.resetModules();
    const restarted: AtRest = await import('./atRest');
    await restarted.deriveAtRestKey(refreshed('u1', 3));
    expect(await restarted.decryptAtRest(stored)).toBe('kept across refreshes');
    await restarted.deriveAtRestKey(refreshed('u2', 3));
    expect(await restarted.decryptAtRest(stored)).toBe('');
  });

  it('rejects a token without a user and keeps texts in the clear without a key', async () => {
    await expect(atRest.deriveAtRestKey('opaque-token')).rejects.toThrow('the access token names no user');
    expect(await atRest.encryptAtRest('clear')).toBe('clear');
    expect(await atRest.decryptAtRest('clear')).toBe('clear');
  });

  it('makes writes and reads wait for a derivation under way', async () => {
    const deriving = atRest.deriveAtRestKey(tokenFor('u1'));
    const [stored] = await Promise.all([atRest.encryptAtRest('said at once'), deriving]);
    expect(stored.startsWith('enc1:')).toBe(true);
    atRest.clearAtRestKey();
    void atRest.deriveAtRestKey(tokenFor('u1'));
    expect(await atRest.decryptAtRest(stored)).toBe('said at once');
  });

  it('is derived from the stored token when a text comes before the layout derived it', async () => {
    localStorage.setItem('vora_token', tokenFor('u7'));
    const stored = await atRest.encryptAtRest('first words');
    expect(stored.startsWith('enc1:')).toBe(true);
    atRest.clearAtRestKey();
    localStorage.removeItem('vora_token');
    expect(await atRest.decryptAtRest(stored)).toBe('');
    expect(await atRest.encryptAtRest('signed out')).toBe('signed out');
  });

  it('is not installed by a derivation that finishes after sign-out', async () => {
    const deriving = atRest.deriveAtRestKey(tokenFor('u1'));
    atRest.clearAtRestKey();
    await deriving;
    expect(atRest.hasAtRestKey()).toBe(false);
    expect(await atRest.encryptAtRest('signed out')).toBe('signed out');
  });

  it('a lost salt makes a new one, and earlier texts then read as ""', async () => {
    await atRest.deriveAtRestKey(tokenFor('u1'));
    const stored = await atRest.encryptAtRest('old');
    const salt = localStorage.getItem('vora_enc_salt');
    localStorage.removeItem('vora_enc_salt');
    await atRest.deriveAtRestKey(tokenFor('u1'));
    expect(localStorage.getItem('vora_enc_salt')).not.toBe(salt);
    expect(await atRest.decryptAtRest(stored)).toBe('');
  });
});
