import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const bridge = vi.hoisted(() => ({
  current: null as unknown,
  listeners: [] as Array<(event: { payload: unknown }) => void>,
}));

vi.mock('../bridge', () => ({
  emit: vi.fn(),
  invoke: vi.fn(async (command: string) => (command === 'plugin:deep-link|get_current' ? bridge.current : null)),
  listen: vi.fn(async (_event: string, handler: (event: { payload: unknown }) => void) => {
    bridge.listeners.push(handler);
    return () => {};
  }),
}));

const { followDeepLinks, checkForUpdates, UPDATE_CHECK_INTERVAL_MS, UPDATE_RETRY_MS } = await import('./host');
const { invoke } = await import('../bridge');
const bridgeInvoke = vi.mocked(invoke).getMockImplementation()!;

const link = 'vora://connect/github?code=c1&state=s1';

async function load(): Promise<string[]> {
  const seen: string[] = [];
  await followDeepLinks((path) => seen.push(path));
  return seen;
}

describe('followDeepLinks', () => {
  beforeEach(() => {
    sessionStorage.clear();
    bridge.listeners = [];
  });

  it('follows the launch link once per window session, not again after a reload', async () => {
    bridge.current = [link];
    expect(await load()).toEqual(['/connect/github?code=c1&state=s1']);
    expect(await load()).toEqual([]);
    expect(sessionStorage.getItem('vora_deep_links_followed')).not.toContain('c1');
  });

  it('always follows a link that arrives while the page lives, and then not as a launch link', async () => {
    bridge.current = null;
    const seen = await load();
    bridge.listeners[0]!({ payload: [link] });
    await vi.waitFor(() => expect(seen).toEqual(['/connect/github?code=c1&state=s1']));
    bridge.current = [link];
    expect(await load()).toEqual([]);
  });
});

describe('checkForUpdates', () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.mocked(invoke).mockClear().mockImplementation(bridgeInvoke);
  });
  const calls = (command: string) => vi.mocked(invoke).mock.calls.filter(([name]) => name === command).length;

  it('asks the host at once and again on each interval, not in between', async () => {
    vi.useFakeTimers();
    vi.mocked(invoke).mockClear();
    checkForUpdates();
    expect(calls('plugin:updater|check')).toBe(1);
    await vi.advanceTimersByTimeAsync(UPDATE_CHECK_INTERVAL_MS - 1);
    expect(calls('plugin:updater|check')).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls('plugin:updater|check')).toBe(2);
  });

  it('asks again a minute after a failed check or a refused download, longer after each failure in a row, and on the interval once one succeeds', async () => {
    vi.useFakeTimers();
    // Offline twice, then the feed offers an update whose package is refused, then one that installs.
    const answers = ['offline', 'offline', 'update', 'update'];
    const refused = [true, false];
    vi.mocked(invoke).mockClear().mockImplementation(async (command: string) => {
      if (command === 'plugin:updater|check') {
        const answer = answers.shift();
        if (answer === 'offline') throw new Error('failed to check for updates: the update feed cannot be reached');
        return answer ? { rid: 1, version: '1.3.0' } : null;
      }
      if (refused.shift()) throw new Error('The signature verification failed');
      return null;
    });
    checkForUpdates();
    // The minutes after the start at which the page asks: 1, then 2 later, then 4 later (after
    // the refused download); the install succeeds, so the next one waits for the interval.
    const seen: number[] = [];
    for (let minute = 0; minute <= 60; minute++) {
      await vi.advanceTimersByTimeAsync(minute === 0 ? 0 : UPDATE_RETRY_MS);
      if (calls('plugin:updater|check') > seen.length) seen.push(minute);
    }
    expect(seen).toEqual([0, 1, 3, 7]);
    expect(calls('plugin:updater|download_and_install')).toBe(2);
    await vi.advanceTimersByTimeAsync(UPDATE_CHECK_INTERVAL_MS - 60 * UPDATE_RETRY_MS);
    expect(calls('plugin:updater|check')).toBe(4);
    await vi.advanceTimersByTimeAsync(7 * UPDATE_RETRY_MS);
    expect(calls('plugin:updater|check')).toBe(5);
  });
});
