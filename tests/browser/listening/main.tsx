import { useSyncExternalStore } from 'react';
import { createRoot } from 'react-dom/client';
import {
  browserListeningDeps,
  MicrophoneScreen,
  useListening,
  type ListeningTurns,
  type VoiceState,
} from '../../../web/talk/listening';

// Test page for listening. A minimal turn stands in for the turn controller: it records the
// text, "speaks" a short reply through the shared audio context and returns to listening; with
// "?turn=record" it only records the text and listens on at once, so that phrases that follow
// each other closely are each heard. The tests and the benchmark read window.listeningTest.

interface ListeningTest {
  state: VoiceState;
  turns: { text: string; at: number }[];
  emotions: string[];
  /** When each recorder was stopped, and each transcription request left and was answered. */
  speechEnded: number[];
  uploads: { at: number; answeredAt: number; type: string; bytes: number }[];
  replies: number;
  /** The milliseconds of quiet at the start of upload `i` before its first sound. */
  leadMs(i: number): Promise<number>;
  snapshot(): unknown;
  tap(): Promise<void>;
}

declare global {
  interface Window {
    listeningTest: ListeningTest;
  }
}

const query = new URLSearchParams(location.search);
const replyMs = Number(query.get('replyMs') ?? 400);
const recordOnly = query.get('turn') === 'record';

let audioContext: AudioContext | null = null;
const audio = {
  unlock() {
    audioContext ??= new AudioContext();
    void audioContext.resume().catch(() => {});
  },
  context() {
    audioContext ??= new AudioContext();
    return audioContext;
  },
};

const stateListeners = new Set<() => void>();
const test: ListeningTest = {
  state: 'idle',
  turns: [],
  emotions: [],
  speechEnded: [],
  uploads: [],
  replies: 0,
  leadMs: (i) => leadOf(bodies[i]!),
  snapshot: () => null,
  tap: () => Promise.resolve(),
};
window.listeningTest = test;

function setState(vs: VoiceState) {
  test.state = vs;
  document.body.dataset.voiceState = vs;
  stateListeners.forEach((l) => l());
}

let lastBody: Blob | ArrayBuffer | null = null;
const bodies: (Blob | ArrayBuffer)[] = [];

/** Quiet before the first sample above -34 dBFS: raw 16 kHz floats as they are, a recorded clip decoded. */
async function leadOf(body: Blob | ArrayBuffer): Promise<number> {
  let samples: Float32Array;
  let rate = 16000;
  if (body instanceof ArrayBuffer) {
    samples = new Float32Array(body);
  } else {
    const decoded = await audio.context().decodeAudioData(await body.arrayBuffer());
    samples = decoded.getChannelData(0);
    rate = decoded.sampleRate;
  }
  const first = samples.findIndex((v) => Math.abs(v) > 0.02);
  return first < 0 ? -1 : (first / rate) * 1000;
}
/** The last upload's bytes, base64 (for looking at a clip by hand). */
(window as unknown as { lastUpload: () => Promise<string> }).lastUpload = async () => {
  const bytes = new Uint8Array(lastBody instanceof Blob ? await lastBody.arrayBuffer() : (lastBody ?? new ArrayBuffer(0)));
  let s = '';
  for (const b of bytes) s += String.fromCharCode(b);
  return btoa(s);
};

// Times the transcription requests the page sends.
const realFetch = window.fetch.bind(window);
window.fetch = async (input, init) => {
  const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
  if (!/\/transcribe/.test(url)) return realFetch(input, init);
  const body = init?.body;
  const bytes = body instanceof Blob ? body.size : body instanceof ArrayBuffer ? body.byteLength : 0;
  const type = new Headers(init?.headers).get('Content-Type') ?? '';
  const entry = { at: performance.now(), answeredAt: 0, type, bytes };
  lastBody = body instanceof Blob || body instanceof ArrayBuffer ? body : null;
  if (lastBody) bodies.push(lastBody);
  test.uploads.push(entry);
  const res = await realFetch(input, init);
  entry.answeredAt = performance.now();
  return res;
};

let returnToListening: () => Promise<void> = async () => {};

/** The reply: a short tone through the shared context, then back to listening. */
async function speakReply(): Promise<void> {
  const ctx = audio.context();
  const osc = ctx.createOscillator();
  const gain = ctx.createGain();
  gain.gain.value = 0.05;
  osc.connect(gain).connect(ctx.destination);
  const ended = new Promise<void>((resolve) => (osc.onended = () => resolve()));
  osc.start();
  osc.stop(ctx.currentTime + replyMs / 1000);
  await ended;
  test.replies++;
}

const turns: ListeningTurns = {
  async runTalkTurn(text) {
    test.turns.push({ text, at: performance.now() });
    if (recordOnly) {
      setState('listening');
      return;
    }
    setState('speaking');
    await speakReply();
    await returnToListening();
  },
  interruptTurn: () => false,
  getVoiceState: () => test.state,
  setVoiceState: setState,
  setTranscript: (text) => {
    document.body.dataset.transcript = text;
  },
  setVoiceEmotion: (label) => {
    test.emotions.push(label);
  },
};

const deps = browserListeningDeps({ turns, audio, startSession: () => {} });
// Notes when the end of speech stops a recorder (the silence timer, or the tick past its deadline).
const openInput = deps.openInput;
deps.openInput = (ctx, stream) => {
  const input = openInput(ctx, stream);
  return {
    ...input,
    createRecorder(extraLeadMs) {
      const rec = input.createRecorder(extraLeadMs);
      const stop = rec.stop.bind(rec);
      rec.stop = () => {
        test.speechEnded.push(performance.now());
        stop();
      };
      return rec;
    },
  };
};

function Page() {
  const { listening, snapshot } = useListening(deps);
  returnToListening = () => listening.returnToListening();
  test.snapshot = () => listening.getSnapshot();
  test.tap = () => listening.tap();
  const state = useSyncExternalStore(
    (l) => {
      stateListeners.add(l);
      return () => stateListeners.delete(l);
    },
    () => test.state,
  );
  return (
    <div style={{ position: 'relative', width: 640, height: 400 }}>
      {snapshot.micScreen ? (
        <MicrophoneScreen
          form={snapshot.micScreen}
          onOpenSettings={listening.openMicSettings}
          onTryAgain={() => (snapshot.micScreen === 'host' ? void listening.retryMicrophone() : listening.dismissMicScreen())}
        />
      ) : (
        <button
          id="tap"
          type="button"
          style={{ position: 'absolute', inset: 0, background: 'transparent', color: '#fff', border: 0 }}
          onClick={() => void listening.tap()}
        >
          {state}
        </button>
      )}
    </div>
  );
}

createRoot(document.getElementById('root')!).render(<Page />);
document.body.dataset.ready = '1';
