// Chart descriptions turned into particle positions (bars, radial spokes, a line, a scatter or
// a progress arc). Offsets come from a low-discrepancy sequence instead of random draws, so
// the same chart always gives the same cloud. Bad input gives the default sphere layout.

export const TWO_PI = Math.PI * 2;
export const GOLDEN_RATIO_CONJ = 0.6180339887498949;

export type ChartKind = 'bars' | 'radial' | 'wave' | 'scatter' | 'progress';

export interface ChartSpec {
  kind: ChartKind | string;
  values?: readonly unknown[];
  points?: readonly unknown[];
  fraction?: unknown;
}

/** Deterministic offset in [−0.5, 0.5) for point i and stream k. */
export function lowDiscrepancyJitter(i: number, k: number): number {
  const v = (i + 1) * GOLDEN_RATIO_CONJ + k * 0.7548776662;
  return v - Math.floor(v) - 0.5;
}
const L = lowDiscrepancyJitter;

// The R3 sequence (steps of the inverse powers of the plastic number): three jitter streams
// that fill a cube evenly. The streams of lowDiscrepancyJitter differ only by constant shifts,
// so as x, y and z of one point they lie on a few parallel lines.
const R3_STEPS = [0.8191725133961645, 0.6710436067037893, 0.5497004779019703] as const;

/** Deterministic offset in [−0.5, 0.5) for point i along axis 0, 1 or 2, independent per axis. */
export function cubeJitter(i: number, axis: 0 | 1 | 2): number {
  const v = 0.5 + (i + 1) * R3_STEPS[axis];
  return v - Math.floor(v) - 0.5;
}
const C = cubeJitter;

export function setPoint(array: Float32Array, i: number, x: number, y: number, z: number): void {
  array[3 * i] = x;
  array[3 * i + 1] = y;
  array[3 * i + 2] = z;
}

/** n evenly spread points on a sphere of radius 2: the default layout. */
export function fibonacciSphere(n: number): Float32Array {
  const out = new Float32Array(3 * n);
  for (let i = 0; i < n; i++) {
    const s = (i + 0.5) / n;
    const polar = Math.acos(1 - 2 * s);
    const azimuth = TWO_PI * GOLDEN_RATIO_CONJ * i;
    setPoint(out, i, 2 * Math.sin(polar) * Math.cos(azimuth), 2 * Math.sin(polar) * Math.sin(azimuth), 2 * Math.cos(polar));
  }
  return out;
}

/** Values divided by the largest; anything that is not a finite number above 0 counts as 0. */
export function normalizeValues(values: readonly unknown[]): number[] {
  const clean = values.map((v) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : 0));
  const largest = clean.reduce((a, b) => Math.max(a, b), 0);
  return largest === 0 ? clean.map(() => 0) : clean.map((v) => v / largest);
}

/** Bar j at its x, c points from y = 0 to its height; left-overs on the floor. */
export function barsShape(v: readonly number[], n: number): Float32Array {
  const out = new Float32Array(3 * n);
  const N = v.length;
  const c = Math.max(1, Math.floor(n / N));
  let i = 0;
  for (let j = 0; j < N && i < n; j++) {
    const x = N === 1 ? 0 : -1.6 + (3.2 * j) / (N - 1);
    const height = 0.06 + 3.2 * v[j]!;
    for (let p = 0; p < c && i < n; p++, i++) {
      const y = c === 1 ? 0 : (height * p) / (c - 1);
      setPoint(out, i, x + 0.28 * L(i, 1), y, 0.28 * L(i, 2));
    }
  }
  for (; i < n; i++) setPoint(out, i, 0.28 * L(i, 1), 0, 0.28 * L(i, 2));
  return out;
}

/** Spoke j at angle 2πj/N from radius 0.6 out to 0.6 + 1.8·v_j. */
export function radialShape(v: readonly number[], n: number): Float32Array {
  const out = new Float32Array(3 * n);
  const N = v.length;
  const c = Math.max(1, Math.floor(n / N));
  let i = 0;
  for (let j = 0; j < N && i < n; j++) {
    const angle = (TWO_PI * j) / N;
    const length = 1.8 * v[j]!;
    for (let p = 0; p < c && i < n; p++, i++) {
      const r = 0.6 + (c === 1 ? 0 : (length * p) / (c - 1));
      setPoint(out, i, r * Math.cos(angle), r * Math.sin(angle), 0.18 * L(i, 3));
    }
  }
  for (; i < n; i++) setPoint(out, i, 0, 0, 0.18 * L(i, 3));
  return out;
}

