// Day arithmetic in a time zone with daylight saving: Berlin moves to summer time on Sunday
// 29 March 2026 at 02:00 (that day has 23 hours) and back on Sunday 25 October (25 hours).
process.env.TZ = 'Europe/Berlin';

import { afterEach, describe, expect, it, vi } from 'vitest';

const store = vi.hoisted(() => ({ values: new Map<string, string>(), failRead: false }));
vi.mock('../../../memory/store', () => ({
  getMeta: vi.fn(async (key: string) => {
    if (store.failRead) throw new Error('database is locked');
    return store.values.get(key) ?? '';
  }),
  setMeta: vi.fn(async (key: string, value: string) => {
    store.values.set(key, value);
  }),
}));

import { setMeta } from '../../../memory/store';
import {
  addMoodEntry,
  dailyPrompt,
  dayStreak,
  loadMoodEntries,
  moodSeries,
  moodStats,
  normalizeEntry,
  parseTags,
  REFLECTION_PROMPTS,
  WELLBEING_KEY,
} from './journal';

const at = (y: number, m: number, d: number, h = 12, min = 0) => new Date(y, m - 1, d, h, min).getTime();
const entry = (ts: number, mood = 3) => ({ ts, mood });

afterEach(() => {
  store.values.clear();
  store.failRead = false;
});

describe('entries', () => {
  it.each([
    [{ ts: 1, mood: 7.6 }, { ts: 1, mood: 5 }],
    [{ ts: 1, mood: 0.4 }, { ts: 1, mood: 1 }],
    [{ ts: 1, mood: '4' }, null],
    [{ mood: 3 }, null],
    [{ ts: 1, mood: 2, note: '  hi ', tags: [' a ', '', 3, 'b'] }, { ts: 1, mood: 2, note: 'hi', tags: ['a', 'b'] }],
    [{ ts: 1, mood: 2, note: '  ', tags: [' '] }, { ts: 1, mood: 2 }],
  ])('%j normalises to %j', (value, expected) => {
    expect(normalizeEntry(value)).toEqual(expected);
  });

  it('splits tags at commas and drops empty ones', () => {
    expect(parseTags(' work,, sleep ,')).toEqual(['work', 'sleep']);
  });

  it('the wave holds the newest 30, oldest first', () => {
    const entries = Array.from({ length: 31 }, (_, i) => entry(1000 + i, (i % 5) + 1)).reverse();
    const series = moodSeries(entries);
    expect(series).toHaveLength(30);
    expect(series[0]).toBe(2); // entry 1 (entry 0 is the one left out)
    expect(series[29]).toBe(1);
  });
});

describe('days across daylight saving and midnight', () => {
  it('runs in the daylight-saving zone', () => {
    expect([new Date(2026, 2, 28, 12).getTimezoneOffset(), new Date(2026, 2, 29, 12).getTimezoneOffset()]).toEqual([-60, -120]);
  });

  it.each([
    ['Saturday and the short Sunday of the spring change', [at(2026, 3, 28, 23, 30), at(2026, 3, 29, 0, 30)], at(2026, 3, 29, 22), 2],
    ['the long Sunday of the autumn change and the Monday', [at(2026, 10, 25, 0, 30), at(2026, 10, 26, 0, 5)], at(2026, 10, 26, 9), 2],
    ['yesterday and the day before, none today', [at(2026, 3, 29, 9), at(2026, 3, 30, 23, 59)], at(2026, 3, 31, 0, 1), 2],
    ['today only', [at(2026, 3, 31, 8)], at(2026, 3, 31, 9), 1],
    ['a gap of one day', [at(2026, 3, 27, 8)], at(2026, 3, 29, 9), 0],
  ])('%s', (_name, stamps, now, streak) => {
    expect(dayStreak(stamps.map((ts) => entry(ts)), now)).toBe(streak);
  });

  it('the best and the hardest day of the last 14; one day, or a tie, leaves no hardest day', () => {
    const now = at(2026, 3, 30, 10);
    const stats = moodStats([entry(at(2026, 3, 30, 8), 2), entry(at(2026, 3, 29, 1), 5), entry(at(2026, 3, 29, 23), 4), entry(at(2026, 3, 10), 1)], now);
    expect(stats.bestDay).toMatchObject({ day: at(2026, 3, 29, 0), average: 4.5, count: 2 });
    expect(stats.worstDay).toMatchObject({ day: at(2026, 3, 30, 0), average: 2 });
    expect(stats).toMatchObject({ total: 4, averageMood: 3, streak: 2 });
    expect(moodStats([entry(at(2026, 3, 30, 8), 4)], now).worstDay).toBeNull();
    const tie = moodStats([entry(at(2026, 3, 30, 8), 3), entry(at(2026, 3, 28, 8), 3)], now);
    expect(tie.bestDay?.day).toBe(at(2026, 3, 30, 0));
    expect(tie.worstDay).toBeNull();
  });

  it('the prompt changes at local midnight, also on the short day, and 15 presses come round', () => {
    const before = dailyPrompt(at(2026, 3, 28, 23, 59));
    const after = dailyPrompt(at(2026, 3, 29, 0, 1));
    const next = dailyPrompt(at(2026, 3, 30, 0, 1));
    expect(REFLECTION_PROMPTS.indexOf(after)).toBe((REFLECTION_PROMPTS.indexOf(before) + 1) % 15);
    expect(REFLECTION_PROMPTS.indexOf(next)).toBe((REFLECTION_PROMPTS.indexOf(after) + 1) % 15);
    expect(dailyPrompt(at(2026, 3, 29, 23, 59))).toBe(after);
    expect(dailyPrompt(at(2026, 3, 29, 9), 15)).toBe(after);
  });
});

describe('the stored journal', () => {
  it('loads newest first, dropping what does not normalise', async () => {
    store.values.set(WELLBEING_KEY, JSON.stringify([entry(1, 2), { ts: 'x' }, entry(3, 4)]));
    expect(await loadMoodEntries()).toEqual({ state: 'ok', value: [entry(3, 4), entry(1, 2)] });
    store.values.clear();
    expect(await loadMoodEntries()).toEqual({ state: 'absent' });
  });

  it('a read failure or a damaged value is unreadable and the stored journal stays as it was', async () => {
    const stored = JSON.stringify([entry(1, 2)]);
    store.values.set(WELLBEING_KEY, stored);
    store.failRead = true;
    expect((await loadMoodEntries()).state).toBe('unreadable');
    store.failRead = false;
    store.values.set(WELLBEING_KEY, '[{"ts":1,"mood":2}');
    expect((await loadMoodEntries()).state).toBe('unreadable');
    store.values.set(WELLBEING_KEY, '{"ts":1}');
    expect((await loadMoodEntries()).state).toBe('unreadable');
    expect(setMeta).not.toHaveBeenCalled();
  });

  it('an added entry goes first and the whole journal is written', async () => {
    const next = await addMoodEntry([entry(5, 1)], entry(9, 4));
    expect(next).toEqual([entry(9, 4), entry(5, 1)]);
    expect(JSON.parse(store.values.get(WELLBEING_KEY)!)).toEqual(next);
  });
});
