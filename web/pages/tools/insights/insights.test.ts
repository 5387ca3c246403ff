import { describe, expect, it } from 'vitest';
import { cacheFresh, dayLabel, eventLabel, groupByDay, parseCachedList, skillProgress, summarize, timeAgo, type Insight } from './insights';

const HOUR = 3_600_000;

describe('the freshness rule', () => {
  const now = 1_000 * HOUR;
  it.each([
    [[[1], [], []], now - 23 * HOUR, true],
    [[[1], [], []], now - 25 * HOUR, false],
    [[[], [], []], now - HOUR, false],
    [[[], [{}], []], 0, false],
  ])('lists %j generated at %i are fresh: %s', (lists, at, fresh) => {
    expect(cacheFresh(lists, at, now)).toBe(fresh);
  });

  it('reads a damaged or non-list cache as an empty list', () => {
    expect(parseCachedList('{oops')).toEqual([]);
    expect(parseCachedList('{"a":1}')).toEqual([]);
    expect(parseCachedList('[{"id":"a"},null,3]')).toEqual([{ id: 'a' }]);
  });
});

describe('skill-gap bar', () => {
  it.each([
    ['beginner', 'advanced', 33],
    ['none', 'expert', 0],
    ['intermediate', 'mystery', 50],
    ['mystery', 'advanced', 0],
    // a target the current level already reaches is full, never a division by zero
    ['none', 'none', 100],
    ['advanced', 'none', 100],
    ['expert', 'beginner', 100],
  ])('%s to %s is %i%%', (from, to, width) => {
    expect(skillProgress(from, to)).toBe(width);
  });
});

describe('labels and times', () => {
  it('names unknown event types in title case with a star', () => {
    expect(eventLabel('report_exported')).toEqual({ label: 'Report Exported', icon: '✦' });
    expect(eventLabel('tool_used')).toEqual({ label: 'Used an AI tool', icon: '🔧' });
  });

  it.each([
    [30_000, 'just now'],
    [90 * 60_000, '1h ago'],
    [50 * HOUR, '2d ago'],
    [5 * 60_000, '5m ago'],
  ])('%i ms ago reads %s', (ago, text) => {
    const now = Date.parse('2026-03-01T12:00:00Z');
    expect(timeAgo(now - ago, now)).toBe(text);
    expect(timeAgo(new Date(now - ago).toISOString(), now)).toBe(text);
  });

  it('groups by local day in order of first appearance', () => {
    const now = new Date(2026, 2, 10, 12, 0);
    const ev = (id: string, d: Date) => ({ id, created_at: d.toISOString() });
    const groups = groupByDay(
      [ev('a', new Date(2026, 2, 10, 10)), ev('b', new Date(2026, 2, 9, 23)), ev('c', new Date(2026, 2, 10, 1)), ev('d', new Date(2026, 2, 3, 8))],
      'en-US',
      now,
    );
    expect(groups.map((g) => [g.label, g.events.map((e) => e.id)])).toEqual([
      ['Today', ['a', 'c']],
      ['Yesterday', ['b']],
      ['Mar 3', ['d']],
    ]);
    expect(dayLabel(new Date(2026, 2, 9, 0, 0).getTime(), 'en-US', now)).toBe('Yesterday');
  });

  it('summarizes counts by category and priority', () => {
    const insight = (category: string, priority: string, read: boolean) => ({ category, priority, read }) as Insight;
    expect(summarize([insight('health', 'high', false), insight('health', 'low', true), insight('career', 'high', false)])).toEqual({
      total: 3,
      unread: 2,
      byCategory: { health: 2, career: 1 },
      byPriority: { high: 2, low: 1 },
    });
  });
});
