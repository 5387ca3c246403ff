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

const { followDeepLinks, checkForUpdates, UPDATE_CHECK_INTERVAL_MS } = await import('./host');
const { invoke } = await import('../bridge');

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
  afterEach(() => vi.useRealTimers());

  it('asks the host at once and again on each interval, not in between', async () => {
    vi.useFakeTimers();
    vi.mocked(invoke).mockClear();
    const checks = () => vi.mocked(invoke).mock.calls.filter(([command]) => command === 'plugin:updater|check').length;
    checkForUpdates();
    expect(checks()).toBe(1);
    await vi.advanceTimersByTimeAsync(UPDATE_CHECK_INTERVAL_MS - 1);
    expect(checks()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(checks()).toBe(2);
  });
});
