import { describe, expect, it } from 'vitest';
import { isRestFrame } from './restFrames';

describe('isRestFrame', () => {
  /** The answers of three callbacks (the ring, the body, the pill) in each frame at the given times. */
  const frames = (times: number[]) =>
    times.map((now) => {
      const answers = [isRestFrame(now), isRestFrame(now), isRestFrame(now)];
      expect(new Set(answers).size).toBe(1);
      return answers[0];
    });

  it('at 60 Hz draws every other frame, at 30 Hz or slower every frame', () => {
    const sixty = frames(Array.from({ length: 60 }, (_, f) => 10_000 + f * (1000 / 60) + (f % 3) * 0.4));
    expect(sixty.filter(Boolean)).toHaveLength(30);
    for (let f = 1; f < sixty.length; f++) expect(sixty[f]).toBe(!sixty[f - 1]);
    const thirty = frames(Array.from({ length: 30 }, (_, f) => 20_000 + f * (1000 / 30)));
    expect(thirty.every(Boolean)).toBe(true);
  });

  it('never draws more than 30 frames a second, whatever the frame rate', () => {
    // 144 Hz, then 50 Hz (a loaded machine drops frames).
    const fast = frames(Array.from({ length: 144 }, (_, f) => 30_000 + f * (1000 / 144)));
    expect(fast.filter(Boolean).length).toBeLessThanOrEqual(30);
    expect(fast.filter(Boolean).length).toBeGreaterThanOrEqual(28);
    const fifty = frames(Array.from({ length: 50 }, (_, f) => 40_000 + f * 20));
    expect(fifty.filter(Boolean)).toHaveLength(25);
  });
});
