// Animations of the particle body: each rewrites all n points of the body's resting positions
// (`base`, 3n floats) in place for time t (seconds since the body was set up). They keep no
// state and allocate nothing, since they run every frame.

export type Animation = (t: number, base: Float32Array, n: number) => void;

const TAU = Math.PI * 2;
const GOLDEN_RATIO = (1 + Math.sqrt(5)) / 2;

/** A funnel, narrow at the bottom, whose narrow part spins fastest. */
export function animTornado(t: number, base: Float32Array, n: number): void {
  for (let i = 0; i < n; i++) {
    const f = i / n;
    const rho = 0.04 + 1.9 * f * f;
    const omega = Math.min(3.5 / (rho + 0.08), 9);
    const angle = 0.38 * omega * t + f * TAU * 14;
    base[3 * i] = rho * Math.cos(angle);
    base[3 * i + 1] = -1.75 + 3.5 * f;
    base[3 * i + 2] = rho * Math.sin(angle);
  }
}

/** A sphere of 28 % of the points above a funnel of the rest. */
export function animTornadoSphere(t: number, base: Float32Array, n: number): void {
  const s = Math.floor(0.28 * n);
  for (let c = 0; c < s; c++) {
    const g = c / s;
    const azimuth = g * TAU * 17;
    const polar = Math.acos(Math.min(1, Math.max(-1, 1 - 2 * g)));
    const radius = 2 + 0.06 * Math.sin(137.5 * g + 0.3 * t);
    base[3 * c] = radius * Math.sin(polar) * Math.cos(azimuth);
    base[3 * c + 1] = radius * Math.sin(polar) * Math.sin(azimuth);
    base[3 * c + 2] = radius * Math.cos(polar);
  }
  const rest = n - s;
  for (let c = 0; c < rest; c++) {
    const g = c / rest;
    const rho = 0.04 + 1.45 * g * g;
    const omega = Math.min(3.2 / (rho + 0.08), 8);
    const angle = 0.42 * omega * t + g * TAU * 12;
    const j = 3 * (s + c);
    base[j] = rho * Math.cos(angle);
    base[j + 1] = -1.55 + 3.1 * g;
    base[j + 2] = rho * Math.sin(angle);
  }
}

/** A flat three-armed whirl whose centre turns fastest. */
export function animVortex(t: number, base: Float32Array, n: number): void {
  for (let i = 0; i < n; i++) {
    const f = i / n;
    const rho = 0.08 + 1.95 * f;
    const arm = ((i % 3) / 3) * TAU + f * TAU * 5;
    const angle = (t * 1.1) / (rho + 0.12) + arm;
    base[3 * i] = rho * Math.cos(angle);
    base[3 * i + 1] = 0.18 * Math.sin(2.5 * rho - 0.8 * t) * Math.max(0, 1 - f);
    base[3 * i + 2] = rho * Math.sin(angle);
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
    const s = R * Math.sin(angle);
    base[3 * i] = R * Math.cos(angle);
    base[3 * i + 1] = s * cosTilt;
    base[3 * i + 2] = s * sinTilt;
  }
}

/** A rippling sheet. */
export function animWave(t: number, base: Float32Array, n: number): void {
  const k = Math.ceil(Math.sqrt(n));
  const span = Math.max(1, k - 1);
  for (let i = 0; i < n; i++) {
    const x = ((i % k) / span - 0.5) * 4;
    const z = (Math.floor(i / k) / span - 0.5) * 4;
    base[3 * i] = x;
    base[3 * i + 1] = 1.1 * Math.sin(1.6 * x + 2.2 * t) * Math.cos(1.4 * z + 1.7 * t) + 0.35 * Math.sin(0.9 * x - 1.3 * t);
    base[3 * i + 2] = z;
  }
}

/** An evenly spread sphere breathing between radius 2.7 and 2.94; also the waiting effect. */
export function animPulse(t: number, base: Float32Array, n: number): void {
  const swell = 0.5 + 0.5 * Math.sin(0.9 * t);
  const radius = 2 * (1.35 + 0.12 * swell * swell);
  for (let i = 0; i < n; i++) {
    const azimuth = (TAU * i) / GOLDEN_RATIO;
    const polar = Math.acos(1 - 2 * (i / n));
    const r = radius * Math.sin(polar);
    base[3 * i] = r * Math.cos(azimuth);
    base[3 * i + 1] = r * Math.sin(azimuth);
    base[3 * i + 2] = radius * Math.cos(polar);
  }
}

/** Points climb a six-turn spiral, bulging in the middle, and start again at the bottom. */
export function animSpiral(t: number, base: Float32Array, n: number): void {
  for (let i = 0; i < n; i++) {
    const g = (((i / n + 0.12 * t) % 1) + 1) % 1;
    const rho = 0.3 + 1.6 * Math.sin(Math.PI * g);
    const angle = g * TAU * 6 + 1.2 * t;
    base[3 * i] = rho * Math.cos(angle);
    base[3 * i + 1] = -2 + 4 * g;
    base[3 * i + 2] = rho * Math.sin(angle);
  }
}

/** A sphere of radius 1.8 whose points swell and sink along their own directions. */
export function animFluid(t: number, base: Float32Array, n: number): void {
  for (let i = 0; i < n; i++) {
    const f = i / n;
    const azimuth = f * TAU * 17;
    const polar = Math.acos(1 - 2 * f);
    const radius = 1.8 + 0.55 * Math.sin(13.7 * f + 0.9 * t) + 0.35 * Math.cos(7.3 * f + 0.6 * t);
    const r = radius * Math.sin(polar);
    base[3 * i] = r * Math.cos(azimuth);
    base[3 * i + 1] = r * Math.sin(azimuth);
    base[3 * i + 2] = radius * Math.cos(polar);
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
