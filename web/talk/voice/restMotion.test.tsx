import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cubicBezier, pulseAt, ringAt } from './restMotion';
import { VoiceStatePill } from './VoiceStatePill';

describe('the resting motions keep the look of the CSS animations they replace', () => {
  it('cubic-bezier matches its end points and known values of the standard curves', () => {
    const ease = cubicBezier(0.25, 0.1, 0.25, 1);
    expect(ease(0)).toBe(0);
    expect(ease(1)).toBe(1);
    // The CSS "ease" curve at half time is 0.8024 of the way.
    expect(ease(0.5)).toBeCloseTo(0.8024, 3);
    expect(cubicBezier(0, 0, 1, 1)(0.3)).toBeCloseTo(0.3, 6);
  });

  it.each([
    [0, 1, 0.75],
    [375, 1.839, 0.121],
    [750, 2, 0],
    [999, 2, 0],
    [1000, 1, 0.75],
  ])('the ring at %i ms: scale %d, opacity %d', (ms, scale, opacity) => {
    const ring = ringAt(ms + 5000);
    expect(ring.scale).toBeCloseTo(scale, 2);
    expect(ring.opacity).toBeCloseTo(opacity, 2);
  });

  it('the pill fades to half opacity at 1 s of each 2 s and back, evenly either way', () => {
    expect(pulseAt(0)).toBe(1);
    expect(pulseAt(1000)).toBeCloseTo(0.5, 6);
    expect(pulseAt(2000)).toBe(1);
    expect(pulseAt(500)).toBeCloseTo(0.75, 6);
    expect(pulseAt(300)).toBeCloseTo(pulseAt(1700), 6);
  });
});

describe('the dot and the pill at rest', () => {
  let frames: Map<number, FrameRequestCallback>;
  let next: number;
  beforeEach(() => {
    frames = new Map();
    next = 1;
    vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => (frames.set(next, cb), next++));
    vi.stubGlobal('cancelAnimationFrame', (id: number) => frames.delete(id));
  });
  afterEach(() => vi.unstubAllGlobals());

  /** Runs one animation frame at `now`, recording the styles it leaves. */
  const frame = (now: number, read: () => string) => {
    const pending = [...frames.values()];
    frames.clear();
    act(() => pending.forEach((cb) => cb(now)));
    return read();
  };

  it('the listening ring changes on every other frame only, and the idle pill with it on the same frames', () => {
    const { rerender } = render(<VoiceStatePill vs="listening" onTalk={() => {}} />);
    const ring = screen.getByTestId('listening-ring');
    expect(ring.className).not.toContain('animate-');
    const seen: string[] = [];
    for (let f = 1; f <= 8; f++) seen.push(frame(f * 16.7, () => ring.style.transform));
    const changes = seen.filter((s, i) => i > 0 && s !== seen[i - 1]).length;
    expect(changes).toBeGreaterThanOrEqual(3);
    expect(changes).toBeLessThanOrEqual(4);

    rerender(<VoiceStatePill vs="idle" onTalk={() => {}} />);
    expect(screen.queryByTestId('listening-ring')).toBeNull();
    const pill = screen.getByTestId('voice-state-pill');
    expect(pill.className).not.toContain('animate-');
    const opacities: string[] = [];
    for (let f = 9; f <= 16; f++) opacities.push(frame(300 + f * 16.7, () => pill.style.opacity));
    const pillChanges = opacities.filter((s, i) => i > 0 && s !== opacities[i - 1]).length;
    expect(pillChanges).toBeGreaterThanOrEqual(3);
    expect(pillChanges).toBeLessThanOrEqual(4);

    // Listening again: the pill stands still at full opacity and only the ring moves.
    rerender(<VoiceStatePill vs="listening" onTalk={() => {}} />);
    expect(pill.style.opacity).toBe('');
  });
});
