import { describe, expect, it } from 'vitest';
import { resample, StreamResampler } from './resample';

function tone(hz: number, rate: number, seconds: number, amplitude = 0.5): Float32Array {
  return Float32Array.from({ length: Math.round(rate * seconds) }, (_, i) => amplitude * Math.sin((2 * Math.PI * hz * i) / rate));
}

/** The amplitude of `hz` in `samples` (a single-bin Fourier sum over the middle, away from the edges). */
function amplitudeAt(samples: Float32Array, rate: number, hz: number): number {
  const from = Math.floor(samples.length / 4);
  const to = Math.floor((samples.length * 3) / 4);
  let re = 0;
  let im = 0;
  for (let i = from; i < to; i++) {
    re += samples[i]! * Math.cos((2 * Math.PI * hz * i) / rate);
    im += samples[i]! * Math.sin((2 * Math.PI * hz * i) / rate);
  }
  return (2 * Math.hypot(re, im)) / (to - from);
}

describe('resampling to 16 kHz', () => {
  it.each([48000, 44100, 22050])('from %i Hz keeps a voice-band tone and removes what is above 8 kHz', (rate) => {
    const out = resample(tone(1000, rate, 1), rate, 16000);
    expect(out.length).toBe(16000);
    expect(amplitudeAt(out, 16000, 1000)).toBeCloseTo(0.5, 2);
    if (rate > 16000) {
      // A 10 kHz tone would fold to 6 kHz at nearly full strength with plain interpolation.
      const high = resample(tone(10000, rate, 1), rate, 16000);
      expect(amplitudeAt(high, 16000, 16000 - 10000)).toBeLessThan(0.005);
    }
  });

  it('keeps the timing: an impulse lands at the same instant', () => {
    const input = new Float32Array(48000);
    input[24000] = 1;
    const out = resample(input, 48000, 16000);
    let peak = 0;
    for (let i = 1; i < out.length; i++) if (Math.abs(out[i]!) > Math.abs(out[peak]!)) peak = i;
    expect(peak).toBe(8000);
  });

  it('returns a copy at the same rate and refuses a rate that is not positive', () => {
    const input = tone(440, 16000, 0.1);
    const out = resample(input, 16000, 16000);
    expect(out).toEqual(input);
    expect(out).not.toBe(input);
    expect(() => resample(input, 0, 16000)).toThrow(RangeError);
  });
});

describe('resampling a stream in pieces', () => {
  it.each([48000, 44100])('from %i Hz gives exactly what the whole input gives', (rate) => {
    const input = Float32Array.from({ length: rate }, (_, i) => Math.sin(i * 0.01) * 0.5 + Math.sin(i * 0.3) * 0.1);
    const whole = resample(input, rate, 16000);
    const stream = new StreamResampler(rate, 16000);
    const parts: number[] = [];
    for (let at = 0; at < input.length; at += 128) parts.push(...stream.push(input.subarray(at, at + 128)));
    parts.push(...stream.flush());
    expect(parts).toHaveLength(whole.length);
    expect(Float32Array.from(parts)).toEqual(whole);
  });
});
