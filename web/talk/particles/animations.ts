// Animations of the particle body: each rewrites all n points of the body's resting positions
// (`base`, 3n floats) in place for time t (seconds since the body was set up). They run every
// frame, so they allocate nothing there: sines come from the sine table, and what does not
// depend on t (directions on the sphere) is computed once per particle count and kept.

import { tableCos, tableSin } from './sineTable';

export type Animation = (t: number, base: Float32Array, n: number) => void;

/** Unit directions (3n floats) of a sphere layout by point index, kept for the last n asked. */
function directionsOf(layout: (i: number, n: number) => [number, number]): (n: number) => Float64Array {
  let kept: Float64Array | null = null;
  return (n) => {
    if (kept && kept.length === 3 * n) return kept;
    const out = new Float64Array(3 * n);
    for (let i = 0; i < n; i++) {
      const [azimuth, polar] = layout(i, n);
      out[3 * i] = Math.sin(polar) * Math.cos(azimuth);
      out[3 * i + 1] = Math.sin(polar) * Math.sin(azimuth);
      out[3 * i + 2] = Math.cos(polar);
    }
    kept = out;
    return out;
  };
}

const TAU = Math.PI * 2;
const GOLDEN_RATIO = (1 + Math.sqrt(5)) / 2;

/** A funnel, narrow at the bottom, whose narrow part spins fastest. */
export function animTornado(t: number, base: Float32Array, n: number): void {
  for (let i = 0; i < n; i++) {
    const f = i / n;
    const rho = 0.04 + 1.9 * f * f;
    const omega = Math.min(3.5 / (rho + 0.08), 9);
    const angle = 0.38 * omega * t + f * TAU * 14;
    base[3 * i] = rho * tableCos(angle);
    base[3 * i + 1] = -1.75 + 3.5 * f;
    base[3 * i + 2] = rho * tableSin(angle);
  }
}

const tornadoSphereDirections = directionsOf((c, s) => {
  const g = c / s;
  return [g * TAU * 17, Math.acos(Math.min(1, Math.max(-1, 1 - 2 * g)))];
});

/** A sphere of 28 % of the points above a funnel of the rest. */
export function animTornadoSphere(t: number, base: Float32Array, n: number): void {
  const s = Math.floor(0.28 * n);
  const dir = tornadoSphereDirections(s);
  for (let c = 0; c < s; c++) {
    const g = c / s;
    const radius = 2 + 0.06 * tableSin(137.5 * g + 0.3 * t);
    base[3 * c] = radius * dir[3 * c]!;
    base[3 * c + 1] = radius * dir[3 * c + 1]!;
    base[3 * c + 2] = radius * dir[3 * c + 2]!;
  }
  const rest = n - s;
  for (let c = 0; c < rest; c++) {
    const g = c / rest;
    const rho = 0.04 + 1.45 * g * g;
    const omega = Math.min(3.2 / (rho + 0.08), 8);
    const angle = 0.42 * omega * t + g * TAU * 12;
    const j = 3 * (s + c);
    base[j] = rho * tableCos(angle);
    base[j + 1] = -1.55 + 3.1 * g;
    base[j + 2] = rho * tableSin(angle);
  }
}

/** A flat three-armed whirl whose centre turns fastest. */
export function animVortex(t: number, base: Float32Array, n: number): void {
  for (let i = 0; i < n; i++) {
    const f = i / n;
    const rho = 0.08 + 1.95 * f;
    const arm = ((i % 3) / 3) * TAU + f * TAU * 5;
    const angle = (t * 1.1) / (rho + 0.12) + arm;
    base[3 * i] = rho * tableCos(angle);
    base[3 * i + 1] = 0.18 * tableSin(2.5 * rho - 0.8 * t) * Math.max(0, 1 - f);
    base[3 * i + 2] = rho * tableSin(angle);
  }
}

