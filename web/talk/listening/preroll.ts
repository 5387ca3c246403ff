// The microphone's recent audio and the clips cut from it. A ring buffer keeps the last moments
// of the microphone while nothing is recorded; a clip starts with the ring's newest frames (the
// pre-roll), so the first sound of an utterance, heard before its onset was detected, is in it.
// Runs inside the capture worklet on the audio thread; plain logic, tested on its own.
//
// An engine whose capture falls behind (WebKitGTK under load) fills the render quanta it has no
// microphone audio for with zeros (smoothed at their edges where it resamples) and delivers the
// audio late, after them. A microphone never stays below -100 dBFS in the middle of sound, so
// such a run, when sound resumes within `MAX_GAP_MS`, is left out: what remains is the audio as
// the microphone gave it. Longer runs are silence (a muted or virtual source) and are kept.

import { StreamResampler } from './resample';

/** The name the capture worklet registers its processor under. */
export const CAPTURE_PROCESSOR = 'vora-mic-capture';
/** Audio kept in front of every clip. */
export const PREROLL_MS = 400;
/** How far back a clip may reach (pre-roll plus a late start). */
export const RING_MS = 2000;
/** Longest clip; later audio of the same clip is left out. */
export const MAX_CLIP_MS = 120_000;
/** Samples below this level (-100 dBFS) are no sound. */
const GAP_LEVEL = 1e-5;
/** Runs of no sound inside sound from this many frames up are gaps of a capture that fell behind. */
const MIN_GAP_FRAMES = 32;
/** Runs of no sound longer than this are silence. */
export const MAX_GAP_MS = 300;

/** What the page tells the capture: start a clip reaching `leadMs` back, or stop one. */
export type CaptureCommand = { type: 'start'; id: number; leadMs: number } | { type: 'stop'; id: number };

/**
 * A piece of an open clip: its frames (at the clip rate) since the last piece, `frames` in
 * all; `final` on the last piece, sent when the clip stops.
 */
export interface CapturedClip {
  type: 'clip';
  id: number;
  chunks: Float32Array[];
  frames: number;
  final: boolean;
}

interface OpenClip {
  id: number;
  /** The microphone's frames at the clip rate. */
  rate: StreamResampler;
  /** The frames since the last piece handed over. */
  chunks: Float32Array[];
  /** Frames written into the last chunk. */
  fill: number;
  /** Frames in `chunks`. */
  waiting: number;
  frames: number;
}

export class PrerollBuffer {
  private readonly ring: Float32Array;
  /** Frames ever written (the ring's write position is this modulo its length). */
  private written = 0;
  private readonly open = new Map<number, OpenClip>();
  private readonly chunkFrames: number;
  private readonly maxFrames: number;
  /** No sound after sound, held until it is known to be a gap or silence. */
  private readonly pending: Float32Array;
  private pendingFrames = 0;
  /** The last frames written were a run of no sound judged to be silence. */
  private silent = true;

  /** Clips come out at `clipRate` (the microphone's own rate unless given). */
  constructor(
    readonly sampleRate: number,
    readonly clipRate: number = sampleRate,
  ) {
    this.ring = new Float32Array(Math.ceil((sampleRate * RING_MS) / 1000));
    this.chunkFrames = Math.ceil(clipRate / 4);
    this.maxFrames = Math.ceil((clipRate * MAX_CLIP_MS) / 1000);
    this.pending = new Float32Array(Math.ceil((sampleRate * MAX_GAP_MS) / 1000));
  }

  /** Appends one block of the microphone, leaving out the gaps of a capture that fell behind. */
  push(block: Float32Array): void {
    let i = 0;
    while (i < block.length) {
      let j = i;
      const quiet = Math.abs(block[i]!) < GAP_LEVEL;
      while (j < block.length && (Math.abs(block[j]!) < GAP_LEVEL) === quiet) j++;
      if (!quiet) {
        // Sound again: a short run of no sound before it was part of the sound, a longer one a gap.
        if (this.pendingFrames < MIN_GAP_FRAMES) this.write(this.pending, 0, this.pendingFrames);
        this.pendingFrames = 0;
        this.silent = false;
        this.write(block, i, j);
      } else if (this.silent) {
        this.write(block, i, j);
      } else {
        for (let k = i; k < j; k++) {
          if (this.pendingFrames === this.pending.length) {
            // Too long for a gap: silence, kept from its start.
            this.write(this.pending, 0, this.pendingFrames);
            this.pendingFrames = 0;
            this.silent = true;
            this.write(block, k, j);
            break;
          }
          this.pending[this.pendingFrames++] = block[k]!;
        }
      }
      i = j;
    }
  }

