import { describe, expect, it, vi } from 'vitest';
import { appendDictated, createListening, REMEASURE_FLOOR_CAP } from './listening';
import { harness } from './testing';

const QUIET = 0.002;

/** A level script: `QUIET` except for the given [from, to, level] spans. */
function script(...spans: [number, number, number][]): (now: number) => number {
  return (now) => spans.find(([from, to]) => now >= from && now < to)?.[2] ?? QUIET;
}

async function started(options: { shell?: boolean } = {}, prepare?: (h: ReturnType<typeof harness>) => void) {
  const h = harness(options);
  prepare?.(h);
  const l = createListening(h.deps);
  h.mic.levelAt = script();
  await l.startListening();
  return { ...h, l };
}

/** Holds every upload until the returned release runs. */
function gateUploads(h: ReturnType<typeof harness>): () => void {
  let release!: () => void;
  const gate = new Promise<void>((r) => (release = r));
  const transcribe = h.deps.transcribe;
  h.deps.transcribe = async (...args) => {
    await gate;
    return transcribe(...args);
  };
  return () => release();
}

describe('the voice activity loop', () => {
  it('calibrates for 28 ticks, hearing nothing meanwhile, then detects onsets above the threshold', async () => {
    const h = await started();
    h.mic.levelAt = script([100, 900, 0.3]);
    await h.clock.advance(924);
    expect(h.mic.reads).toBe(28);
    expect(h.recorders).toHaveLength(0);
    // Loud calibration ticks pulled the floor up; it never went past a quiet tick's reach.
    expect(h.l.noiseFloor()).toBeGreaterThan(0.1);
  });

  it.each([
    // room level during calibration, speech level, heard
    [QUIET, 0.031, true], // threshold 0.03 from the minimum
    [QUIET, 0.029, false],
    [0.016, 0.035, false], // the floor is above 0.012: 2.5 x floor (about 0.039) takes over
    [0.016, 0.045, true],
  ])('room %f, speech %f: heard=%s', async (room, level, heard) => {
    const h = await started();
    h.mic.levelAt = (now) => (now < 1000 ? room : now < 2000 ? level : room);
    await h.clock.advance(1500);
    expect(h.recorders.length > 0).toBe(heard);
  });

  it('skips calibration when the floor is already above 0.015', async () => {
    const h = await started();
    h.mic.levelAt = () => 0.05; // a noisy room calibrates the floor high
    await h.clock.advance(1000);
    h.l.pauseListening();
    await h.l.resumeListening();
    const reads = h.mic.reads;
    h.mic.levelAt = () => 0.5;
    await h.clock.advance(33);
    expect(h.mic.reads).toBe(reads + 1);
    expect(h.recorders).toHaveLength(1);
  });

  it('keeps a short pause inside one clip and ends it 1,100 ms after the last loud tick', async () => {
    const h = await started();
    h.mic.levelAt = script([1000, 1800, 0.2], [2600, 3000, 0.2]);
    await h.clock.advance(6000);
    expect(h.recorders).toHaveLength(1);
    const r = h.recorders[0]!;
    expect(r.startedAt).toBeGreaterThanOrEqual(1000);
    expect(r.startedAt).toBeLessThan(1033);
    expect(r.stoppedAt - 3000).toBeGreaterThanOrEqual(1100);
    expect(r.stoppedAt - 3000).toBeLessThan(1100 + 66);
    expect(h.uploads).toHaveLength(1);
    expect(h.uploads[0]!.mime).toBe('audio/webm;codecs=opus');
    // The upload left: the page's audio was woken for the reply meanwhile.
    expect(h.audioWakes.count).toBe(1);
    expect(h.turns.turns).toEqual(['hello there']);
    expect(h.turns.state).toBe('thinking');
    expect(h.turns.transcript).toBe('hello there');
    expect(h.tracked.filter((e) => e === 'message_sent')).toHaveLength(1);
  });

  it('asks the clip to reach back past the last quiet tick, however late the onset tick came', async () => {
    for (const minDelay of [0, 1000]) {
      const h = harness();
      h.clock.minDelay = minDelay; // 1,000: a hidden tab's timers
      const l = createListening(h.deps);
      h.mic.levelAt = script([3000, 5000, 0.2]);
      await l.startListening();
      await h.clock.advance(4000);
      expect(h.recorders).toHaveLength(1);
      expect(h.recorders[0]!.extraLeadMs).toBe(Math.max(33, minDelay));
    }
  });

  it('runs exactly one loop however often it is asked to', async () => {
    const h = await started();
    for (let i = 0; i < 5; i++) h.l.runListeningLoop();
    await h.clock.advance(330);
    expect(h.mic.reads).toBe(10);
  });

  it('records a second utterance while the first is being transcribed', async () => {
    let release!: () => void;
    const h = await started({}, (h) => (release = gateUploads(h)));
    h.mic.levelAt = script([1100, 1600, 0.2], [3000, 3500, 0.2]);
    await h.clock.advance(6000);
    expect(h.recorders.length).toBe(2);
    release();
    await h.clock.advance(100);
    // Only the first text starts a turn: the second arrives while the companion is thinking.
    expect(h.turns.turns).toEqual(['hello there']);
  });
});

