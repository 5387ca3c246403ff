import { describe, expect, it } from 'vitest';
import {
  abLeaders,
  adminTimeAgo,
  averageTurns,
  elapsed,
  groupExperiments,
  percent,
  propertiesCell,
  providerTotals,
  shortId,
  trendOf,
  type AbRow,
} from './format';

const NOW = Date.parse('2026-05-01T12:00:00Z');
const ago = (s: number) => new Date(NOW - s * 1000).toISOString();

describe('admin formatters', () => {
  it.each([
    [0, '0s ago'],
    [59, '59s ago'],
    [60, '1m ago'],
    [3599, '59m ago'],
    [3600, '1h ago'],
    [86399, '23h ago'],
    [90000, '1d ago'],
    [-30, '0s ago'], // a time in the future (clock skew) never reads negative
  ])('%is before now reads %s', (s, text) => {
    expect(adminTimeAgo(ago(s), NOW)).toBe(text);
  });

  it.each([
    [0, '0s'],
    [59, '59s'],
    [90, '1m'],
    [3599, '59m'],
    [3725, '1h 2m'],
    [30 * 3600, '30h 0m'],
    [-90, '0s'],
  ])('%is apart lasts %s', (s, text) => {
    expect(elapsed(ago(s), new Date(NOW).toISOString())).toBe(text);
  });

  it('unparseable times read "-"; identifiers are cut at code points', () => {
    expect(adminTimeAgo('not a date', NOW)).toBe('-');
    expect(adminTimeAgo(null, NOW)).toBe('-');
    expect(elapsed('x', 'y')).toBe('-');
    expect(shortId('abcdefghijkl')).toBe('abcdefgh');
    expect(shortId('abc')).toBe('abc');
    expect(shortId(42)).toBe('42');
    expect(shortId('😀😀😀😀😀😀😀😀😀')).toBe('😀😀😀😀😀😀😀😀');
  });

  it('properties: compact JSON, whole up to 60 characters, else 60 and "..."; emoji kept whole', () => {
    const sixty = { k: 'x'.repeat(52) }; // {"k":"…"} is 8 + 52 characters
    expect(propertiesCell(sixty)).toHaveLength(60);
    expect(propertiesCell({ k: 'x'.repeat(53) })).toBe(`${JSON.stringify({ k: 'x'.repeat(53) }).slice(0, 60)}...`);
    expect(propertiesCell(null)).toBe('{}');
    expect(propertiesCell(undefined)).toBe('{}');
    const emoji = propertiesCell({ k: `${'x'.repeat(52)}😀😀` });
    expect(emoji.endsWith('😀😀...')).toBe(true);
    expect(emoji).not.toMatch(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])/);
  });

  it('percentages of nothing are 0, never NaN', () => {
    expect(percent(5, 0)).toBe(0);
    expect(percent('x', 10)).toBe(0);
    expect(percent(1, 3)).toBe(33);
  });
});

describe('trend', () => {
  it.each([
    [5, undefined, { kind: 'none' }],
    [5, null, { kind: 'none' }],
    [0, 0, { kind: 'zero' }],
    [3, 0, { kind: 'new' }],
    [5, 10, { kind: 'down', abs: 50 }],
    [15, 10, { kind: 'up', abs: 50 }],
    [1000.4, 1000, { kind: 'up', abs: 0 }],
    [10, 10, { kind: 'flat' }],
  ])('current %s against %s', (current, prev, trend) => {
    expect(trendOf(current, prev)).toEqual(trend);
  });

  it.each([
    [0, 45, 10, '4.5'],
    [3.25, 45, 10, '3.3'],
    [0, 0, 0, 'n/a'],
  ])('average turns (%s, %s messages, %s sessions) reads %s', (given, messages, sessions, text) => {
    expect(averageTurns(given, messages, sessions).text).toBe(text);
  });
});

describe('A/B leader', () => {
  const rows = (...rates: number[]): AbRow[] =>
    rates.map((ctr, i) => ({ experiment: 'hero', variant: String.fromCharCode(65 + i), impressions: 100, clicks: ctr, ctr }));

  it.each([
    [[4.2, 3.0], [true, false], '1.2'],
    [[3.0, 4.2], [false, true], '1.2'],
    [[4.2, 4.2], [true, true], '0.0'],
    [[0, 0], [false, false], '0.0'],
    [[9.0], [false], '9.0'],
    [[2, 5, 1], [false, true, false], '3.0'],
  ])('rates %j lead %j by %spp', (rates, leading, margin) => {
    const result = abLeaders(rows(...rates));
    expect(result.leading).toEqual(leading);
    expect(result.margin.toFixed(1)).toBe(margin);
  });

  it('keeps experiments in first-appearance order and providers by total, ties by first appearance', () => {
    const mixed: AbRow[] = [
      { experiment: 'b', variant: 'A', impressions: 1, clicks: 0, ctr: 0 },
      { experiment: 'a', variant: 'A', impressions: 1, clicks: 0, ctr: 0 },
      { experiment: 'b', variant: 'B', impressions: 1, clicks: 0, ctr: 0 },
    ];
    expect(groupExperiments(mixed).map(([name, list]) => [name, list.length])).toEqual([['b', 2], ['a', 1]]);
    expect(
      providerTotals([
        { provider: 'google', count: 10 },
        { provider: 'anthropic', count: 30 },
        { provider: 'google', count: 20 },
        { provider: 'openrouter', count: 5 },
      ]),
    ).toEqual([['google', 30], ['anthropic', 30], ['openrouter', 5]]);
  });
});
