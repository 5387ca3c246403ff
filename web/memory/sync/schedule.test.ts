import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const calls = vi.hoisted(() => ({ push: vi.fn<() => Promise<void>>(), pull: vi.fn<(token: string) => Promise<void>>(), pullTurns: vi.fn<(token: string) => Promise<number>>(), pushTurns: vi.fn<(token: string) => Promise<void>>() }));
vi.mock('./context', () => ({ pushSyncContext: calls.push, pullSyncContext: calls.pull }));
vi.mock('./conversations', () => ({ pullConversations: calls.pullTurns, pushConversations: calls.pushTurns }));

import { CONTEXT_PUSH_DEBOUNCE_MS, scheduleSyncContextPush } from './schedule';
import { refreshContext, syncNow } from './triggers';

beforeEach(() => {
  vi.useFakeTimers();
  calls.push.mockReset().mockResolvedValue(undefined);
  calls.pull.mockReset().mockResolvedValue(undefined);
  calls.pullTurns.mockReset().mockResolvedValue(4);
  calls.pushTurns.mockReset().mockResolvedValue(undefined);
  localStorage.clear();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('scheduleSyncContextPush', () => {
  it('turns a burst of changes into one upload, 5,000 ms after the last', async () => {
    for (const at of [0, 2_000, 4_000]) {
      vi.setSystemTime(at);
      await vi.advanceTimersByTimeAsync(at === 0 ? 0 : 2_000);
      await expect(scheduleSyncContextPush()).resolves.toBeUndefined();
    }
    await vi.advanceTimersByTimeAsync(CONTEXT_PUSH_DEBOUNCE_MS - 1);
    expect(calls.push).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(calls.push).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(calls.push).toHaveBeenCalledTimes(1);
  });

  it('swallows a failed upload, and without timers runs the upload at once and gives its promise', async () => {
    calls.push.mockRejectedValueOnce(new Error('offline'));
    void scheduleSyncContextPush();
    await vi.advanceTimersByTimeAsync(CONTEXT_PUSH_DEBOUNCE_MS);
    expect(calls.push).toHaveBeenCalledTimes(1);

    vi.stubGlobal('setTimeout', undefined);
    calls.push.mockRejectedValueOnce(new Error('offline'));
    await expect(scheduleSyncContextPush()).rejects.toThrow('offline');
    expect(calls.push).toHaveBeenCalledTimes(2);
  });
});

describe('triggers', () => {
  it('the talk page refresh schedules an upload only after a download that did not throw', async () => {
    calls.pull.mockRejectedValueOnce(new Error('no entries'));
    await refreshContext('t');
    await refreshContext('t');
    await vi.advanceTimersByTimeAsync(CONTEXT_PUSH_DEBOUNCE_MS);
    expect(calls.pull).toHaveBeenCalledTimes(2);
    expect(calls.push).toHaveBeenCalledTimes(1);
  });

  it.each([
    // memory switch, conversation switch, context download, conversation calls, turns taken over
    [null, null, true, false, 0],
    ['false', 'true', false, true, 4],
    ['true', 'true', true, true, 4],
    ['false', 'false', false, false, 0],
  ] as const)('"Sync Now" with vora_sync_memory=%s and vora_sync_conversations=%s', async (memory, conversations, context, turns, taken) => {
    if (memory !== null) localStorage.setItem('vora_sync_memory', memory);
    if (conversations !== null) localStorage.setItem('vora_sync_conversations', conversations);
    const order: string[] = [];
    calls.pushTurns.mockImplementation(async () => void order.push('push turns'));
    calls.pull.mockImplementation(async () => void order.push('pull context'));
    calls.pullTurns.mockImplementation(async () => (order.push('pull turns'), 4));
    await expect(syncNow('t')).resolves.toBe(taken);
    expect(calls.pull).toHaveBeenCalledTimes(context ? 1 : 0);
    expect([calls.pushTurns.mock.calls.length, calls.pullTurns.mock.calls.length]).toEqual(turns ? [1, 1] : [0, 0]);
    if (turns) expect(order[0]).toBe('push turns');
    // The context upload is only scheduled: it leaves after this sync's download.
    expect(calls.push).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(CONTEXT_PUSH_DEBOUNCE_MS);
    expect(calls.push).toHaveBeenCalledTimes(context ? 1 : 0);
  });
});