describe('clip rules', () => {
  it.each([
    ['a clip under 500 bytes', { bytes: 499 }, 0],
    ['a clip of 500 bytes', { bytes: 500 }, 1],
    ['muted 100 ms after onset (under 250 ms)', { muteAt: 1100 }, 0],
    ['muted 300 ms after onset', { muteAt: 1300 }, 1],
    ['paused mid-utterance', { pauseAt: 1300 }, 0],
  ])('%s: %i uploads', async (_name, { bytes, muteAt, pauseAt }: { bytes?: number; muteAt?: number; pauseAt?: number }, uploads) => {
    const h = await started();
    if (bytes !== undefined) h.control.clipBytes = bytes;
    h.mic.levelAt = script([1000, 1500, 0.2]);
    await h.clock.advance(muteAt ?? pauseAt ?? 0);
    if (muteAt) h.l.toggleMute();
    if (pauseAt) h.l.pauseListening();
    await h.clock.advance(4000);
    expect(h.uploads).toHaveLength(uploads);
    // Only a clip that goes to be recognised lets the turn read ahead.
    expect(h.turns.prepared).toBe(uploads);
  });

  it.each([
    ['the silence after the words', null, 'quiet'],
    ['muting', 'mute', 'stop'],
    ['a pause', 'pause', 'stop'],
  ] as const)('%s ends the clip (%s)', async (_name, action, ended) => {
    const h = await started();
    h.mic.levelAt = script([1000, 1500, 0.2]);
    await h.clock.advance(1300);
    if (action === 'mute') h.l.toggleMute();
    if (action === 'pause') h.l.pauseListening();
    await h.clock.advance(2000);
    expect(h.recorders[0]!.ended).toBe(ended);
  });

  it('records nothing while muted but keeps measuring', async () => {
    const h = await started();
    h.l.toggleMute();
    h.mic.levelAt = script([1000, 1500, 0.2]);
    await h.clock.advance(3000);
    expect(h.recorders).toHaveLength(0);
    expect(h.mic.reads).toBeGreaterThan(80);
  });

  it('drops text that arrives after a typed message started a turn', async () => {
    const h = await started();
    h.mic.levelAt = script([1000, 1500, 0.2]);
    await h.clock.advance(2500); // silence timer fires at about 2,600
    h.turns.state = 'thinking'; // a typed message
    await h.clock.advance(1000);
    expect(h.uploads).toHaveLength(0); // the state had changed before the recorder reported
    // ... and text that arrives after it.
    let release!: () => void;
    const h2 = await started({}, (h) => (release = gateUploads(h)));
    h2.mic.levelAt = script([1000, 1500, 0.2]);
    await h2.clock.advance(3000);
    h2.turns.state = 'thinking';
    release();
    await h2.clock.advance(100);
    expect(h2.uploads).toHaveLength(1);
    expect(h2.turns.turns).toEqual([]);
    expect(h2.turns.transcript).toBe('');
  });

  it('shows the banners of failed transcriptions, keeps listening, and clears on the next text', async () => {
    const h = await started();
    h.control.answers = [{ status: 502 }, { error: new TypeError('Failed to fetch') }, { text: 'ok now' }];
    h.mic.levelAt = script([1000, 1500, 0.2], [3000, 3500, 0.2], [5000, 5500, 0.2]);
    await h.clock.advance(2800);
    expect(h.l.getSnapshot().banner).toEqual({ key: 'transcribeFailed', status: 502 });
    expect(h.logs).toContain('[vad] transcribe 502');
    await h.clock.advance(2000);
    expect(h.l.getSnapshot().banner).toEqual({ key: 'transcriptionUnreachable' });
    expect(h.logs).toContain('[transcribe] error:');
    await h.clock.advance(2000);
    expect(h.l.getSnapshot().banner).toBeNull();
    expect(h.turns.turns).toEqual(['ok now']);
  });

  it('colours the voice from the clip samples, at their own rate', async () => {
    const h = await started();
    // 1,000 crossings a second at 48 kHz: per 16 kHz sample that is 0.0625, above 0.06.
    const samples = new Float32Array(48000).map((_, i) => (Math.floor(i / 48) % 2 ? -0.2 : 0.2));
    h.control.samples = { samples, rate: 48000 };
    h.mic.levelAt = script([1000, 1500, 0.2]);
    await h.clock.advance(3000);
    expect(h.turns.emotions).toEqual(['excited']);
    expect(h.l.lastVoiceEmotion()).toBe('excited');
  });
});

