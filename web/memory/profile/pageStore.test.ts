import { beforeEach, describe, expect, it, vi } from 'vitest';
import { tokenFor } from '../store/contract';

const meta = vi.hoisted(() => new Map<string, string>());
vi.mock('../store/metadata', () => ({
  getMeta: async (key: string) => {
    if (key === 'broken') throw new Error('disk');
    return meta.get(key) ?? '';
  },
  setMeta: async (key: string, value: string) => void meta.set(key, value),
  claimStoreOwner: async () => 'mine',
}));

import { deriveAtRestKey } from '../crypto/atRest';
import { readProfileText, writeProfileText } from './pageStore';

describe('profile records at rest', () => {
  beforeEach(async () => {
    meta.clear();
    localStorage.clear();
    await deriveAtRestKey(tokenFor('user-7'));
  });

  it('keeps the identity and health goals encrypted and the other lists as they are', async () => {
    await writeProfileText('profile_identity', '{"name":"Ada"}');
    await writeProfileText('profile_health_goals', '[]');
    await writeProfileText('profile_skills', '[{"name":"Cooking"}]');
    expect(meta.get('profile_identity')).toMatch(/^enc1:/);
    expect(meta.get('profile_health_goals')).toMatch(/^enc1:/);
    expect(meta.get('profile_skills')).toBe('[{"name":"Cooking"}]');
    expect(await readProfileText('profile_identity')).toEqual({ state: 'ok', text: '{"name":"Ada"}' });
  });

  it.each([
    ['absent', 'profile_identity', undefined, { state: 'absent' }],
    ['stored in the clear before encryption', 'profile_identity', '{"name":"Old"}', { state: 'ok', text: '{"name":"Old"}' }],
    ['damaged', 'profile_health_goals', 'enc1:AAAAAAAAAAAAAAAA.AAAA', { state: 'failed' }],
    ['unreadable', 'broken', undefined, { state: 'failed' }],
  ])('reads a record that is %s', async (_name, key, stored, expected) => {
    if (stored !== undefined) meta.set(key, stored);
    expect(await readProfileText(key)).toEqual(expected);
  });
});
