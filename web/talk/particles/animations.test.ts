import { describe, expect, it } from 'vitest';
import { ANIMATIONS } from './animations';

// Each animation written straight from its formulas with Math.sin and Math.cos: the oracle the
// table-driven animations are held to.
type Exact = (t: number, base: Float32Array, n: number) => void;
const TAU = Math.PI * 2;
const GOLDEN_RATIO = (1 + Math.sqrt(5)) / 2;

function exactTornado(t: number, base: Float32Array, n: number): void {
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

function exactTornadoSphere(t: number, base: Float32Array, n: number): void {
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

function exactVortex(t: number, base: Float32Array, n: number): void {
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

function exactOrbit(t: number, base: Float32Array, n: number): void {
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

function exactWave(t: number, base: Float32Array, n: number): void {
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

function exactPulse(t: number, base: Float32Array, n: number): void {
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

function exactSpiral(t: number, base: Float32Array, n: number): void {
  for (let i = 0; i < n; i++) {
    const g = (((i / n + 0.12 * t) % 1) + 1) % 1;
    const rho = 0.3 + 1.6 * Math.sin(Math.PI * g);
    const angle = g * TAU * 6 + 1.2 * t;
    base[3 * i] = rho * Math.cos(angle);
    base[3 * i + 1] = -2 + 4 * g;
    base[3 * i + 2] = rho * Math.sin(angle);
  }
}

function exactFluid(t: number, base: Float32Array, n: number): void {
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

const EXACT: Record<string, Exact> = {
  tornado: exactTornado,
  tornado_sphere: exactTornadoSphere,
  vortex: exactVortex,
  orbit: exactOrbit,
  wave: exactWave,
  wave_dance: exactWave,
  pulse: exactPulse,
  spiral: exactSpiral,
  fluid: exactFluid,
};

describe('animations against their exact formulas', () => {
  it.each(Object.keys(EXACT))('%s agrees with its formula to 32-bit rounding', (name) => {
    const anim = ANIMATIONS.get(name)!;
    for (const n of [7, 4000, 4001]) {
      for (const t of [0, 0.37, 12.5, 3600.25]) {
        const got = new Float32Array(3 * n);
        const want = new Float32Array(3 * n);
        anim(t, got, n);
        EXACT[name]!(t, want, n);
        let worst = 0;
        for (let i = 0; i < got.length; i++) worst = Math.max(worst, Math.abs(got[i]! - want[i]!));
        expect(worst, `${name} n=${n} t=${t}`).toBeLessThan(2e-6);
      }
    }
  });
});