  private write(block: Float32Array, from: number, to: number): void {
    for (const clip of this.open.values()) this.append(clip, block, from, to);
    const size = this.ring.length;
    const start = Math.max(from, to - size);
    for (let i = start; i < to; ) {
      const at = (this.written + i - from) % size;
      const n = Math.min(to - i, size - at);
      this.ring.set(block.subarray(i, i + n), at);
      i += n;
    }
    this.written += to - from;
  }

  /** Opens clip `id` holding the last `leadMs` of audio (at most the ring's length). */
  start(id: number, leadMs: number): void {
    const clip: OpenClip = { id, rate: new StreamResampler(this.sampleRate, this.clipRate), chunks: [], fill: 0, waiting: 0, frames: 0 };
    const lead = Math.min(Math.round((this.sampleRate * Math.max(0, leadMs)) / 1000), this.ring.length, this.written);
    const size = this.ring.length;
    const begin = (((this.written - lead) % size) + size) % size;
    if (begin + lead <= size) {
      this.append(clip, this.ring, begin, begin + lead);
    } else {
      this.append(clip, this.ring, begin, size);
      this.append(clip, this.ring, 0, lead - (size - begin));
    }
    this.open.set(id, clip);
  }

  /** Closes clip `id` with its last piece; null when no such clip is open. */
  stop(id: number): CapturedClip | null {
    const clip = this.open.get(id);
    if (!clip) return null;
    // No sound at the very end is the clip's own (gap or silence, nothing follows it).
    this.append(clip, this.pending, 0, this.pendingFrames);
    this.store(clip, clip.rate.flush());
    this.open.delete(id);
    return this.piece(clip, true);
  }

  /** The pieces of the open clips that have frames since their last piece. */
  drain(): CapturedClip[] {
    const out: CapturedClip[] = [];
    for (const clip of this.open.values()) if (clip.waiting > 0) out.push(this.piece(clip, false));
    return out;
  }

  private piece(clip: OpenClip, final: boolean): CapturedClip {
    const chunks = clip.chunks;
    const lastIndex = chunks.length - 1;
    if (lastIndex >= 0 && clip.fill < chunks[lastIndex]!.length) chunks[lastIndex] = chunks[lastIndex]!.slice(0, clip.fill);
    const piece: CapturedClip = { type: 'clip', id: clip.id, chunks, frames: clip.waiting, final };
    clip.chunks = [];
    clip.fill = 0;
    clip.waiting = 0;
    return piece;
  }

  handle(command: CaptureCommand): CapturedClip | null {
    if (command.type === 'start') {
      this.start(command.id, command.leadMs);
      return null;
    }
    return this.stop(command.id);
  }

  private append(clip: OpenClip, source: Float32Array, from: number, to: number): void {
    if (to > from) this.store(clip, clip.rate.push(source.subarray(from, to)));
  }

  private store(clip: OpenClip, source: Float32Array): void {
    const to = source.length;
    let i = 0;
    while (i < to && clip.frames < this.maxFrames) {
      let last = clip.chunks[clip.chunks.length - 1];
      if (!last || clip.fill === last.length) {
        last = new Float32Array(this.chunkFrames);
        clip.chunks.push(last);
        clip.fill = 0;
      }
      const n = Math.min(to - i, last.length - clip.fill, this.maxFrames - clip.frames);
      last.set(source.subarray(i, i + n), clip.fill);
      clip.fill += n;
      clip.waiting += n;
      clip.frames += n;
      i += n;
    }
  }
}

/** The chunks of a clip as one buffer. */
export function joinChunks(chunks: readonly Float32Array[], frames: number): Float32Array {
  const out = new Float32Array(frames);
  let at = 0;
  for (const chunk of chunks) {
    const n = Math.min(chunk.length, frames - at);
    out.set(chunk.subarray(0, n), at);
    at += n;
  }
  return out;
}