/** Six tilted rings, the inner ones faster; left-over points join the outer ring. */
export function animOrbit(t: number, base: Float32Array, n: number): void {
  const m = Math.max(1, Math.floor(n / 6));
  let ring = -1;
  let R = 0;
  let cosTilt = 0;
  let sinTilt = 0;
  let speed = 0;
  for (let i = 0; i < n; i++) {
    const k = Math.min(Math.floor(i / m), 5);
    if (k !== ring) {
      // Points of one ring are consecutive, so its constants are computed once.
      ring = k;
      R = 0.45 + 0.32 * k;
      const tilt = (k / 5 - 0.5) * 0.85 * Math.PI;
      cosTilt = Math.cos(tilt);
      sinTilt = Math.sin(tilt);
      speed = 0.28 + 0.18 * (6 - k);
    }
    const angle = ((i % m) / m) * TAU + speed * t;
    const s = R * tableSin(angle);
    base[3 * i] = R * tableCos(angle);
    base[3 * i + 1] = s * cosTilt;
    base[3 * i + 2] = s * sinTilt;
  }
}

let waveColumns = new Float64Array(0);
function waveScratch(size: number): Float64Array {
  if (waveColumns.length < size) waveColumns = new Float64Array(size);
  return waveColumns;
}

/** A rippling sheet. */
export function animWave(t: number, base: Float32Array, n: number): void {
  const k = Math.ceil(Math.sqrt(n));
  const span = Math.max(1, k - 1);
  // The sheet is a k x k grid: its sines are taken once per column and once per row.
  const columns = waveScratch(2 * k);
  for (let c = 0; c < k; c++) {
    const x = (c / span - 0.5) * 4;
    columns[c] = 1.1 * Math.sin(1.6 * x + 2.2 * t);
    columns[k + c] = 0.35 * Math.sin(0.9 * x - 1.3 * t);
  }
  for (let row = 0, i = 0; i < n; row++) {
    const z = (row / span - 0.5) * 4;
    const across = Math.cos(1.4 * z + 1.7 * t);
    for (let c = 0; c < k && i < n; c++, i++) {
      base[3 * i] = (c / span - 0.5) * 4;
      base[3 * i + 1] = columns[c]! * across + columns[k + c]!;
      base[3 * i + 2] = z;
    }
  }
}

const pulseDirections = directionsOf((i, n) => [(TAU * i) / GOLDEN_RATIO, Math.acos(1 - 2 * (i / n))]);

/** An evenly spread sphere breathing between radius 2.7 and 2.94; also the waiting effect. */
export function animPulse(t: number, base: Float32Array, n: number): void {
  const swell = 0.5 + 0.5 * Math.sin(0.9 * t);
  const radius = 2 * (1.35 + 0.12 * swell * swell);
  const dir = pulseDirections(n);
  for (let i = 0; i < 3 * n; i++) base[i] = radius * dir[i]!;
}

/** Points climb a six-turn spiral, bulging in the middle, and start again at the bottom. */
export function animSpiral(t: number, base: Float32Array, n: number): void {
  for (let i = 0; i < n; i++) {
    const u = i / n + 0.12 * t;
    const g = u - Math.floor(u);
    const rho = 0.3 + 1.6 * tableSin(Math.PI * g);
    const angle = g * TAU * 6 + 1.2 * t;
    base[3 * i] = rho * tableCos(angle);
    base[3 * i + 1] = -2 + 4 * g;
    base[3 * i + 2] = rho * tableSin(angle);
  }
}

const fluidDirections = directionsOf((i, n) => {
  const f = i / n;
  return [f * TAU * 17, Math.acos(1 - 2 * f)];
});

/** A sphere of radius 1.8 whose points swell and sink along their own directions. */
export function animFluid(t: number, base: Float32Array, n: number): void {
  const dir = fluidDirections(n);
  for (let i = 0; i < n; i++) {
    const f = i / n;
    const radius = 1.8 + 0.55 * tableSin(13.7 * f + 0.9 * t) + 0.35 * tableCos(7.3 * f + 0.6 * t);
    base[3 * i] = radius * dir[3 * i]!;
    base[3 * i + 1] = radius * dir[3 * i + 1]!;
    base[3 * i + 2] = radius * dir[3 * i + 2]!;
  }
}

export const ANIMATIONS: ReadonlyMap<string, Animation> = new Map<string, Animation>([
  ['tornado', animTornado],
  ['tornado_sphere', animTornadoSphere],
  ['vortex', animVortex],
  ['orbit', animOrbit],
  ['wave', animWave],
  ['wave_dance', animWave],
  ['pulse', animPulse],
  ['spiral', animSpiral],
  ['fluid', animFluid],
]);

/** The names an animation tag may use. */
export const ANIMATION_NAMES: ReadonlySet<string> = new Set(ANIMATIONS.keys());
