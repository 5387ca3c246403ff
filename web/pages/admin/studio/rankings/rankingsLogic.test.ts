import { describe, expect, it } from 'vitest';
import { latestFetchedAt, latestOnly, leverGroups, liftBar, maskedAccount, money } from './rankingsLogic';

describe('rankings and campaign rules', () => {
  it.each([
    [-150, { width: 100, positive: false, text: '-150%' }],
    [0, { width: 0, positive: true, text: '+0%' }],
    [12.5, { width: 12.5, positive: true, text: '+12.5%' }],
  ])('a lift of %d draws %o', (lift, bar) => {
    expect(liftBar(lift)).toEqual(bar);
  });

  it('shows lever groups in display order and skips unknown or empty ones', () => {
    const lift = [{ value: 'warm', lift: 3, count: 2 }];
    expect(leverGroups({ emotion: lift, tone: lift, mystery: lift, angle: [] }).map((g) => g.label)).toEqual(['Tone', 'Emotion']);
    expect(leverGroups({ mystery: lift })).toEqual([]);
  });

  it('picks the latest fetch time by text order and writes money', () => {
    expect(latestFetchedAt([{ fetchedAt: '2026-01-02T00:00:00Z' }, {}, { fetchedAt: '2026-01-10T00:00:00Z' }])).toBe(
      '2026-01-10T00:00:00Z',
    );
    expect(latestFetchedAt([{}])).toBeUndefined();
    expect([money(undefined), money(3), money(1.005e1)]).toEqual(['—', '$3.00', '$10.05']);
    expect(maskedAccount('act_1234567890')).toBe('act_…567890');
  });

  it('applies only the answer to the latest request', () => {
    const latest = latestOnly();
    const first = latest.next();
    const second = latest.next();
    expect([first(), second()]).toEqual([false, true]);
  });
});
