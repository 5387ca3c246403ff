import { describe, expect, it } from 'vitest';
import { readWav, wavBuffer } from './wav';

/** A WAV file: `format` 1 (16-bit) or 3 (32-bit float), interleaved `frames`, optional chunks before "fmt ". */
function wav(format: 1 | 3, rate: number, frames: number[][], options: { before?: string; extensible?: boolean; cut?: number } = {}): Uint8Array {
  const channels = frames[0]!.length;
  const width = format === 1 ? 2 : 4;
  const data = new DataView(new ArrayBuffer(frames.length * channels * width));
  frames.flat().forEach((v, i) => (format === 1 ? data.setInt16(i * 2, Math.round(v * 32768), true) : data.setFloat32(i * 4, v, true)));
  const fmtSize = options.extensible ? 40 : 16;
  const fmt = new DataView(new ArrayBuffer(8 + fmtSize));
  [...'fmt '].forEach((c, i) => fmt.setUint8(i, c.charCodeAt(0)));
  fmt.setUint32(4, fmtSize, true);
  fmt.setUint16(8, options.extensible ? 0xfffe : format, true);
  fmt.setUint16(10, channels, true);
  fmt.setUint32(12, rate, true);
  fmt.setUint32(16, rate * channels * width, true);
  fmt.setUint16(20, channels * width, true);
  fmt.setUint16(22, width * 8, true);
  if (options.extensible) fmt.setUint16(32, format, true);
  const text = (s: string) => new TextEncoder().encode(s);
  const u32 = (v: number) => new Uint8Array(new Uint32Array([v]).buffer);
  const extra = options.before ? [text(options.before), u32(3), text('abc'), new Uint8Array(1)] : [];
  const parts = [text('WAVE'), ...extra, new Uint8Array(fmt.buffer), text('data'), u32(data.byteLength), new Uint8Array(data.buffer)];
  const body = parts.reduce((n, p) => n + p.length, 0);
  const out = new Uint8Array(8 + body);
  out.set(text('RIFF'));
  out.set(u32(body), 4);
  let at = 8;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return options.cut ? out.subarray(0, out.length - options.cut) : out;
}

describe('reading WAV directly', () => {
  it.each([
    ['16-bit mono', wav(1, 22050, [[0.5], [-0.25], [0]]), 22050, [[0.5, -0.25, 0]]],
    ['float stereo after a LIST chunk of odd size', wav(3, 48000, [[0.5, -0.5], [0.125, 1]], { before: 'LIST' }), 48000, [[0.5, 0.125], [-0.5, 1]]],
    ['the extensible header', wav(1, 16000, [[0.5], [0.25]], { extensible: true }), 16000, [[0.5, 0.25]]],
    ['a data chunk cut short ends at its last whole frame', wav(1, 8000, [[0.5], [0.25], [0.125]], { cut: 3 }), 8000, [[0.5]]],
  ])('%s', (_name, bytes, rate, channels) => {
    const audio = readWav(bytes)!;
    expect(audio.sampleRate).toBe(rate);
    expect(audio.channels.map((c) => Array.from(c))).toEqual(channels);
  });

  it('reads a file that does not start on an aligned byte the same', () => {
    const file = wav(1, 16000, [[0.5], [-0.25], [0.125]]);
    const shifted = new Uint8Array(file.length + 1);
    shifted.set(file, 1);
    expect(readWav(shifted.subarray(1))!.channels.map((c) => Array.from(c))).toEqual([[0.5, -0.25, 0.125]]);
  });

  it.each([
    ['MP3 bytes', new Uint8Array([0x49, 0x44, 0x33, 4, 0, 0, ...new Array(60).fill(0)])],
    ['8-bit PCM', (() => {
      const b = wav(1, 8000, [[0.5], [0.5]]);
      new DataView(b.buffer).setUint16(34, 8, true);
      return b;
    })()],
    ['a header alone', wav(1, 8000, [[0.5]]).subarray(0, 30)],
  ])('leaves %s to the decoder', (_name, bytes) => {
    expect(readWav(bytes)).toBeNull();
  });

  it('makes a buffer at the context rate, the length scaled and the timing kept', () => {
    const made: { channels: number; length: number; rate: number; data: Float32Array[] }[] = [];
    const ctx = {
      sampleRate: 44100,
      createBuffer(channels: number, length: number, rate: number) {
        const entry = { channels, length, rate, data: [] as Float32Array[] };
        made.push(entry);
        return { copyToChannel: (c: Float32Array, i: number) => (entry.data[i] = c) };
      },
    } as unknown as BaseAudioContext;
    const frames = Array.from({ length: 22050 }, (_, i) => [i === 11025 ? 1 : 0]);
    expect(wavBuffer(ctx, readWav(wav(3, 22050, frames))!)).not.toBeNull();
    expect(made[0]).toMatchObject({ channels: 1, length: 44100, rate: 44100 });
    const out = made[0]!.data[0]!;
    expect(out.indexOf(Math.max(...out))).toBe(22050);
    expect(wavBuffer(ctx, { sampleRate: 22050, channels: [new Float32Array(0)] })).toBeNull();
  });
});

describe('the warm-up clip', () => {
  it('is a silent WAV that reads back whole and converts to the context rate', async () => {
    const { silentWav } = await import('./warm');
    const audio = readWav(silentWav(22_050, 11_025));
    expect(audio?.sampleRate).toBe(22_050);
    expect(audio?.channels[0]?.length).toBe(11_025);
    expect(audio?.channels[0]?.every((v) => v === 0)).toBe(true);
  });
});
