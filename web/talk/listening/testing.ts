// Test doubles for the listening machine: a manual clock, a microphone whose level the test
// scripts over time, recorders that hand over a clip of a chosen size, and a turn controller.

import type { ClipRecorder, ListeningContext, ListeningDeps, ListeningTurns, LevelSource, VoiceState } from './types';
import type { SampleClip, VoiceEmotion } from './transcription';

export async function flush(): Promise<void> {
  for (let i = 0; i < 20; i++) await Promise.resolve();
}

export class ManualClock {
  current = 0;
  /** Shortest delay any timer gets (a hidden tab holds timers to at least 1,000 ms). */
  minDelay = 0;
  private seq = 0;
  private timers = new Map<number, { at: number; fn: () => void }>();

  now = (): number => this.current;
  setTimeout = (fn: () => void, ms: number): unknown => {
    const id = ++this.seq;
    this.timers.set(id, { at: this.current + Math.max(ms, this.minDelay), fn });
    return id;
  };
  clearTimeout = (handle: unknown): void => {
    this.timers.delete(handle as number);
  };
  get pending(): number {
    return this.timers.size;
  }

  /** Runs every timer due within `ms`, in order, letting promises settle between them. */
  async advance(ms: number): Promise<void> {
    const end = this.current + ms;
    for (;;) {
      await flush();
      let next: [number, { at: number; fn: () => void }] | undefined;
      for (const entry of this.timers) {
        if (entry[1].at <= end && (!next || entry[1].at < next[1].at)) next = entry;
      }
      if (!next) break;
      this.timers.delete(next[0]);
      this.current = next[1].at;
      next[1].fn();
    }
    this.current = end;
    await flush();
  }
}

/** A microphone whose level is `levelAt(now)`; every read is counted. */
export class FakeMic {
  levelAt: (now: number) => number = () => 0.002;
  reads = 0;
  constructor(private readonly clock: ManualClock) {}
  analyser(): LevelSource {
    return {
      fftSize: 512,
      getFloatTimeDomainData: (buffer: Float32Array) => {
        this.reads++;
        const level = this.levelAt(this.clock.now());
        for (let i = 0; i < buffer.length; i++) buffer[i] = i % 2 ? -level : level;
      },
    };
  }
}

export class FakeRecorder implements ClipRecorder {
  state: 'inactive' | 'recording' | 'paused' = 'inactive';
  ondataavailable: ((event: { data: Blob | SampleClip }) => void) | null = null;
  onstop: (() => void) | null = null;
  startedAt = -1;
  stoppedAt = -1;
  constructor(
    readonly mimeType: string,
    private readonly bytes: () => number,
    private readonly clock: ManualClock,
    /** How far back the clip was asked to reach beyond the pre-roll. */
    readonly extraLeadMs = 0,
    readonly lagMs = 0,
  ) {}
  /** How the clip was ended: whole, or as one whose end is quiet. */
  ended: 'stop' | 'quiet' | null = null;
  start(): void {
    this.state = 'recording';
    this.startedAt = this.clock.now();
  }
  endQuiet(): void {
    if (this.state === 'recording') this.ended = 'quiet';
    this.stop();
  }
  stop(): void {
    if (this.state !== 'recording') return;
    this.ended ??= 'stop';
    this.state = 'inactive';
    this.stoppedAt = this.clock.now();
    // A real recorder reports its data and its end after the call returns.
    queueMicrotask(() => {
      this.ondataavailable?.({ data: new Blob([new Uint8Array(0)]) });
      this.ondataavailable?.({ data: new Blob([new Uint8Array(this.bytes())]) });
      this.onstop?.();
    });
  }
}

export class FakeTurns implements ListeningTurns {
  state: VoiceState = 'idle';
  turns: string[] = [];
  transcript = '';
  emotions: VoiceEmotion[] = [];
  interrupts = 0;
  /** Times an ended utterance let the turn read ahead. */
  prepared = 0;
  /** Resolves the turn in flight; turns stay open until the test ends them. */
  private ends: (() => void)[] = [];
  runTalkTurn = (text: string): Promise<void> => {
    this.turns.push(text);
    return new Promise((resolve) => this.ends.push(resolve));
  };
  prepareTurn = (): void => {
    this.prepared++;
  };
  endTurns(): void {
    this.ends.splice(0).forEach((end) => end());
  }
  interruptTurn = (): boolean => {
    this.interrupts++;
    return true;
  };
  getVoiceState = (): VoiceState => this.state;
  setVoiceState = (vs: VoiceState): void => {
    this.state = vs;
  };
  setTranscript = (text: string): void => {
    this.transcript = text;
  };
  setVoiceEmotion = (label: VoiceEmotion): void => {
    this.emotions.push(label);
  };
}

