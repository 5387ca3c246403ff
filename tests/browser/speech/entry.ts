// The page side of the speech browser tests and benchmark: the real speech queue, synthesis
// request and audio engine against the stand-in, exposed as window.__speech.

import { beginSpeechTurn, fetchSpeech, pageAudioEngine, type ClipRecord } from '../../../web/talk/speech';

export interface ReplyRun {
  /** Per piece text: when its synthesis was asked and answered (ms since the run started). */
  synthesis: Array<{ text: string; askedAt: number; answeredAt: number; bytes: number; fetchMs: number }>;
  /** The clips played, in play order, with the text they carried. */
  clips: Array<ClipRecord & { text: string }>;
  levels: number[];
  startedAt: number | null;
  ended: { interrupted: boolean; at: number } | null;
  /** From the first piece being pushed to the first clip's audio being scheduled. */
  firstAudioMs: number | null;
}

export interface ReplyScript {
  deltas: string[];
  /** Wait between deltas, ms. */
  gapMs?: number;
  /** Interrupt this many ms after the first clip starts. */
  interruptAfterMs?: number;
  /** Stop waiting for the chain after this many ms (the run reports what happened). */
  giveUpMs?: number;
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function reply(script: ReplyScript): Promise<ReplyRun> {
  const engine = pageAudioEngine();
  const t0 = performance.now();
  const since = () => performance.now() - t0;
  const synthesis: ReplyRun['synthesis'] = [];
  const levels: number[] = [];
  const byBytes = new Map<number, string>();
  const run: ReplyRun = { synthesis, clips: [], levels, startedAt: null, ended: null, firstAudioMs: null };
  const logFrom = engine.playLog.length;
  const turn = beginSpeechTurn({
    generation: Math.random(),
    mode: 'web',
    languageTag: 'en-US',
    fetchSpeech: async (text, tag, signal) => {
      const askedAt = since();
      const bytes = await fetchSpeech(text, tag, signal);
      const answeredAt = since();
      synthesis.push({ text, askedAt, answeredAt, bytes: bytes?.byteLength ?? 0, fetchMs: answeredAt - askedAt });
      if (bytes) byBytes.set(bytes.byteLength, text);
      return bytes;
    },
    onAmplitude: (level) => levels.push(level),
    onSpeakingStarted: () => {
      run.startedAt = since();
      if (script.interruptAfterMs !== undefined) setTimeout(() => turn.interrupt(), script.interruptAfterMs);
    },
    onSpeakingEnded: (_g, { interrupted }) => (run.ended = { interrupted, at: since() }),
  });
  for (const [i, delta] of script.deltas.entries()) {
    if (i > 0 && script.gapMs) await sleep(script.gapMs);
    turn.push(delta);
  }
  turn.end();
  await Promise.race([turn.finished, sleep(script.giveUpMs ?? 10_000)]);
  // Let a clip that an interruption stopped, or a late answer, settle into the log.
  await sleep(300);
  run.clips = engine.playLog.slice(logFrom).map((c) => ({ ...c, text: byBytes.get(c.bytes) ?? '?' }));
  const first = run.clips[0];
  if (first?.startedAt !== undefined) run.firstAudioMs = first.startedAt - t0;
  return run;
}

/** The engine's context state, after an optional suspension. */
async function suspendContext(): Promise<string> {
  const ctx = pageAudioEngine().createContext();
  await ctx?.suspend();
  return ctx?.state ?? 'none';
}

/**
 * The bare path the engine is measured against: fetch the clip, decode it and start a source,
 * with no queue and no engine. Answers the time from the answer to the start, and the fetch time.
 */
async function bareFirstAudio(text: string): Promise<{ clientMs: number; fetchMs: number }> {
  const ctx = pageAudioEngine().createContext()!;
  const t0 = performance.now();
  const res = await fetch('/tts-free', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ text, languageTag: 'en-US' }),
  });
  const bytes = await res.arrayBuffer();
  const answered = performance.now();
  const decoded = await ctx.decodeAudioData(bytes);
  const source = ctx.createBufferSource();
  source.buffer = decoded;
  source.connect(ctx.destination);
  source.start(0);
  const started = performance.now();
  await new Promise((r) => (source.onended = r));
  return { clientMs: started - answered, fetchMs: answered - t0 };
}

/**
 * Bare sequential playback of already fetched clips: decode, start, wait for the end, next.
 * Answers the mean gap between one clip's end and the next one's start.
 */
async function bareSequenceGap(text: string, count: number): Promise<number> {
  const ctx = pageAudioEngine().createContext()!;
  const res = await fetch('/tts-free', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ text, languageTag: 'en-US' }),
  });
  const bytes = new Uint8Array(await res.arrayBuffer());
  let gaps = 0;
  let lastEnd: number | null = null;
  for (let i = 0; i < count; i++) {
    const decoded = await ctx.decodeAudioData(bytes.slice().buffer);
    const source = ctx.createBufferSource();
    source.buffer = decoded;
    source.connect(ctx.destination);
    source.start(0);
    const started = performance.now();
    if (lastEnd !== null) gaps += started - lastEnd;
    await new Promise((r) => (source.onended = r));
    lastEnd = performance.now();
  }
  return gaps / (count - 1);
}

declare global {
  interface Window {
    __speech?: {
      reply: typeof reply;
      suspendContext: typeof suspendContext;
      bareFirstAudio: typeof bareFirstAudio;
      bareSequenceGap: typeof bareSequenceGap;
    };
  }
}

window.__speech = { reply, suspendContext, bareFirstAudio, bareSequenceGap };