describe('pauses and the microphone', () => {
  it('the tap pause releases the microphone and resuming opens exactly one again', async () => {
    const h = await started();
    await h.l.toggleListening();
    expect(h.turns.state).toBe('idle');
    expect(h.liveStreams()).toBe(0);
    expect(h.l.getSnapshot()).toMatchObject({ paused: true, micReady: false });
    const reads = h.mic.reads;
    await h.clock.advance(500);
    expect(h.mic.reads).toBe(reads);
    await Promise.all([h.l.toggleListening(), h.l.resumeListening()]);
    expect(h.streams).toHaveLength(2);
    expect(h.liveStreams()).toBe(1);
    expect(h.turns.state).toBe('listening');
    await h.clock.advance(330);
    expect(h.mic.reads).toBe(reads + 10);
  });

  it.each([
    ['tray pause, tap resume', 'pauseListening', 'tap'],
    ['tap pause, tray resume', 'tap', 'resumeListening'],
  ] as const)('%s: one open stream and one running loop', async (_n, pause, resume) => {
    const h = await started();
    await h.l[pause]();
    await h.l[resume]();
    expect(h.liveStreams()).toBe(1);
    expect(h.l.getSnapshot().paused).toBe(false);
    const reads = h.mic.reads;
    await h.clock.advance(330);
    expect(h.mic.reads).toBe(reads + 10);
  });

  it('the toggle pause keeps the microphone and resuming asks for no new one', async () => {
    const h = await started();
    h.l.pauseListening();
    expect(h.l.getSnapshot()).toMatchObject({ paused: true, micReady: true });
    await h.l.resumeListening();
    expect(h.streams).toHaveLength(1);
    expect(h.turns.state).toBe('listening');
  });

  it('a tap while thinking changes nothing; while speaking it interrupts and listens again', async () => {
    const h = await started({ shell: true });
    h.turns.state = 'thinking';
    await h.l.tap();
    expect(h.turns.state).toBe('thinking');
    h.turns.state = 'speaking';
    await h.l.tap();
    expect(h.turns.interrupts).toBe(1);
    expect(h.invokes).toContain('stop_speech');
    expect(h.turns.state).toBe('listening');
    const reads = h.mic.reads;
    await h.clock.advance(66);
    expect(h.mic.reads).toBe(reads + 2);
  });

  it('resumes a suspended context instead of listening deaf', async () => {
    const h = await started();
    h.ctx.state = 'suspended';
    await h.clock.advance(33);
    expect(h.ctx.resumes).toBe(1);
    expect(h.ctx.state).toBe('running');
  });

  it('resumes the context the level is read on, leaving the resting page context be', async () => {
    const h = await started();
    const own = { state: 'suspended', resume: vi.fn(() => ((own.state = 'running'), Promise.resolve())), close: () => Promise.resolve() };
    h.control.inputContext = own;
    h.ctx.state = 'suspended';
    await h.clock.advance(99);
    expect(own.resume).toHaveBeenCalledTimes(1);
    expect(h.ctx.resumes).toBe(0);
    expect(h.ctx.state).toBe('suspended');
  });

  it('teardown stops the tracks, closes the context and leaves no timer behind', async () => {
    const h = await started();
    h.l.teardown();
    expect(h.liveStreams()).toBe(0);
    expect(h.inputsClosed.count).toBe(1);
    expect(h.ctx.closed).toBe(true);
    expect(h.clock.pending).toBe(0);
  });
});

