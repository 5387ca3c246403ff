// The spoken reply's path run once ahead of the first reply: the host is asked how it speaks,
// and a short silent clip is read and converted to the context's rate as a reply piece is. The
// engine compiles a function's fast form only after it has run, so without this the first
// piece of the first turn runs that code slowly, and its audio starts later than any other.

import { wavBuffer, readWav } from './wav';
import { speakableCut } from './cut';
import { speechModeForPage } from './mode';

/** The rate reply pieces usually come at. */
const WARM_RATE = 22_050;
/** Half a second: enough runs of the conversion's loops for the engine to compile them. */
const WARM_FRAMES = 11_025;

/** A 16-bit mono WAV file of `frames` silent frames at `rate`. */
export function silentWav(rate: number, frames: number): Uint8Array {
  const bytes = new Uint8Array(44 + frames * 2);
  const view = new DataView(bytes.buffer);
  const text = (at: number, s: string) => [...s].forEach((c, i) => view.setUint8(at + i, c.charCodeAt(0)));
  text(0, 'RIFF');
  view.setUint32(4, 36 + frames * 2, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, 1, true);
  view.setUint32(24, rate, true);
  view.setUint32(28, rate * 2, true);
  view.setUint16(32, 2, true);
  view.setUint16(34, 16, true);
  text(36, 'data');
  view.setUint32(40, frames * 2, true);
  return bytes;
}

/** Runs the reply's speech path once on `ctx` (the page's context); nothing is played or kept. */
export function warmSpeech(ctx: BaseAudioContext | null): void {
  void speechModeForPage().catch(() => {});
  speakableCut('Sure, here it is. The next part follows', true);
  if (!ctx) return;
  const wav = readWav(silentWav(WARM_RATE, WARM_FRAMES));
  if (wav) wavBuffer(ctx, wav);
}