/** The values left to right, oldest first, interpolated linearly between neighbours. */
export function waveShape(v: readonly number[], n: number): Float32Array {
  const out = new Float32Array(3 * n);
  const N = v.length;
  for (let i = 0; i < n; i++) {
    const p = n === 1 ? 0 : i / (n - 1);
    const at = p * (N - 1);
    const lo = Math.floor(at);
    const hi = Math.min(N - 1, lo + 1);
    const value = v[lo]! + (v[hi]! - v[lo]!) * (at - lo);
    setPoint(out, i, -2 + 4 * p, (value - 0.5) * 3 + 0.12 * L(i, 4), 0.5 * L(i, 5));
  }
  return out;
}

/** c points in a small cube around each raw input point; left-overs near the origin. */
export function scatterShape(points: ReadonlyArray<readonly [number, number, number]>, n: number): Float32Array {
  const out = new Float32Array(3 * n);
  const c = Math.max(1, Math.floor(n / points.length));
  let i = 0;
  for (const [x, y, z] of points) {
    for (let p = 0; p < c && i < n; p++, i++) setPoint(out, i, x + 0.22 * C(i, 0), y + 0.22 * C(i, 1), z + 0.22 * C(i, 2));
    if (i >= n) break;
  }
  for (; i < n; i++) setPoint(out, i, C(i, 0), C(i, 1), C(i, 2));
  return out;
}

/** An arc from the bottom of a circle, counter-clockwise over the fraction; the rest at its start. */
export function progressShape(fraction: unknown, n: number): Float32Array {
  const out = new Float32Array(3 * n);
  const s = typeof fraction === 'number' && Number.isFinite(fraction) ? Math.min(1, Math.max(0, fraction)) : 0;
  const m = Math.max(1, Math.round(n * Math.max(s, 0.001)));
  for (let i = 0; i < n; i++) {
    const angle = -Math.PI / 2 + (i < m ? s * TWO_PI * (i / m) : 0);
    const r = 2 + 0.06 * L(i, 9);
    setPoint(out, i, r * Math.cos(angle), r * Math.sin(angle), 0.06 * L(i, 10));
  }
  return out;
}

/** A scatter point as [x, y, z]; missing coordinates count as 0, anything else is refused. */
function toPoint(raw: unknown): [number, number, number] {
  if (!Array.isArray(raw)) throw new TypeError('scatter point is not a list');
  const coordinate = (v: unknown) => {
    if (v === undefined) return 0;
    if (typeof v !== 'number' || !Number.isFinite(v)) throw new TypeError('scatter coordinate is not a finite number');
    return v;
  };
  return [coordinate(raw[0]), coordinate(raw[1]), coordinate(raw[2])];
}

function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

function allFinite(positions: Float32Array): boolean {
  for (const v of positions) if (!Number.isFinite(v)) return false;
  return true;
}

function build(spec: Record<string, unknown>, n: number): Float32Array | null {
  const { kind, values, points } = spec;
  switch (kind) {
    case 'bars':
    case 'radial':
    case 'wave': {
      if (!Array.isArray(values) || values.length === 0) return null;
      const v = normalizeValues(values);
      return kind === 'bars' ? barsShape(v, n) : kind === 'radial' ? radialShape(v, n) : waveShape(v, n);
    }
    case 'scatter':
      if (!Array.isArray(points) || points.length === 0) return null;
      return scatterShape(points.map(toPoint), n);
    case 'progress':
      return progressShape(spec.fraction, n);
    default:
      return null;
  }
}

/**
 * Positions (3·max(64, ⌊count⌋) floats) for a chart description; a missing or malformed
 * description, an unknown kind or coordinates that are not finite numbers give the sphere.
 */
export function dataVizPositions(spec: unknown, count = 4000): Float32Array {
  const n = Math.max(64, Number.isFinite(count) ? Math.floor(count) : 4000);
  if (!isRecord(spec)) return fibonacciSphere(n);
  try {
    const positions = build(spec, n);
    // Huge coordinates can overflow 32-bit floats; such a cloud must never reach the body.
    return positions && allFinite(positions) ? positions : fibonacciSphere(n);
  } catch {
    return fibonacciSphere(n);
  }
}
