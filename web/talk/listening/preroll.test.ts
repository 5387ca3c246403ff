import { describe, expect, it } from 'vitest';
import { joinChunks, PrerollBuffer, RING_MS } from './preroll';

/** At 1,000 Hz a frame is a millisecond; each frame's value is its number, so a clip shows which frames it holds. */
const RATE = 1000;

function feed(buffer: PrerollBuffer, from: number, to: number, block = 128): void {
  for (let at = from; at < to; at += block) {
    const n = Math.min(block, to - at);
    buffer.push(Float32Array.from({ length: n }, (_, i) => at + i));
  }
}

function frames(buffer: PrerollBuffer, id: number): number[] {
  const clip = buffer.stop(id)!;
  return Array.from(joinChunks(clip.chunks, clip.frames));
}

const range = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => from + i);

describe('the pre-roll in front of a clip', () => {
  it.each([
    // frames heard before the start, lead asked for, frames the clip begins with
    ['a full pre-roll', 5000, 400, 4600],
    ['only what was heard', 150, 400, 0],
    ['at most the ring', 5000, RING_MS + 500, 5000 - RING_MS],
    ['across the ring wrapping round', 2100, 400, 1700],
    ['no lead', 3000, 0, 3000],
  ])('%s', (_name, heard, leadMs, firstFrame) => {
    const buffer = new PrerollBuffer(RATE);
    feed(buffer, 0, heard);
    buffer.start(1, leadMs);
    feed(buffer, heard, heard + 700);
    expect(frames(buffer, 1)).toEqual(range(firstFrame, heard + 700));
  });

  it('keeps clips that overlap apart, and forgets a stopped one', () => {
    const buffer = new PrerollBuffer(RATE);
    feed(buffer, 0, 1000);
    buffer.start(1, 400);
    feed(buffer, 1000, 1300);
    buffer.start(2, 100);
    feed(buffer, 1300, 1500);
    expect(frames(buffer, 1)).toEqual(range(600, 1500));
    feed(buffer, 1500, 1600);
    expect(frames(buffer, 2)).toEqual(range(1200, 1600));
    expect(buffer.stop(1)).toBeNull();
  });

  it('comes out at the clip rate, the pre-roll included', () => {
    const buffer = new PrerollBuffer(48000, 16000);
    feed(buffer, 0, 48000);
    buffer.start(1, 400);
    feed(buffer, 48000, 96000);
    const clip = buffer.stop(1)!;
    expect(clip.frames).toBe(Math.ceil((0.4 * 48000 + 48000) / 3));
  });

  it('hands over an open clip in pieces, the last when it stops', () => {
    const buffer = new PrerollBuffer(RATE);
    feed(buffer, 0, 1000);
    buffer.start(1, 400);
    expect(buffer.drain().map((p) => [p.frames, p.final])).toEqual([[400, false]]);
    expect(buffer.drain()).toEqual([]);
    feed(buffer, 1000, 1300);
    const middle = buffer.drain()[0]!;
    expect(Array.from(joinChunks(middle.chunks, middle.frames))).toEqual(range(1000, 1300));
    feed(buffer, 1300, 1400);
    const last = buffer.stop(1)!;
    expect(last.final).toBe(true);
    expect(Array.from(joinChunks(last.chunks, last.frames))).toEqual(range(1300, 1400));
  });

  it('a block longer than the ring keeps its newest frames', () => {
    const buffer = new PrerollBuffer(RATE);
    feed(buffer, 0, 5000, 5000);
    buffer.start(1, RING_MS);
    expect(frames(buffer, 1)).toEqual(range(5000 - RING_MS, 5000));
  });
});

describe('the gaps of a capture that fell behind', () => {
  /** No sound: zeros, or the faint edges an engine's resampling leaves around them. */
  const NONE = 3e-6;
  const none = (n: number) => new Float32Array(n).map((_, i) => (i % 3 === 0 ? 0 : i % 2 ? NONE : -NONE));

  /** Sound (frame numbers from 1), then `n` frames of no sound, then sound again. */
  function clipAround(n: number): number[] {
    const buffer = new PrerollBuffer(RATE);
    buffer.start(1, 0);
    feed(buffer, 1, 501);
    buffer.push(none(n));
    feed(buffer, 501, 1001);
    return frames(buffer, 1);
  }

  it.each([
    ['a gap inside sound is left out', 100, 0],
    ['a gap of exactly the longest gap is left out', 300, 0],
    ['a few quiet samples inside sound belong to it', 20, 20],
    ['a longer run is silence and stays', 301, 301],
    ['silence of a second stays whole', 1000, 1000],
  ])('%s', (_name, n, kept) => {
    const got = clipAround(n);
    expect(got).toHaveLength(1000 + kept);
    expect(got.filter((v) => Math.abs(v) < 1)).toEqual(Array.from(none(kept)));
    expect(got.filter((v) => Math.abs(v) >= 1)).toEqual(range(1, 1001));
  });

  it('silence before the first sound stays, so the pre-roll holds it', () => {
    const buffer = new PrerollBuffer(RATE);
    buffer.push(new Float32Array(1000));
    buffer.start(1, 400);
    feed(buffer, 1, 301);
    expect(frames(buffer, 1)).toEqual([...new Array<number>(400).fill(0), ...range(1, 301)]);
  });

  it('zeros at the end of a clip stay in it', () => {
    const buffer = new PrerollBuffer(RATE);
    buffer.start(1, 0);
    feed(buffer, 1, 101);
    buffer.push(new Float32Array(50));
    expect(frames(buffer, 1)).toEqual([...range(1, 101), ...new Array<number>(50).fill(0)]);
  });
});