describe('starting and the microphone screens', () => {
  it('a host that refuses shows the host form; Try again starts again', async () => {
    const h = harness({ shell: true });
    const l = createListening(h.deps);
    h.control.permission = false;
    await l.startListening();
    expect(l.getSnapshot()).toMatchObject({ started: true, micScreen: 'host' });
    expect(h.streams).toHaveLength(0);
    h.control.permission = true;
    const retry = l.retryMicrophone();
    await h.clock.advance(50);
    await retry;
    expect(l.getSnapshot().micScreen).toBeNull();
    expect(h.turns.state).toBe('listening');
    // One visit: its usage events went out at the first start only.
    expect(h.tracked).toEqual(['page_view', 'chat_started']);
  });

  it.each([
    [1, 'listening', null],
    [2, 'idle', 'browser'],
  ] as const)('%i refused requests: %s, screen %s', async (failures, state, screen) => {
    const h = harness();
    h.control.gumFailures = failures;
    const l = createListening(h.deps);
    await l.startListening();
    expect(h.turns.state).toBe(state);
    expect(l.getSnapshot().micScreen).toBe(screen);
    expect(h.logs).toContain('Audio stream error, retrying:');
  });

  it.each([
    ['NotAllowedError', false],
    ['NotFoundError', true],
    ['DevicesNotFoundError', true],
    // What the desktop program's web view raises when there is no capture source.
    ['OverconstrainedError', true],
  ] as const)('a request failing with %s: missing microphone=%s; a typed turn ends idle, not listening', async (name, missing) => {
    const h = harness();
    h.control.gumFailures = 2;
    h.control.gumError = name;
    const l = createListening(h.deps);
    await l.startListening();
    expect(l.getSnapshot()).toMatchObject({ started: true, micScreen: 'browser', micMissing: missing });
    const back = l.returnToListening();
    await h.clock.advance(1000);
    await back;
    expect(h.turns.state).toBe('idle');
    expect(h.recorders).toHaveLength(0);
  });

  it.each([
    ['OverconstrainedError', true],
    ['NotAllowedError', false],
  ] as const)('in the desktop program a granted request failing with %s: missing microphone=%s', async (name, missing) => {
    const h = harness({ shell: true });
    h.control.gumFailures = 2;
    h.control.gumError = name;
    const l = createListening(h.deps);
    await l.startListening();
    expect(h.invokes).toContain('request_mic_permission');
    expect(l.getSnapshot()).toMatchObject({ started: true, micScreen: 'host', micMissing: missing });
  });

  it("the browser form's Try again hides the screen and lets the next tap start", async () => {
    const h = harness();
    h.control.gumFailures = 2;
    const l = createListening(h.deps);
    await l.startListening();
    l.dismissMicScreen();
    expect(l.getSnapshot()).toMatchObject({ started: false, micScreen: null });
    await l.tap();
    expect(h.turns.state).toBe('listening');
    expect(h.tracked).toEqual(['page_view', 'chat_started']);
  });

  it('a microphone that cannot reopen on resume shows the browser form, no retry', async () => {
    const h = await started({ shell: true });
    await h.l.toggleListening();
    h.control.gumFailures = 1;
    await h.l.resumeListening();
    expect(h.l.getSnapshot().micScreen).toBe('browser');
    expect(h.turns.state).toBe('idle');
  });
});

