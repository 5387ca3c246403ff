// Sample-rate conversion for the raw clip upload: a windowed-sinc low-pass at the lower of the
// two Nyquist frequencies, so that what lies above 8 kHz in a 44.1 or 48 kHz capture is removed
// instead of folding back into the speech band (a plain interpolating resampler, such as an
// audio buffer played into an offline context at another rate, folds it).

/** Zero crossings of the sinc on each side of the centre: the filter's length and sharpness. */
const ZERO_CROSSINGS = 16;
/** The pass band ends this far below the output's Nyquist frequency (the transition band). */
const CUTOFF = 0.94;
/** Most phases kept per kernel; finer fractional positions round to the nearest. */
const MAX_PHASES = 4096;

interface Kernel {
  /** One row of `taps` weights per phase; each row sums to 1. */
  table: Float32Array;
  phases: number;
  taps: number;
  /** Input samples before the output position that the first tap reads. */
  before: number;
}

const kernels = new Map<string, Kernel>();

function gcd(a: number, b: number): number {
  while (b) [a, b] = [b, a % b];
  return a;
}

function blackman(u: number): number {
  return 0.42 + 0.5 * Math.cos(Math.PI * u) + 0.08 * Math.cos(2 * Math.PI * u);
}

function kernelFor(from: number, to: number): Kernel {
  const key = `${from}>${to}`;
  const known = kernels.get(key);
  if (known) return known;
  // The cut-off in cycles per input sample; the kernel reaches over `half` input samples.
  const fc = 0.5 * Math.min(1, to / from) * CUTOFF;
  const half = Math.ceil(ZERO_CROSSINGS / (2 * fc));
  const taps = 2 * half;
  const phases = Math.min(to / gcd(from, to), MAX_PHASES);
  const table = new Float32Array(phases * taps);
  for (let p = 0; p < phases; p++) {
    const frac = p / phases;
    let sum = 0;
    for (let j = 0; j < taps; j++) {
      // Distance from the output position (base + frac) to input sample base - half + 1 + j.
      const x = j - half + 1 - frac;
      const u = x / half;
      const w = Math.abs(u) >= 1 ? 0 : blackman(u);
      const s = x === 0 ? 1 : Math.sin(2 * Math.PI * fc * x) / (2 * Math.PI * fc * x);
      const v = 2 * fc * s * w;
      table[p * taps + j] = v;
      sum += v;
    }
    for (let j = 0; j < taps; j++) table[p * taps + j]! /= sum;
  }
  const kernel = { table, phases, taps, before: half - 1 };
  kernels.set(key, kernel);
  return kernel;
}

/**
 * `input` (mono, at `from` Hz) at `to` Hz: ceil(length x to / from) samples, the first at the
 * same instant as the input's first.
 */
export function resample(input: Float32Array, from: number, to: number): Float32Array<ArrayBuffer> {
  if (!(from > 0) || !(to > 0)) throw new RangeError(`cannot resample ${from} Hz to ${to} Hz`);
  if (from === to) return Float32Array.from(input);
  const { table, phases, taps, before } = kernelFor(from, to);
  const length = Math.ceil((input.length * to) / from);
  const out = new Float32Array(length);
  const last = input.length - 1;
  for (let n = 0; n < length; n++) {
    const t = (n * from) / to;
    let base = Math.floor(t);
    let p = Math.round((t - base) * phases);
    if (p === phases) {
      p = 0;
      base++;
    }
    const row = p * taps;
    const first = base - before;
    let acc = 0;
    if (first >= 0 && first + taps - 1 <= last) {
      for (let j = 0; j < taps; j++) acc += input[first + j]! * table[row + j]!;
    } else {
      // At the edges the input counts as silent beyond its ends.
      for (let j = 0; j < taps; j++) {
        const i = first + j;
        if (i >= 0 && i <= last) acc += input[i]! * table[row + j]!;
      }
    }
    out[n] = acc;
  }
  return out;
}
