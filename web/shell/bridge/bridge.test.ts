import { afterEach, describe, expect, it, vi } from 'vitest';
import { emit, invoke, isShell, listen, NOT_IN_SHELL } from './index';
import { installFakeBridge, uninstallFakeBridge } from './fake';

describe('bridge outside the host', () => {
  it('reports no host, rejects commands and ignores events', async () => {
    expect(isShell()).toBe(false);
    await expect(invoke('get_battery_status')).rejects.toBe(NOT_IN_SHELL);
    await expect(emit('app-ready')).resolves.toBeUndefined();
    const unlisten = await listen('vora://toggle', () => {});
    expect(() => unlisten()).not.toThrow();
  });
});

describe('bridge inside the host', () => {
  afterEach(() => uninstallFakeBridge());

  it('passes commands through and hands back values and error texts', async () => {
    const host = installFakeBridge({
      answers: { get_reminders: { value: '[]' }, capture_screen: { error: 'no display found' } },
    });
    expect(isShell()).toBe(true);
    await expect(invoke('get_reminders')).resolves.toBe('[]');
    await expect(invoke('capture_screen')).rejects.toBe('no display found');
    await expect(invoke('nope', { a: 1 })).rejects.toBe('Command nope not found');
    expect(host.calls).toEqual([
      { cmd: 'get_reminders', args: {} },
      { cmd: 'capture_screen', args: {} },
      { cmd: 'nope', args: { a: 1 } },
    ]);
  });

  it('answers after a delay, or never', async () => {
    vi.useFakeTimers();
    try {
      installFakeBridge({ answers: { get_battery_status: { value: '{}', delayMs: 500 }, get_calendar_events: { hang: true } } });
      const seen: string[] = [];
      void invoke('get_battery_status').then((v) => seen.push(`battery ${String(v)}`));
      void invoke('get_calendar_events').then(() => seen.push('calendar'));
      await vi.advanceTimersByTimeAsync(499);
      expect(seen).toEqual([]);
      await vi.advanceTimersByTimeAsync(1);
      await vi.advanceTimersByTimeAsync(60_000);
      expect(seen).toEqual(['battery {}']);
    } finally {
      vi.useRealTimers();
    }
  });

  it('delivers host events until unlistened, and an unlisten twice is harmless', async () => {
    const host = installFakeBridge();
    const seen = vi.fn();
    const unlisten = await listen<string>('vora://navigate', (e) => seen(e.payload));
    host.deliver('vora://navigate', '/profile');
    host.deliver('vora://other', 'x');
    unlisten();
    unlisten();
    host.deliver('vora://navigate', '/talk');
    expect(seen.mock.calls).toEqual([['/profile']]);
    expect(host.listeners('vora://navigate')).toBe(0);
  });

  it('records emits with a null payload when none is given', async () => {
    const host = installFakeBridge();
    await emit('app-ready');
    await emit('vora://voice-state', 'listening');
    expect(host.emitted).toEqual([
      { event: 'app-ready', payload: null },
      { event: 'vora://voice-state', payload: 'listening' },
    ]);
  });
});