describe('after a reply', () => {
  async function afterReply(replyLevels: (now: number) => number) {
    const h = await started();
    await h.clock.advance(1000); // calibrated to the quiet room
    h.turns.state = 'speaking';
    h.l.stopListening();
    const t0 = h.clock.now();
    h.mic.levelAt = (now) => replyLevels(now - t0);
    const back = h.l.returnToListening();
    await h.clock.advance(600); // 18 reads, 33 ms apart; the loop starts, before its first tick
    await back;
    return h;
  }

  it('speech right after playback raises the floor neither in the re-measure nor in calibration', async () => {
    const h = await afterReply((t) => (t < 1500 ? 0.08 : QUIET));
    expect(h.l.noiseFloor()).toBeLessThan(0.01);
    await h.clock.advance(1000); // the run calibrates while the user still talks
    expect(h.l.noiseFloor()).toBeLessThan(0.01);
    h.mic.levelAt = script([h.clock.now() + 200, h.clock.now() + 800, 0.05]);
    await h.clock.advance(1000);
    expect(h.recorders).toHaveLength(1);
  });

  it('a noisier room raises the floor (capped); a quieter one never lowers it', async () => {
    const noisy = await afterReply(() => 0.03);
    expect(noisy.l.noiseFloor()).toBe(REMEASURE_FLOOR_CAP);
    const quiet = await afterReply(() => 0.0001);
    expect(quiet.l.noiseFloor()).toBeGreaterThan(0.002);
  });

  it('returns to listening, takes a queued utterance instead of the loop', async () => {
    const h = await started();
    h.mic.levelAt = () => QUIET;
    h.turns.state = 'speaking';
    h.l.stopListening();
    // Push-to-talk while speaking queues the text.
    window.dispatchEvent(new KeyboardEvent('keydown', { code: 'Space', key: ' ' }));
    const detach = h.l.attachKeys(window);
    const press = async (text: string) => {
      h.control.answers = [{ text }];
      window.dispatchEvent(new KeyboardEvent('keydown', { code: 'Space', key: ' ', cancelable: true }));
      expect(h.l.levels.volume).toBe(0.12);
      await h.clock.advance(500);
      window.dispatchEvent(new KeyboardEvent('keyup', { code: 'Space', key: ' ' }));
      await h.clock.advance(10);
    };
    await press('first');
    await press('second');
    detach();
    expect(h.l.levels.volume).toBe(1);
    expect(h.l.getSnapshot().queued).toBe('second');
    expect(h.turns.turns).toEqual([]);
    const back = h.l.returnToListening();
    await h.clock.advance(2000);
    await back.catch(() => {});
    expect(h.turns.turns).toEqual(['second']);
    expect(h.l.getSnapshot().queued).toBeNull();
    expect(h.turns.state).toBe('thinking');
  });
});

describe('push-to-talk', () => {
  async function press(h: Awaited<ReturnType<typeof started>>, holdMs = 400) {
    window.dispatchEvent(new KeyboardEvent('keydown', { code: 'Space', key: ' ' }));
    await h.clock.advance(holdMs);
    window.dispatchEvent(new KeyboardEvent('keyup', { code: 'Space', key: ' ' }));
    await h.clock.advance(5);
  }

  it('runs the turn at once while listening or idle after a failed turn', async () => {
    for (const state of ['listening', 'idle'] as const) {
      const h = await started();
      const detach = h.l.attachKeys(window);
      h.turns.state = state;
      await press(h);
      detach();
      expect(h.turns.turns).toEqual(['hello there']);
      expect(h.turns.state).toBe('thinking');
    }
  });

  it('lifts mute for the press and restores it; a tiny clip is dropped whatever its length', async () => {
    const h = await started();
    const detach = h.l.attachKeys(window);
    h.l.toggleMute();
    h.control.clipBytes = 499;
    window.dispatchEvent(new KeyboardEvent('keydown', { code: 'Space', key: ' ' }));
    expect(h.l.getSnapshot()).toMatchObject({ pttActive: true, muted: true });
    window.dispatchEvent(new KeyboardEvent('keydown', { code: 'Space', key: ' ', repeat: true }));
    expect(h.recorders).toHaveLength(1);
    await h.clock.advance(3000);
    window.dispatchEvent(new KeyboardEvent('keyup', { code: 'Space', key: ' ' }));
    await h.clock.advance(5);
    detach();
    expect(h.uploads).toHaveLength(0);
    expect(h.l.getSnapshot()).toMatchObject({ pttActive: false, muted: true });
  });

  it('a recorder that runs behind the microphone is stopped that much after the release', async () => {
    const h = await started();
    h.control.lagMs = 400;
    const detach = h.l.attachKeys(window);
    await press(h, 600);
    const r = h.recorders[0]!;
    expect(r.state).toBe('recording');
    await h.clock.advance(400);
    detach();
    expect(r.stoppedAt - r.startedAt).toBe(600 + 400);
    expect(h.turns.turns).toEqual(['hello there']);
  });

  it('the queue poll runs the queued text once the companion listens again', async () => {
    const h = await started();
    const detach = h.l.attachKeys(window);
    h.turns.state = 'thinking';
    await press(h);
    expect(h.l.getSnapshot().queued).toBe('hello there');
    await h.clock.advance(1000);
    expect(h.turns.turns).toEqual([]);
    h.turns.state = 'listening';
    await h.clock.advance(200);
    detach();
    expect(h.turns.turns).toEqual(['hello there']);
    h.l.runListeningLoop(); // the slot is empty: nothing runs twice
    expect(h.turns.turns).toHaveLength(1);
  });
});

