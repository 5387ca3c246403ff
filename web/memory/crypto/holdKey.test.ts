import { pbkdf2Sync } from 'node:crypto';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { tokenFor } from '../store/contract';

// The meeting hold key checked against Node's PBKDF2: the user's secret, the device salt with
// the key's purpose after it, and never the at-rest key itself.

type HoldKey = typeof import('./holdKey');
let holdKey: HoldKey;

beforeEach(async () => {
  localStorage.clear();
  vi.resetModules();
  holdKey = await import('./holdKey');
});

describe('the meeting hold key', () => {
  it('is PBKDF2 of the user over the salt and its purpose, one per user, and none signed out', async () => {
    const key = await holdKey.meetingHoldKey(tokenFor('u1'));
    const salt = Buffer.from(localStorage.getItem('vora_enc_salt') ?? '', 'base64');
    const expected = pbkdf2Sync('u1', Buffer.concat([salt, Buffer.from('vora-meeting-hold')]), 200_000, 32, 'sha256');
    expect(key).toBe(expected.toString('base64'));
    expect(key).not.toBe(pbkdf2Sync('u1', salt, 200_000, 32, 'sha256').toString('base64'));
    expect(await holdKey.meetingHoldKey(tokenFor('u1'))).toBe(key);
    expect(await holdKey.meetingHoldKey(tokenFor('u2'))).not.toBe(key);
    expect(await holdKey.meetingHoldKey(null)).toBeNull();
    expect(await holdKey.meetingHoldKey('not-a-token')).toBeNull();
  });
});
