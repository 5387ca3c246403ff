import { beforeEach, describe, expect, it, vi } from 'vitest';

const sync = vi.hoisted(() => ({
  order: [] as string[],
  pullSyncContext: vi.fn<(token: string) => Promise<void>>(),
  scheduleSyncContextPush: vi.fn<() => Promise<void>>(),
}));
vi.mock('../../memory/sync/index.ts', () => sync);

import { syncContext } from './memoryLinks';

beforeEach(() => {
  localStorage.clear();
  sync.order.length = 0;
  sync.pullSyncContext.mockReset().mockImplementation(async (token) => void sync.order.push(`pull ${token}`));
  sync.scheduleSyncContextPush.mockReset().mockImplementation(async () => void sync.order.push('schedule'));
});

describe('the root layout at sign-in', () => {
  it('pulls the context with the stored token, then schedules an upload, even after a failed pull', async () => {
    localStorage.setItem('vora_token', 'tok');
    await syncContext();
    expect(sync.order).toEqual(['pull tok', 'schedule']);
    sync.pullSyncContext.mockRejectedValueOnce(new Error('no entries'));
    await syncContext();
    expect(sync.order).toEqual(['pull tok', 'schedule', 'schedule']);
  });

  it.each([
    ['signed out', null, null],
    ['memory sync switched off', 'tok', 'false'],
  ])('does nothing when %s', async (_, token, memorySwitch) => {
    if (token) localStorage.setItem('vora_token', token);
    if (memorySwitch) localStorage.setItem('vora_sync_memory', memorySwitch);
    await syncContext();
    expect(sync.order).toEqual([]);
  });
});

describe('the at-rest key', () => {
  it('is not loaded for a signed-out page, and is dropped at a sign-out after a sign-in', async () => {
    const crypto = {
      loaded: 0,
      deriveAtRestKey: vi.fn(async () => {}),
      clearAtRestKey: vi.fn(),
    };
    vi.resetModules();
    vi.doMock('../../memory/crypto/index.ts', () => {
      crypto.loaded++;
      return { deriveAtRestKey: crypto.deriveAtRestKey, clearAtRestKey: crypto.clearAtRestKey };
    });
    const { followAtRestKey } = await import('./memoryLinks');

    await followAtRestKey(false);
    expect(crypto.loaded).toBe(0);

    localStorage.setItem('vora_token', 'tok');
    await followAtRestKey(true);
    expect(crypto.deriveAtRestKey).toHaveBeenCalledWith('tok');
    localStorage.clear();
    await followAtRestKey(false);
    expect(crypto.clearAtRestKey).toHaveBeenCalledTimes(1);
    expect(crypto.loaded).toBe(1);
  });
});
