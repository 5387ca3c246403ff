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
 * Resampling of a stream that arrives in pieces: each `push` returns the output samples that the
 * input so far determines, `flush` the rest (the input counts as silent past its end). The
 * pieces together are exactly what `resample` gives for the whole input.
 */
export class StreamResampler {
  private readonly kernel: Kernel | null;
  /** Input kept for the outputs still to come; `kept[0]` is input sample number `keptFrom`. */
  private kept = new Float32Array(0);
  private keptLength = 0;
  private keptFrom = 0;
  private received = 0;
  private produced = 0;
  /** Set by `locate`: the input sample before output n, and the phase between it and the next. */
  private base = 0;
  private phase = 0;

  constructor(
    private readonly from: number,
    private readonly to: number,
  ) {
    if (!(from > 0) || !(to > 0)) throw new RangeError(`cannot resample ${from} Hz to ${to} Hz`);
    this.kernel = from === to ? null : kernelFor(from, to);
  }

  push(input: Float32Array): Float32Array<ArrayBuffer> {
    this.received += input.length;
    if (!this.kernel) return Float32Array.from(input);
    this.keep(input);
    const { taps, before } = this.kernel;
    // Output n can be made once input base(n) - before + taps - 1 has arrived.
    let ready = this.produced;
    while ((this.locate(ready), this.base - before + taps - 1 < this.received)) ready++;
    return this.make(ready);
  }

  flush(): Float32Array<ArrayBuffer> {
    if (!this.kernel) return new Float32Array(0);
    return this.make(Math.ceil((this.received * this.to) / this.from));
  }

  /** Sets `base` and `phase` for output `n` (no allocation: this runs on the audio thread). */
  private locate(n: number): void {
    const { phases } = this.kernel!;
    const t = (n * this.from) / this.to;
    this.base = Math.floor(t);
    this.phase = Math.round((t - this.base) * phases);
    if (this.phase === phases) {
      this.phase = 0;
      this.base++;
    }
  }

  private keep(input: Float32Array): void {
    if (this.keptLength + input.length > this.kept.length) {
      const grown = new Float32Array(Math.max(2 * this.kept.length, this.keptLength + input.length));
      grown.set(this.kept.subarray(0, this.keptLength));
      this.kept = grown;
    }
    this.kept.set(input, this.keptLength);
    this.keptLength += input.length;
  }

  /** Outputs up to (not including) `until`, then drops the input no later output reads. */
  private make(until: number): Float32Array<ArrayBuffer> {
    const { table, taps, before } = this.kernel!;
    const out = new Float32Array(Math.max(0, until - this.produced));
    const kept = this.kept;
    const end = this.keptFrom + this.keptLength;
    for (let k = 0; k < out.length; k++) {
      this.locate(this.produced + k);
      const row = this.phase * taps;
      const first = this.base - before;
      let acc = 0;
      if (first >= this.keptFrom && first + taps <= end) {
        const at = first - this.keptFrom;
        for (let j = 0; j < taps; j++) acc += kept[at + j]! * table[row + j]!;
      } else {
        // At the edges the input counts as silent beyond its ends.
        for (let j = 0; j < taps; j++) {
          const i = first + j;
          if (i >= this.keptFrom && i < end) acc += kept[i - this.keptFrom]! * table[row + j]!;
        }
      }
      out[k] = acc;
    }
    this.produced += out.length;
    this.locate(this.produced);
    const needed = Math.max(this.keptFrom, Math.min(this.base - before, end));
    const drop = needed - this.keptFrom;
    if (drop > 0) {
      kept.copyWithin(0, drop, this.keptLength);
      this.keptLength -= drop;
      this.keptFrom = needed;
    }
    return out;
  }
}

/**
 * `input` (mono, at `from` Hz) at `to` Hz: ceil(length x to / from) samples, the first at the
 * same instant as the input's first.
 */
export function resample(input: Float32Array, from: number, to: number): Float32Array<ArrayBuffer> {
  const stream = new StreamResampler(from, to);
  const head = stream.push(input);
  const tail = stream.flush();
  const out = new Float32Array(head.length + tail.length);
  out.set(head);
  out.set(tail, head.length);
  return out;
}
