// The capture processor: runs on the audio thread, keeps the microphone's last moments and
// hands open clips to the page piece by piece (see preroll.ts). Loaded with
// audioWorklet.addModule.

import { CAPTURE_PROCESSOR, PrerollBuffer, type CaptureCommand, type CapturedClip } from './preroll';

declare const sampleRate: number;
declare class AudioWorkletProcessor {
  readonly port: MessagePort;
}
declare function registerProcessor(
  name: string,
  processor: new (options: { processorOptions?: { clipRate?: number } }) => AudioWorkletProcessor,
): void;

/** Render quanta (128 frames each) between two pieces of an open clip: about 50 ms. */
const PIECE_QUANTA = 16;

class CaptureProcessor extends AudioWorkletProcessor {
  private readonly buffer: PrerollBuffer;
  private quanta = 0;

  /** Clips come out at `processorOptions.clipRate`. */
  constructor(options: { processorOptions?: { clipRate?: number } }) {
    super();
    this.buffer = new PrerollBuffer(sampleRate, options.processorOptions?.clipRate ?? sampleRate);
    this.port.onmessage = (event: MessageEvent<CaptureCommand>) => {
      const clip = this.buffer.handle(event.data);
      if (clip) this.send(clip);
    };
  }

  private send(piece: CapturedClip): void {
    this.port.postMessage(piece, piece.chunks.map((c) => c.buffer as ArrayBuffer));
  }

  process(inputs: Float32Array[][]): boolean {
    const channel = inputs[0]?.[0];
    if (channel) this.buffer.push(channel);
    if (++this.quanta % PIECE_QUANTA === 0) for (const piece of this.buffer.drain()) this.send(piece);
    return true;
  }
}

registerProcessor(CAPTURE_PROCESSOR, CaptureProcessor);
