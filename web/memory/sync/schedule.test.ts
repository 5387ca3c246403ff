import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const calls = vi.hoisted(() => ({
  push: vi.fn<() => Promise<void>>(),
  pull: vi.fn<(token: string) => Promise<void>>(),
  upload: vi.fn<() => Promise<boolean>>(),
  download: vi.fn<(token: string) => Promise<boolean>>(),
  pullTurns: vi.fn<(token: string) => Promise<{ ok: boolean; count: number }>>(),
  pushTurns: vi.fn<(token: string) => Promise<{ ok: boolean; unreadable: number }>>(),
}));
vi.mock('./context', () => ({
  pushSyncContext: calls.push,
  pullSyncContext: calls.pull,
  uploadContext: calls.upload,
  downloadContext: calls.download,
}));
vi.mock('./conversations', () => ({ downloadConversations: calls.pullTurns, uploadConversations: calls.pushTurns }));

import { CONTEXT_PUSH_DEBOUNCE_MS, scheduleSyncContextPush } from './schedule';
import { refreshContext, syncNow } from './triggers';

beforeEach(() => {
  vi.useFakeTimers();
  calls.push.mockReset().mockResolvedValue(undefined);
  calls.pull.mockReset().mockResolvedValue(undefined);
  calls.upload.mockReset().mockResolvedValue(true);
  calls.download.mockReset().mockResolvedValue(true);
  calls.pullTurns.mockReset().mockResolvedValue({ ok: true, count: 4 });
  calls.pushTurns.mockReset().mockResolvedValue({ ok: true, unreadable: 0 });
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
    // memory switch, conversation switch, context calls, conversation calls, turns taken over
    [null, null, true, false, 0],
    ['false', 'true', false, true, 4],
    ['true', 'true', true, true, 4],
    ['false', 'false', false, false, 0],
  ] as const)('"Sync Now" with vora_sync_memory=%s and vora_sync_conversations=%s', async (memory, conversations, context, turns, taken) => {
    if (memory !== null) localStorage.setItem('vora_sync_memory', memory);
    if (conversations !== null) localStorage.setItem('vora_sync_conversations', conversations);
    const order: string[] = [];
    calls.upload.mockImplementation(async () => (order.push('push context'), true));
    calls.pushTurns.mockImplementation(async () => (order.push('push turns'), { ok: true, unreadable: 0 }));
    calls.download.mockImplementation(async () => (order.push('pull context'), true));
    calls.pullTurns.mockImplementation(async () => (order.push('pull turns'), { ok: true, count: 4 }));
    await expect(syncNow('t')).resolves.toEqual({ ok: true, pulled: taken, unreadable: 0 });
    expect([calls.upload.mock.calls.length, calls.download.mock.calls.length]).toEqual(context ? [1, 1] : [0, 0]);
    expect([calls.pushTurns.mock.calls.length, calls.pullTurns.mock.calls.length]).toEqual(turns ? [1, 1] : [0, 0]);
    // Both uploads have finished before either download starts.
    const firstPull = order.findIndex((step) => step.startsWith('pull'));
    expect(order.slice(firstPull).every((step) => step.startsWith('pull'))).toBe(true);
    expect(order.filter((step) => step.startsWith('push'))).toHaveLength((context ? 1 : 0) + (turns ? 1 : 0));
  });

  it('"Sync Now" runs a pending context upload at once instead of 5,000 ms later', async () => {
    await scheduleSyncContextPush();
    await syncNow('t');
    expect(calls.upload).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(CONTEXT_PUSH_DEBOUNCE_MS);
    expect(calls.push).not.toHaveBeenCalled();
  });

  it.each([
    ['context upload', () => calls.upload.mockResolvedValue(false), 0],
    ['context download', () => calls.download.mockRejectedValue(new Error('no entries')), 0],
    ['conversation upload', () => calls.pushTurns.mockResolvedValue({ ok: false, unreadable: 0 }), 0],
    ['conversation upload that set exchanges aside', () => calls.pushTurns.mockResolvedValue({ ok: false, unreadable: 2 }), 2],
    ['conversation download', () => calls.pullTurns.mockResolvedValue({ ok: false, count: 1 }), 0],
  ] as const)('"Sync Now" reports a failed %s', async (_name, fail, unreadable) => {
    localStorage.setItem('vora_sync_conversations', 'true');
    fail();
    const result = await syncNow('t');
    expect([result.ok, result.unreadable]).toEqual([false, unreadable]);
  });
});
