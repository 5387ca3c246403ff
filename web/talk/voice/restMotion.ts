// The voice-state dot's listening ring and the idle pill's pulse, drawn from animation frames
// on the frames the particle body rests on (every other one) rather than as CSS animations: a
// running CSS animation has the page composited on every frame, 60 times a second, for a ring
// that moves a fraction of a pixel between two of them. Each keeps the look of the animation it
// replaces: the ring grows to twice its size while it fades out over 1 s (the last quarter of
// the second unseen); the pill fades to half opacity and back over 2 s.

import { useEffect, type RefObject } from 'react';
import { isRestFrame } from '../particles/restFrames';

/** The CSS timing function cubic-bezier(x1, y1, x2, y2): progress for a time fraction in [0, 1]. */
export function cubicBezier(x1: number, y1: number, x2: number, y2: number): (x: number) => number {
  const bx = (t: number) => ((1 - 3 * x2 + 3 * x1) * t + (3 * x2 - 6 * x1)) * t * t + 3 * x1 * t;
  const by = (t: number) => ((1 - 3 * y2 + 3 * y1) * t + (3 * y2 - 6 * y1)) * t * t + 3 * y1 * t;
  return (x) => {
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    // x(t) rises monotonically for control points inside [0, 1]: bisection finds t.
    let lo = 0;
    let hi = 1;
    for (let i = 0; i < 30; i++) {
      const mid = (lo + hi) / 2;
      if (bx(mid) < x) lo = mid;
      else hi = mid;
    }
    return by((lo + hi) / 2);
  };
}

const pingEase = cubicBezier(0, 0, 0.2, 1);
const pulseEase = cubicBezier(0.4, 0, 0.6, 1);

/** The listening ring at time `now` (ms): scale 1 to 2 and opacity 0.75 to 0 over the first 750 ms of each second. */
export function ringAt(now: number): { scale: number; opacity: number } {
  const phase = (((now % 1000) + 1000) % 1000) / 1000;
  const e = phase >= 0.75 ? 1 : pingEase(phase / 0.75);
  return { scale: 1 + e, opacity: 0.75 * (1 - e) };
}

/** The idle pill's opacity at time `now` (ms): 1 to 0.5 and back over each 2 s. */
export function pulseAt(now: number): number {
  const phase = (((now % 2000) + 2000) % 2000) / 2000;
  return phase < 0.5 ? 1 - 0.5 * pulseEase(phase / 0.5) : 0.5 + 0.5 * pulseEase((phase - 0.5) / 0.5);
}

export function paintRing(el: HTMLElement, now: number): void {
  const { scale, opacity } = ringAt(now);
  el.style.transform = `scale(${scale.toFixed(3)})`;
  el.style.opacity = opacity.toFixed(3);
}

export function paintPulse(el: HTMLElement, now: number): void {
  el.style.opacity = pulseAt(now).toFixed(3);
}

/**
 * Paints the element with `paint` on the resting frames while `paint` is given, from its first
 * render on; without it (or on unmount) the element's inline styles of the motion are removed.
 */
export function useRestMotion(ref: RefObject<HTMLElement | null>, paint: ((el: HTMLElement, now: number) => void) | null): void {
  useEffect(() => {
    const el = ref.current;
    if (!el || !paint) return;
    paint(el, performance.now());
    const tick = (now: number) => {
      frame = requestAnimationFrame(tick);
      if (isRestFrame(now)) paint(el, now);
    };
    let frame = requestAnimationFrame(tick);
    return () => {
      cancelAnimationFrame(frame);
      el.style.removeProperty('transform');
      el.style.removeProperty('opacity');
    };
  }, [ref, paint]);
}
