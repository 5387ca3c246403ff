// Uncompressed WAV read directly: a reply piece in this form needs no trip through the
// engine's media decoder (in WebKitGTK a media pipeline built per clip, tens to hundreds of
// milliseconds before the first piece can play).

import { resample } from '../listening/resample';

export interface PcmAudio {
  sampleRate: number;
  /** One array per channel, nominal range -1 to 1. */
  channels: Float32Array[];
}

const LITTLE_ENDIAN = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;
const PCM = 1;
const FLOAT = 3;
const EXTENSIBLE = 0xfffe;

/** The samples of a RIFF/WAVE file holding 16-bit integer or 32-bit float PCM; null for anything else. */
export function readWav(bytes: Uint8Array): PcmAudio | null {
  if (bytes.byteLength < 44) return null;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const tag = (at: number) => String.fromCharCode(bytes[at]!, bytes[at + 1]!, bytes[at + 2]!, bytes[at + 3]!);
  if (tag(0) !== 'RIFF' || tag(8) !== 'WAVE') return null;
  let format = 0;
  let channelCount = 0;
  let sampleRate = 0;
  let bits = 0;
  for (let at = 12; at + 8 <= bytes.byteLength; ) {
    const id = tag(at);
    const size = view.getUint32(at + 4, true);
    const body = at + 8;
    if (id === 'fmt ' && size >= 16 && body + size <= bytes.byteLength) {
      format = view.getUint16(body, true);
      channelCount = view.getUint16(body + 2, true);
      sampleRate = view.getUint32(body + 4, true);
      bits = view.getUint16(body + 14, true);
      if (format === EXTENSIBLE && size >= 26) format = view.getUint16(body + 24, true);
    } else if (id === 'data') {
      const kind = format === PCM && bits === 16 ? 'int16' : format === FLOAT && bits === 32 ? 'float32' : null;
      if (!kind || channelCount < 1 || sampleRate < 1) return null;
      const width = bits / 8;
      // A stream that was cut short, or whose writer left the size open, ends where the bytes do.
      const available = Math.min(size, bytes.byteLength - body);
      const frames = Math.floor(available / (width * channelCount));
      const channels = Array.from({ length: channelCount }, () => new Float32Array(frames));
      const start = bytes.byteOffset + body;
      if (LITTLE_ENDIAN && start % width === 0) {
        // The samples read in place, as typed arrays over the file's own bytes.
        const all = kind === 'int16' ? new Int16Array(bytes.buffer, start, frames * channelCount) : new Float32Array(bytes.buffer, start, frames * channelCount);
        const scale = kind === 'int16' ? 1 / 32768 : 1;
        for (let c = 0; c < channelCount; c++) {
          const out = channels[c]!;
          for (let f = 0, i = c; f < frames; f++, i += channelCount) out[f] = all[i]! * scale;
        }
      } else {
        for (let f = 0; f < frames; f++) {
          for (let c = 0; c < channelCount; c++) {
            const p = body + (f * channelCount + c) * width;
            channels[c]![f] = kind === 'int16' ? view.getInt16(p, true) / 32768 : view.getFloat32(p, true);
          }
        }
      }
      return { sampleRate, channels };
    }
    at = body + size + (size & 1);
  }
  return null;
}

/** The audio as a buffer of `ctx`, at the context's own rate. */
export function wavBuffer(ctx: BaseAudioContext, audio: PcmAudio): AudioBuffer | null {
  const frames = audio.channels[0]?.length ?? 0;
  if (frames === 0) return null;
  const channels = audio.sampleRate === ctx.sampleRate ? audio.channels : audio.channels.map((c) => resample(c, audio.sampleRate, ctx.sampleRate));
  const buffer = ctx.createBuffer(channels.length, channels[0]!.length, ctx.sampleRate);
  channels.forEach((c, i) => buffer.copyToChannel(c as Float32Array<ArrayBuffer>, i));
  return buffer;
}
