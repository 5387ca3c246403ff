// The reply stream's reading run once ahead of the first turn: a short made-up stream of
// server-sent events, with control tags, goes through the same reader and tag stream as a reply
// (whose effects do nothing here). The engine compiles a function's fast form only after it has
// run, so the first reply's text would otherwise come through that code slowly.

import { TagStream } from '../tags/processor';
import { readEventStream } from './sse';
import type { Clock } from './types';

const SAMPLE_EVENTS = [
  { text: '[emotion:warm] Sure, ' },
  { text: 'here is [shape:heart] what ' },
  { text: 'I found. [anim:pulse]' },
  { text: 'More follows.', profile_updates: [] },
];

function sampleStream(): ReadableStream<Uint8Array> {
  const text = SAMPLE_EVENTS.map((e) => `data: ${JSON.stringify(e)}\n\n`).join('') + 'data: [DONE]\n\n';
  const bytes = new TextEncoder().encode(text);
  return new ReadableStream<Uint8Array>({
    start(controller) {
      // Two chunks, one cut inside an event, as a stream arrives.
      controller.enqueue(bytes.subarray(0, bytes.length >> 1));
      controller.enqueue(bytes.subarray(bytes.length >> 1));
      controller.close();
    },
  });
}

/** Reads a made-up reply; resolves with its clean text (nothing else is touched). */
export async function warmReplyReading(clock: Clock): Promise<string> {
  const tags = new TagStream({ shape() {}, emotion() {}, animation() {} });
  let clean = '';
  await readEventStream(sampleStream(), { clock, signal: new AbortController().signal, onWatchdog() {} }, (payload) => {
    const ev: unknown = JSON.parse(payload);
    if (ev && typeof ev === 'object' && typeof (ev as { text?: unknown }).text === 'string') clean += tags.push((ev as { text: string }).text);
  });
  return clean + tags.flush();
}