describe('push-to-talk while the voice detector runs', () => {
  const space = (type: 'keydown' | 'keyup') => window.dispatchEvent(new KeyboardEvent(type, { code: 'Space', key: ' ' }));

  /** Listening with the detector calibrated; Space held from `down` to `up` over `speech`. */
  async function held(down: number, up: number, ...speech: [number, number, number][]) {
    const h = await started();
    const detach = h.l.attachKeys(window);
    h.mic.levelAt = script(...speech);
    await h.clock.advance(down);
    space('keydown');
    await h.clock.advance(up - down);
    space('keyup');
    return { ...h, detach };
  }

  it.each([
    ['Space held 1.5 s past the phrase', 1000, 3700, [[1200, 2200, 0.2]]],
    ['a 1.5 s pause inside the press', 1000, 5800, [[1200, 2000, 0.2], [3500, 4300, 0.2]]],
    ['a short press', 1000, 1500, [[1050, 1400, 0.2]]],
  ] as [string, number, number, [number, number, number][]][])('%s: one clip, one turn', async (_name, down, up, speech) => {
    const h = await held(down, up, ...speech);
    await h.clock.advance(4000);
    h.detach();
    expect(h.recorders).toHaveLength(1);
    expect([h.recorders[0]!.startedAt, h.recorders[0]!.stoppedAt]).toEqual([down, up]);
    expect(h.uploads).toHaveLength(1);
    expect(h.turns.turns).toEqual(['hello there']);
    expect(h.l.getSnapshot().queued).toBeNull();
  });

  it('a press during an utterance the detector is recording takes its clip over, from its onset to the release', async () => {
    const h = await held(1500, 3500, [1000, 2500, 0.2]);
    await h.clock.advance(4000);
    h.detach();
    expect(h.recorders).toHaveLength(1);
    const r = h.recorders[0]!;
    expect(r.startedAt).toBeGreaterThanOrEqual(1000);
    expect(r.startedAt).toBeLessThan(1033);
    expect([r.stoppedAt, r.ended]).toEqual([3500, 'stop']);
    expect(h.uploads).toHaveLength(1);
    expect(h.turns.turns).toEqual(['hello there']);
  });

  it('resumes after the press: the voice it held leaves no clip behind, the next utterance is heard', async () => {
    const h = await started();
    h.control.answers = [{ text: '' }, { text: 'next one' }];
    const detach = h.l.attachKeys(window);
    // The voice goes on 500 ms past the release, then a new utterance follows a quiet spell.
    h.mic.levelAt = script([1100, 2500, 0.2], [5000, 5600, 0.2]);
    await h.clock.advance(1000);
    space('keydown');
    await h.clock.advance(1000);
    space('keyup');
    await h.clock.advance(2500);
    expect(h.recorders).toHaveLength(1);
    await h.clock.advance(3000);
    detach();
    expect(h.recorders).toHaveLength(2);
    expect(h.recorders[1]!.startedAt).toBeGreaterThanOrEqual(5000);
    expect(h.uploads).toHaveLength(2);
    expect(h.turns.turns).toEqual(['next one']);
  });
});

