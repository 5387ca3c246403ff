// A table of sines for the frame loops, which need tens of thousands of sines per frame: a
// lookup with linear interpolation between 4,096 samples of one turn is within 3e-7 of Math.sin
// (below the 32-bit floats the positions are kept in) at a fraction of its cost.

export const SINE_STEPS = 4096;
const MASK = SINE_STEPS - 1;
/** Table steps per radian: an angle times this is a table position. */
export const STEPS_PER_RADIAN = SINE_STEPS / (2 * Math.PI);
/** A quarter turn in table steps: sin at position u + QUARTER is the cosine at u. */
export const QUARTER = SINE_STEPS / 4;

/** sin(2π·k / SINE_STEPS) for k in 0..SINE_STEPS (the last repeats the first for interpolation). */
export const SINE = new Float64Array(SINE_STEPS + 1);
for (let k = 0; k <= SINE_STEPS; k++) SINE[k] = Math.sin((2 * Math.PI * k) / SINE_STEPS);

/**
 * The sine at table position u (an angle times STEPS_PER_RADIAN). Exact in its modular
 * arithmetic for positions within ±2^31; callers keep large time-dependent offsets reduced with
 * `reducePosition`.
 */
export function sineAt(u: number): number {
  const k = Math.floor(u);
  const j = k & MASK;
  const a = SINE[j]!;
  return a + (SINE[j + 1]! - a) * (u - k);
}

/**
 * sineAt for a position known to lie in [0, 2^31): truncation is the floor there and cheaper
 * (a negative position still reads inside the table, within two steps of its sine).
 */
export function sineAtPositive(u: number): number {
  const k = u | 0;
  const j = k & MASK;
  const a = SINE[j]!;
  return a + (SINE[j + 1]! - a) * (u - k);
}

/** A table position brought into [0, SINE_STEPS), the same angle modulo a whole turn. */
export function reducePosition(u: number): number {
  return u - Math.floor(u / SINE_STEPS) * SINE_STEPS;
}

/** sin(x) through the table, for any finite angle in radians. */
export function tableSin(x: number): number {
  let u = x * STEPS_PER_RADIAN;
  if (!(u > -2147483648 && u < 2147483647)) u = reducePosition(u);
  return sineAt(u);
}

/** cos(x) through the table, for any finite angle in radians. */
export function tableCos(x: number): number {
  let u = x * STEPS_PER_RADIAN + QUARTER;
  if (!(u > -2147483648 && u < 2147483647)) u = reducePosition(u);
  return sineAt(u);
}
