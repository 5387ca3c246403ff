// The capture processor: runs on the audio thread, keeps the microphone's last moments and
// hands finished clips to the page (see preroll.ts). Loaded with audioWorklet.addModule.

import { CAPTURE_PROCESSOR, PrerollBuffer, type CaptureCommand } from './preroll';

declare const sampleRate: number;
declare class AudioWorkletProcessor {
  readonly port: MessagePort;
}
declare function registerProcessor(name: string, processor: new () => AudioWorkletProcessor): void;

class CaptureProcessor extends AudioWorkletProcessor {
  private readonly buffer = new PrerollBuffer(sampleRate);

  constructor() {
    super();
    this.port.onmessage = (event: MessageEvent<CaptureCommand>) => {
      const clip = this.buffer.handle(event.data);
      if (clip) this.port.postMessage(clip, clip.chunks.map((c) => c.buffer as ArrayBuffer));
    };
  }

  process(inputs: Float32Array[][]): boolean {
    const channel = inputs[0]?.[0];
    if (channel) this.buffer.push(channel);
    return true;
  }
}

registerProcessor(CAPTURE_PROCESSOR, CaptureProcessor);
