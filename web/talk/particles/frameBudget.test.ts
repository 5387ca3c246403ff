import { describe, expect, it } from 'vitest';
import { CAPPED_INTERVAL_MS, FrameBudget } from './frameBudget';

/**
 * Runs a frame loop on a made-up clock: frames every `interval` ms for `frames` frames, each
 * drawn frame's work taking `work(frame)` ms. Returns the frames that drew.
 */
function run(budget: FrameBudget, { frames, interval, work, atRest = () => false, from = 1000 }: {
  frames: number;
  interval: number;
  work: (frame: number) => number;
  atRest?: (frame: number) => boolean;
  from?: number;
}): number[] {
  const drawn: number[] = [];
  for (let f = 0; f < frames; f++) {
    const now = from + f * interval;
    if (!budget.shouldDraw(now, atRest(f))) continue;
    drawn.push(f);
    budget.drawn(now, now + work(f));
  }
  return drawn;
}

describe('FrameBudget', () => {
  it('draws every 60 Hz frame while drawing is fast, and 30 a second at rest', () => {
    const budget = new FrameBudget();
    expect(run(budget, { frames: 60, interval: 1000 / 60, work: () => 2 })).toHaveLength(60);
    expect(budget.slow).toBe(false);
    const resting = run(budget, { frames: 60, interval: 1000 / 60, work: () => 2, atRest: () => true, from: 2000 });
    expect(resting).toHaveLength(30);
  });

  it('after slow drawn frames keeps the thread free at least half the time, at most 30 draws a second', () => {
    const cases = [
      { work: 12, interval: 1000 / 60 },
      { work: 40, interval: 1000 / 60 },
      { work: 120, interval: 1000 / 60 },
      { work: 30, interval: 1000 / 144 },
    ];
    for (const { work, interval } of cases) {
      const budget = new FrameBudget();
      const frames = Math.round(2000 / interval);
      const drawn = run(budget, { frames, interval, work: () => work });
      expect(budget.slow).toBe(true);
      // Two seconds of frames: the drawing's share of the time and the draws a second.
      expect((drawn.length * work) / 2000).toBeLessThanOrEqual(0.5 + work / 2000);
      expect(drawn.length / 2).toBeLessThanOrEqual(30);
      expect(drawn.length).toBeGreaterThan(0);
      const gap = Math.max(2 * work, CAPPED_INTERVAL_MS) - 1e-6;
      for (let i = 1; i < drawn.length; i++) expect((drawn[i]! - drawn[i - 1]!) * interval).toBeGreaterThanOrEqual(gap);
    }
  });

  it('one slow frame holds back the next draw by as long again, then the rate is capped at 30', () => {
    const budget = new FrameBudget();
    // Frame 3 takes 99 ms: nothing draws until 198 ms after its start (frame 15 at 60 Hz).
    const drawn = run(budget, { frames: 30, interval: 1000 / 60, work: (f) => (f === 3 ? 99 : 2) });
    expect(drawn.slice(0, 5)).toEqual([0, 1, 2, 3, 15]);
    expect(drawn.slice(4)).toEqual([15, 17, 19, 21, 23, 25, 27, 29]);
  });

  it('a clock that starts again from zero draws at once', () => {
    const budget = new FrameBudget();
    budget.drawn(50_000, 50_200);
    expect(budget.shouldDraw(50_100, false)).toBe(false);
    expect(budget.shouldDraw(10, false)).toBe(true);
  });
});