export interface FakeTrack {
  stopped: boolean;
  stop(): void;
}

export function fakeStream(): MediaStream & { tracks: FakeTrack[] } {
  const track: FakeTrack = {
    stopped: false,
    stop() {
      this.stopped = true;
    },
  };
  return { tracks: [track], getTracks: () => [track] } as unknown as MediaStream & { tracks: FakeTrack[] };
}

export interface Answer {
  status?: number;
  text?: string;
  error?: Error;
}

/** Everything the machine needs, faked, with the records a test inspects. */
export function harness(options: { shell?: boolean } = {}) {
  const clock = new ManualClock();
  const mic = new FakeMic(clock);
  const turns = new FakeTurns();
  const streams: ReturnType<typeof fakeStream>[] = [];
  const recorders: FakeRecorder[] = [];
  const uploads: { blob: Blob | SampleClip; mime: string }[] = [];
  const invokes: string[] = [];
  const tracked: string[] = [];
  const logs: string[] = [];
  const inputsClosed = { count: 0 };
  const audioWakes = { count: 0 };
  const ctx = { state: 'running', resumes: 0, closed: false } as {
    state: string;
    resumes: number;
    closed: boolean;
  };
  const context: ListeningContext = {
    get state() {
      return ctx.state;
    },
    resume: () => {
      ctx.resumes++;
      ctx.state = 'running';
      return Promise.resolve();
    },
    close: () => {
      ctx.closed = true;
      return Promise.resolve();
    },
  };
  const control = {
    clipBytes: 4000,
    mime: 'audio/webm;codecs=opus',
    /** How far the recorders' audio runs behind the microphone. */
    lagMs: 0,
    /** Answers for uploads, in order; the last one repeats. */
    answers: [{ text: 'hello there' }] as Answer[],
    gumFailures: 0,
    /** The name of the error a failing microphone request rejects with. */
    gumError: 'NotAllowedError',
    permission: true as unknown,
    samples: null as null | { samples: Float32Array; rate: number },
    /** The context the input reads its level on, when not the page's. */
    inputContext: undefined as ListeningContext | undefined,
  };
  const deps: ListeningDeps = {
    turns,
    clock,
    getUserMedia: () => {
      if (control.gumFailures > 0) {
        control.gumFailures--;
        return Promise.reject(Object.assign(new Error(control.gumError), { name: control.gumError }));
      }
      const s = fakeStream();
      streams.push(s);
      return Promise.resolve(s);
    },
    audio: { unlock: () => {}, context: () => context, wake: () => void audioWakes.count++ },
    openInput: () => ({
      analyser: mic.analyser(),
      get context() {
        return control.inputContext;
      },
      createRecorder: (extraLeadMs = 0) => {
        const r = new FakeRecorder(control.mime, () => control.clipBytes, clock, extraLeadMs, control.lagMs);
        recorders.push(r);
        return r;
      },
      close: () => {
        inputsClosed.count++;
      },
    }),
    transcribe: (blob, mime, _ctx, onSamples) => {
      uploads.push({ blob, mime });
      const answer = control.answers.length > 1 ? control.answers.shift()! : control.answers[0]!;
      if (onSamples && control.samples) onSamples(control.samples.samples, control.samples.rate);
      if (answer.error) return Promise.reject(answer.error);
      const status = answer.status ?? 200;
      return Promise.resolve({
        ok: status >= 200 && status < 300,
        status,
        json: () => Promise.resolve({ text: answer.text ?? '' }),
      } as Response);
    },
    host: {
      isShell: () => !!options.shell,
      invoke: (cmd) => {
        invokes.push(cmd);
        return cmd === 'request_mic_permission' ? Promise.resolve(control.permission) : Promise.resolve(null);
      },
    },
    track: (event) => tracked.push(event),
    startSession: () => {},
    log: (_level, message) => logs.push(message),
  };
  const liveStreams = () => streams.filter((s) => !s.tracks[0]!.stopped).length;
  return { clock, mic, turns, streams, liveStreams, recorders, uploads, invokes, tracked, logs, ctx, control, deps, inputsClosed, audioWakes };
}