describe('keys', () => {
  function focusTarget(html: string): HTMLElement {
    document.body.innerHTML = html;
    return document.body.firstElementChild as HTMLElement;
  }

  it.each([
    ['<input type="text">', false],
    ['<textarea></textarea>', false],
    ['<select><option>a</option></select>', false],
    ['<button>go</button>', false],
    ['<div contenteditable="true">x</div>', false],
    ['<div role="checkbox">x</div>', false],
    ['<a href="/x"><span>link</span></a>', false],
    ['<div>plain</div>', true],
  ])('Space on %s handled=%s', async (html, handled) => {
    const h = await started();
    const detach = h.l.attachKeys(window);
    const target = focusTarget(html);
    const inner = target.querySelector('span') ?? target;
    const ev = new KeyboardEvent('keydown', { code: 'Space', key: ' ', bubbles: true, cancelable: true });
    inner.dispatchEvent(ev);
    const m = new KeyboardEvent('keydown', { key: 'm', bubbles: true, cancelable: true });
    inner.dispatchEvent(m);
    detach();
    expect(ev.defaultPrevented).toBe(handled);
    expect(h.l.getSnapshot().pttActive).toBe(handled);
    expect(h.l.getSnapshot().muted).toBe(handled);
  });

  it.each([{ ctrlKey: true }, { metaKey: true }, { altKey: true }])('keys with %o are left alone', async (mods) => {
    const h = await started();
    const detach = h.l.attachKeys(window);
    const m = new KeyboardEvent('keydown', { key: 'M', ...mods, cancelable: true });
    const space = new KeyboardEvent('keydown', { code: 'Space', key: ' ', ...mods, cancelable: true });
    window.dispatchEvent(m);
    window.dispatchEvent(space);
    detach();
    expect(space.defaultPrevented).toBe(false);
    expect(h.l.getSnapshot()).toMatchObject({ muted: false, pttActive: false });
  });

  it('before the start, keys do nothing', () => {
    const h = harness();
    const l = createListening(h.deps);
    const detach = l.attachKeys(window);
    const space = new KeyboardEvent('keydown', { code: 'Space', key: ' ', cancelable: true });
    window.dispatchEvent(space);
    detach();
    expect(space.defaultPrevented).toBe(false);
  });
});

describe('in a hidden tab (timers held to 1 s)', () => {
  it('calibration and the end of an utterance follow elapsed time, not tick counts', async () => {
    const h = harness();
    h.clock.minDelay = 1000;
    const l = createListening(h.deps);
    h.mic.levelAt = script([3000, 5000, 0.2]);
    await l.startListening();
    await h.clock.advance(2500);
    expect(h.mic.reads).toBeLessThanOrEqual(3); // calibration is over after about a second
    await h.clock.advance(5000);
    expect(h.recorders).toHaveLength(1);
    expect(h.recorders[0]!.startedAt).toBeLessThan(4100);
    expect(h.recorders[0]!.stoppedAt).toBeLessThanOrEqual(7100);
    expect(h.uploads).toHaveLength(1);
  });
});

describe('dictation', () => {
  it('records each utterance over the fixed threshold and appends its text', async () => {
    const h = harness();
    const l = createListening(h.deps);
    const texts: string[] = [];
    h.mic.levelAt = script([100, 600, 0.03], [3000, 3500, 0.02]);
    h.control.answers = [{ text: 'the app froze' }];
    await l.toggleDictation((t) => texts.push(t));
    expect(l.getSnapshot().dictating).toBe(true);
    await h.clock.advance(4500);
    expect(h.recorders).toHaveLength(1); // 0.02 stays under the threshold
    expect(h.recorders[0]!.stoppedAt - 600).toBeGreaterThanOrEqual(1200);
    expect(texts).toEqual(['the app froze']);
    l.stopDictation();
    expect(h.clock.pending).toBe(0);
  });

  it('stopping mid-utterance still transcribes the clip', async () => {
    const h = harness();
    const l = createListening(h.deps);
    const texts: string[] = [];
    h.mic.levelAt = script([100, 5000, 0.1]);
    await l.toggleDictation((t) => texts.push(t));
    await h.clock.advance(1000);
    await l.toggleDictation((t) => texts.push(t));
    await h.clock.advance(10);
    expect(texts).toEqual(['hello there']);
  });

  it.each([
    ['', 'hi', 'hi'],
    ['It broke', 'again', 'It broke again'],
    ['It broke ', 'again', 'It broke again'],
  ])('appending %j + %j', (current, text, expected) => {
    expect(appendDictated(current, text)).toBe(expected);
  });
});
