// The spoken-answer panel: one utterance from the microphone, resampled on the device to 16 kHz
// mono floats, transcribed by the backend and scored against the expected answer.

import { useEffect, useRef, useState } from 'react';
import { authFetch } from '../../../shell/api/client';
import { getAccessToken } from '../../../shell/api/tokens';
import { decodeToPcm16k, RAW_CONTENT_TYPE, transcribeEndpoint } from '../../../talk/listening/transcription';
import { comparePronunciation, type PronunciationResult } from './pronunciation';
import { useLearnText } from './text';

export const MIN_RECORDING_BYTES = 500;

export interface SpokenAnswer {
  transcript: string;
  ok: boolean;
  score: number;
}

export function isSpeechAvailable(): boolean {
  if (typeof window === 'undefined' || !getAccessToken()) return false;
  const w = window as unknown as { MediaRecorder?: unknown; AudioContext?: unknown; OfflineAudioContext?: unknown };
  return (
    typeof navigator !== 'undefined' &&
    typeof navigator.mediaDevices?.getUserMedia === 'function' &&
    typeof w.MediaRecorder === 'function' &&
    typeof w.AudioContext === 'function' &&
    typeof w.OfflineAudioContext === 'function'
  );
}

/** The recording decoded and rendered to 16 kHz mono float samples; the decoder is always closed. */
export async function resampleTo16k(recording: Blob): Promise<Float32Array> {
  const ctx = new AudioContext();
  try {
    return await decodeToPcm16k(recording, ctx);
  } finally {
    void ctx.close().catch(() => {});
  }
}

/** The samples as raw 32-bit little-endian floats. */
export function float32LittleEndian(samples: Float32Array): ArrayBuffer {
  const out = new ArrayBuffer(samples.length * 4);
  const view = new DataView(out);
  for (let i = 0; i < samples.length; i++) view.setFloat32(i * 4, samples[i]!, true);
  return out;
}

export interface SpeakAnswerProps {
  expected: string;
  ignoreDiacritics?: boolean;
  onResult: (result: SpokenAnswer) => void;
  onUnavailable: (message: string) => void;
}

type PanelState = 'idle' | 'recording' | 'scoring';

function tone(score: number): string {
  return score >= 0.8 ? 'text-emerald-400' : score >= 0.5 ? 'text-amber-400' : 'text-red-400';
}

