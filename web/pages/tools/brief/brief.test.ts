import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, uninstallFakeBridge, type FakeAnswer } from '../../../shell/bridge/fake';
import { buildLocalBrief, greetingForHour, isDesktopShell, todayKey, withTimeout } from './brief';

const at = new Date(2026, 2, 1, 9, 30);
const compose = () => buildLocalBrief(() => at);

function host(answers: Record<string, FakeAnswer>, userAgent?: string) {
  return installFakeBridge({
    answers: { get_reminders: { value: '[]' }, read_email: { value: '[]' }, get_battery_status: { value: '' }, ...answers },
    userAgent,
  });
}

const events = (n: number, title = (i: number) => `Event ${i}`) =>
  JSON.stringify(Array.from({ length: n }, (_, i) => ({ title: title(i), start: `2026-03-01T1${i}:00`, end: '' })));

afterEach(() => uninstallFakeBridge());

describe('the day key', () => {
  it('is the local calendar date, not the UTC one', () => {
    // 23:30 local on the last day of February, whatever the UTC date is then.
    expect(todayKey(new Date(2026, 1, 28, 23, 30))).toBe('2026-02-28');
    expect(todayKey(new Date(2026, 2, 1, 0, 10))).toBe('2026-03-01');
  });
});

describe('local composition', () => {
  it('takes four of five events and counts all five', async () => {
    host({ get_calendar_events: { value: events(5) } });
    const brief = await compose();
    expect(brief.highlights.map((h) => h.type)).toEqual(['calendar', 'calendar', 'calendar', 'calendar']);
    expect(brief.highlights[0]).toEqual({ type: 'calendar', title: 'Event 0', body: '2026-03-01T10:00' });
    expect(brief.summary).toBe('You have 5 calendar events today.');
    expect(brief).toMatchObject({ date: '2026-03-01', greeting: 'Good morning' });
    expect(brief.weatherLine).toBeUndefined();
  });

  it('counts an untitled event, sums reminders and mail, and marks due reminders urgent', async () => {
    host({
      get_calendar_events: { value: events(1, () => '') },
      get_reminders: { value: JSON.stringify([{ title: 'Pay rent', due: 'today' }, { title: 'Call', list: 'Home' }, { title: '' }]) },
      read_email: { value: JSON.stringify([{ subject: 'Hi', from: 'Ana' }, { subject: 'Re' }]) },
    });
    const brief = await compose();
    expect(brief.summary).toBe('You have 1 calendar event, 3 reminders, 2 unread emails today.');
    expect(brief.highlights).toEqual([
      { type: 'reminder', title: 'Pay rent', body: 'Due: today', urgent: true },
      { type: 'reminder', title: 'Call', body: 'Home', urgent: false },
      { type: 'reminder', title: '2 unread emails', body: 'Latest: Hi — Ana' },
    ]);
  });

  it('says the day is clear when every list is empty; a failing command counts as empty', async () => {
    host({ get_calendar_events: { error: 'powershell did not finish' } });
    const brief = await compose();
    expect(brief.summary).toBe('Your schedule looks clear. A good day to focus on something that matters.');
    expect(brief.highlights).toEqual([]);
  });

  it('fails when a list command answers something else than a list', async () => {
    host({ get_calendar_events: { value: '{"title":"x"}' } });
    await expect(compose()).rejects.toThrow(/list/);
  });

  it.each([
    ['{"percent":19,"charging":false,"time_remaining":null}', 'Battery at 19% — consider plugging in.'],
    ['{"percent":20,"charging":false}', undefined],
    ['{"percent":5,"charging":true}', undefined],
    ['not json', undefined],
  ])('battery %s gives the line %s', async (battery, line) => {
    host({ get_calendar_events: { value: '[]' }, get_battery_status: { value: battery } });
    expect((await compose()).weatherLine).toBe(line);
  });

  it('drops a battery answer later than its limit and a calendar later than its own', async () => {
    vi.useFakeTimers();
    try {
      const record = host({});
      const bridge = window.__VORA_HOST__!;
      const slow = (ms: number, value: string) => new Promise((resolve) => setTimeout(() => resolve(value), ms));
      Object.defineProperty(window, '__VORA_HOST__', {
        configurable: true,
        value: {
          ...bridge,
          invoke: (cmd: string, args?: Record<string, unknown>) =>
            cmd === 'get_battery_status'
              ? slow(2500, '{"percent":3,"charging":false}')
              : cmd === 'get_calendar_events'
                ? slow(60_000, events(2))
                : bridge.invoke(cmd, args),
        },
      });
      const brief = compose();
      await vi.advanceTimersByTimeAsync(4000);
      const done = await brief;
      expect(done.weatherLine).toBeUndefined();
      expect(done.summary).toMatch(/clear/);
      expect(record.calls.map((c) => c.cmd).sort()).toEqual(['get_reminders', 'read_email']);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('helpers', () => {
  it('withTimeout gives the fallback at the limit and ignores the later value', async () => {
    vi.useFakeTimers();
    try {
      let release: (v: string) => void = () => undefined;
      const result = withTimeout(new Promise<string>((r) => (release = r)), 100, 'late');
      await vi.advanceTimersByTimeAsync(100);
      release('value');
      await expect(result).resolves.toBe('late');
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    [11, 'Good morning'],
    [12, 'Good afternoon'],
    [17, 'Good afternoon'],
    [18, 'Good evening'],
  ])('hour %i greets %s', (hour, text) => expect(greetingForHour(hour)).toBe(text));

  it('a phone host is no desktop host', () => {
    expect(isDesktopShell()).toBe(false);
    host({});
    expect(isDesktopShell()).toBe(true);
    uninstallFakeBridge();
    host({}, 'Mozilla/5.0 (iPhone; CPU iPhone OS 18_0 like Mac OS X)');
    expect(isDesktopShell()).toBe(false);
  });
});

beforeEach(() => vi.useRealTimers());