export function SpeakAnswer({ expected, ignoreDiacritics = false, onResult, onUnavailable }: SpeakAnswerProps) {
  const text = useLearnText();
  const [state, setState] = useState<PanelState>('idle');
  const [result, setResult] = useState<PronunciationResult | null>(null);
  const [transcript, setTranscript] = useState<string | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const recorder = useRef<MediaRecorder | null>(null);
  const stream = useRef<MediaStream | null>(null);
  const chunks = useRef<Blob[]>([]);
  const alive = useRef(true);
  const callbacks = useRef({ onResult, onUnavailable });
  callbacks.current = { onResult, onUnavailable };

  const release = () => {
    stream.current?.getTracks().forEach((t) => t.stop());
    stream.current = null;
  };

  useEffect(() => {
    alive.current = true;
    return () => {
      // Closed mid-recording: stop and release; nothing is reported after this.
      alive.current = false;
      const r = recorder.current;
      recorder.current = null;
      if (r && r.state !== 'inactive') {
        try {
          r.stop();
        } catch {
          // already stopped
        }
      }
      release();
    };
  }, []);

  const unavailable = (key: string) => {
    if (alive.current) callbacks.current.onUnavailable(text(key));
  };

  const score = async (recording: Blob) => {
    setState('scoring');
    let heard: string;
    try {
      const samples = await resampleTo16k(recording);
      const res = await authFetch(transcribeEndpoint(), {
        method: 'POST',
        headers: { 'Content-Type': RAW_CONTENT_TYPE },
        body: float32LittleEndian(samples),
      });
      if (res.status < 200 || res.status > 299) throw new Error(`transcription answered ${res.status}`);
      const body = (await res.json()) as { text?: unknown };
      heard = typeof body.text === 'string' ? body.text.trim() : '';
    } catch (error) {
      console.warn('[learn] spoken answer not transcribed:', error);
      if (!alive.current) return;
      setState('idle');
      unavailable('speakFailed');
      return;
    }
    if (!alive.current) return;
    setState('idle');
    if (!heard) {
      setMessage(text('speakNoSpeech'));
      return;
    }
    const compared = comparePronunciation(expected, heard, { ignoreDiacritics });
    setResult(compared);
    setTranscript(heard);
    callbacks.current.onResult({ transcript: heard, ok: compared.ok, score: compared.score });
  };

  const start = async () => {
    setResult(null);
    setTranscript(null);
    setMessage(null);
    let media: MediaStream;
    try {
      media = await navigator.mediaDevices.getUserMedia({
        audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true, channelCount: 1, sampleRate: 16_000 },
      });
    } catch {
      unavailable('speakMicDenied');
      return;
    }
    if (!alive.current) {
      media.getTracks().forEach((t) => t.stop());
      return;
    }
    stream.current = media;
    let r: MediaRecorder;
    try {
      r = new MediaRecorder(media);
    } catch {
      release();
      unavailable('speakFailed');
      return;
    }
    chunks.current = [];
    r.ondataavailable = (e) => {
      if (e.data && e.data.size > 0) chunks.current.push(e.data);
    };
    r.onstop = () => {
      release();
      if (!alive.current || recorder.current !== r) return;
      recorder.current = null;
      const recording = new Blob(chunks.current, { type: r.mimeType });
      chunks.current = [];
      if (recording.size < MIN_RECORDING_BYTES) {
        setState('idle');
        setMessage(text('speakTooShort'));
        return;
      }
      void score(recording);
    };
    recorder.current = r;
    try {
      r.start();
    } catch {
      recorder.current = null;
      release();
      unavailable('speakFailed');
      return;
    }
    setState('recording');
  };

  const stop = () => {
    const r = recorder.current;
    if (r && r.state !== 'inactive') r.stop();
  };

  const pct = result ? Math.round(result.score * 100) : null;
  return (
    <div className="mt-3 rounded-xl border border-white/10 bg-zinc-950/60 p-4" data-testid="speak-answer">
      <div className="flex items-center justify-between">
        <p className="text-sm font-medium text-zinc-300">{text('speakTitle')}</p>
        {pct !== null && result && (
          <span className={`text-sm font-semibold ${tone(result.score)}`} data-testid="speak-score">
            {pct}%
          </span>
        )}
      </div>
      <div className="mt-3 flex items-center gap-3">
        {state === 'recording' ? (
          <button type="button" onClick={stop} className="flex items-center gap-2 rounded-full bg-red-500/90 px-4 py-2 text-xs text-white">
            <span className="h-2 w-2 animate-pulse rounded-full bg-white" />
            {text('speakStop')}
          </button>
        ) : (
          <button
            type="button"
            disabled={state === 'scoring'}
            onClick={() => void start()}
            className="rounded-full bg-white px-4 py-2 text-xs font-medium text-black disabled:opacity-50"
          >
            {state === 'scoring' ? text('speakScoring') : result ? text('speakRetry') : text('speakStart')}
          </button>
        )}
      </div>
      {result && (
        <div className="mt-3 flex flex-wrap gap-2" data-testid="speak-words">
          {result.words.map((w, i) => (
            <span
              key={`${w.target}-${i}`}
              title={w.heard !== null ? text('speakHeardWord', { heard: w.heard }) : text('speakMissedWord')}
              data-ok={w.ok ? '1' : '0'}
              className={`rounded-full px-2 py-0.5 text-xs ${
                w.ok ? 'bg-emerald-500/15 text-emerald-300' : 'bg-red-500/15 text-red-300 line-through'
              }`}
            >
              {w.ok ? '✓' : '✗'} {w.target}
            </span>
          ))}
        </div>
      )}
      {transcript !== null && <p className="mt-2 text-xs text-zinc-400">{text('speakHeard', { heard: transcript })}</p>}
      {result && (
        <p className={`mt-1 text-xs ${result.ok ? 'text-emerald-400' : 'text-amber-400'}`}>
          {result.ok ? text('speakNailed') : text('speakCloser')}
        </p>
      )}
      {message && <p className="mt-2 text-xs text-amber-400">{message}</p>}
    </div>
  );
}
