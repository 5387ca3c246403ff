// The camera page (route "see"): a live camera or shared screen, one still frame per question
// sent to the backend's vision service, and its answer under the frame. Nothing is stored, and
// no stream outlives the page: a stream that arrives after the page was left, or after a newer
// start, is stopped at once.

import { useCallback, useEffect, useRef, useState } from 'react';
import { Link } from 'react-router';
import { apiPost, useHasAuthToken } from '../../../shell/api';
import { isShell } from '../../../shell/bridge';
import { useInlineText } from '../inlineText';
import { analysisErrorKey, captureFrame, startErrorKey, type Source } from './frame';

export const SEE_TEXT: Readonly<Record<string, string>> = {
  title: 'Vora sees',
  subtitle: 'Point your camera or share your screen, and Vora describes and explains what it sees.',
  signedOutTitle: 'Sign in to use Vora sees',
  signedOutBody: 'Vora needs you signed in to analyze what your camera or screen shows.',
  signInCta: 'Sign in',
  sourceCamera: 'Camera',
  sourceScreen: 'Screen',
  startCamera: 'Start camera',
  startScreen: 'Share screen',
  stop: 'Stop',
  switchCamera: 'Flip camera',
  previewIdleCamera: "Start the camera to show Vora what you're looking at.",
  previewIdleScreen: "Share your screen so Vora can see what's on it.",
  starting: 'Starting…',
  questionLabel: 'Ask Vora',
  questionPlaceholderCamera: 'What am I looking at?',
  questionPlaceholderScreen: "What's on my screen?",
  capture: 'Capture & ask',
  analyzing: 'Vora is looking…',
  answerLabel: 'Vora sees',
  answerEmpty: 'Capture a frame and Vora will describe it here.',
  capturedAlt: 'The frame Vora analyzed',
  askAgain: 'Ask again',
  errPermission: 'Camera access was blocked. Allow camera access in your browser settings, then try again.',
  errScreenPermission: 'Screen sharing was cancelled or blocked. Try again to share your screen.',
  errNoCamera: 'No camera was found on this device.',
  errNoStream: 'Start the camera or share your screen first.',
  errCaptureFailed: "Couldn't capture a frame. Try again.",
  errTooLarge: 'That image was too large to send. Try again with a closer, simpler shot.',
  errUpstream: "Vora couldn't analyze that just now. Please try again.",
  errGeneric: 'Something went wrong. Please try again.',
};

type Facing = 'environment' | 'user';

const stopTracks = (stream: MediaStream) => stream.getTracks().forEach((track) => track.stop());

export function useSeeText() {
  return useInlineText('see', SEE_TEXT);
}

export function SeePage() {
  const t = useSeeText();
  const signedIn = useHasAuthToken();
  const media = typeof navigator === 'undefined' ? undefined : navigator.mediaDevices;
  const cameraAvailable = typeof media?.getUserMedia === 'function';
  const screenAvailable = typeof media?.getDisplayMedia === 'function' && !isShell();

  const [source, setSource] = useState<Source>('camera');
  const [facing, setFacing] = useState<Facing>('environment');
  const [streaming, setStreaming] = useState(false);
  const [starting, setStarting] = useState(false);
  const [question, setQuestion] = useState('');
  const [analyzing, setAnalyzing] = useState(false);
  const [answer, setAnswer] = useState('');
  const [frameUrl, setFrameUrl] = useState('');
  const [errorKey, setErrorKey] = useState<string | null>(null);

  const videoRef = useRef<HTMLVideoElement>(null);
  const streamRef = useRef<MediaStream | null>(null);
  /** Bumped by every start and stop and by leaving: only the latest start may keep its stream. */
  const startSeq = useRef(0);
  const mounted = useRef(true);

  const stop = useCallback(() => {
    startSeq.current++;
    const stream = streamRef.current;
    streamRef.current = null;
    if (stream) stopTracks(stream);
    if (videoRef.current) videoRef.current.srcObject = null;
    setStreaming(false);
    setStarting(false);
  }, []);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      startSeq.current++;
      const stream = streamRef.current;
      streamRef.current = null;
      if (stream) stopTracks(stream);
    };
  }, []);

  const start = useCallback(
    async (from: Source, face: Facing) => {
      setErrorKey(null);
      stop();
      const seq = ++startSeq.current;
      setStarting(true);
      try {
        const stream =
          from === 'screen'
            ? await navigator.mediaDevices.getDisplayMedia({ video: true, audio: false })
            : await navigator.mediaDevices.getUserMedia({ video: { facingMode: face }, audio: false });
        if (!mounted.current || seq !== startSeq.current) {
          // Left, stopped or started again meanwhile: this stream is nobody's.
          stopTracks(stream);
          return;
        }
        streamRef.current = stream;
        for (const track of stream.getVideoTracks()) {
          track.addEventListener('ended', () => {
            if (streamRef.current === stream) stop();
          });
        }
        const video = videoRef.current;
        if (video) {
          video.srcObject = stream;
          video.play().catch(() => undefined);
        }
        setStreaming(true);
      } catch (error) {
        if (mounted.current && seq === startSeq.current) {
          setErrorKey(startErrorKey(error, from));
          stop();
        }
      } finally {
        if (mounted.current && seq === startSeq.current) setStarting(false);
      }
    },
    [stop],
  );

  const switchSource = (next: Source) => {
    if (next === source) return;
    stop();
    setErrorKey(null);
    setSource(next);
  };

  const flip = () => {
    const next: Facing = facing === 'environment' ? 'user' : 'environment';
    setFacing(next);
    if (streaming && source === 'camera') void start('camera', next);
  };

  const placeholder = source === 'camera' ? t('questionPlaceholderCamera') : t('questionPlaceholderScreen');

  const ask = async () => {
    const video = videoRef.current;
    if (!streamRef.current || !video) {
      setErrorKey('errNoStream');
      return;
    }
    let frame;
    try {
      frame = captureFrame(video);
    } catch {
      setErrorKey('errCaptureFailed');
      return;
    }
    setErrorKey(null);
    setAnswer('');
    setFrameUrl(frame.dataUrl);
    setAnalyzing(true);
    const prompt = question.trim() || placeholder;
    try {
      const reply = await apiPost<{ text?: unknown }>('/vision/analyze', { image: frame.base64, media_type: frame.mediaType, prompt });
      if (mounted.current) setAnswer(typeof reply?.text === 'string' ? reply.text : '');
    } catch (error) {
      if (mounted.current) setErrorKey(analysisErrorKey(error));
    }
    if (mounted.current) setAnalyzing(false);
  };

  const frame = 'min-h-full bg-black px-6 pb-24 pt-4 text-white';
  const heading = (
    <header className="mb-6">
      <h1 className="text-2xl font-light">{t('title')}</h1>
      <p className="mt-1 text-sm text-zinc-500">{t('subtitle')}</p>
    </header>
  );
  if (!signedIn) {
    return (
      <main data-page="see" className={frame}>
        <div className="mx-auto max-w-3xl">
          {heading}
          <div className="rounded-2xl border border-white/[0.06] bg-zinc-950/60 p-6">
            <p className="text-sm text-white">{t('signedOutTitle')}</p>
            <p className="mt-1 text-xs text-zinc-500">{t('signedOutBody')}</p>
            <Link to="/signin?redirect=/see" className="mt-4 inline-block rounded-full bg-white px-4 py-2 text-xs font-medium text-black">
              {t('signInCta')}
            </Link>
          </div>
        </div>
      </main>
    );
  }

  const canAsk = streaming && !analyzing;
  const sourceAvailable = source === 'camera' ? cameraAvailable : screenAvailable;

  return (
    <main data-page="see" data-streaming={streaming} className={frame}>
      <div className="mx-auto max-w-3xl space-y-5">
        {heading}
        {screenAvailable && (
          <div data-testid="source-switch" className="inline-flex rounded-full border border-white/[0.08] p-1">
            {(['camera', 'screen'] as const).map((s) => (
              <button
                key={s}
                type="button"
                aria-pressed={source === s}
                disabled={s === 'camera' && !cameraAvailable}
                onClick={() => switchSource(s)}
                className={`rounded-full px-4 py-1.5 text-xs ${source === s ? 'bg-white text-black' : 'text-zinc-400'}`}
              >
                {s === 'camera' ? t('sourceCamera') : t('sourceScreen')}
              </button>
            ))}
          </div>
        )}

        <div className="relative aspect-video overflow-hidden rounded-2xl border border-white/[0.06] bg-zinc-950">
          <video ref={videoRef} data-testid="see-video" playsInline muted className={`h-full w-full object-contain ${streaming ? '' : 'hidden'}`} />
          {!streaming && (
            <p className="absolute inset-0 flex items-center justify-center px-6 text-center text-sm text-zinc-500">
              {starting ? t('starting') : source === 'camera' ? t('previewIdleCamera') : t('previewIdleScreen')}
            </p>
          )}
          {streaming && source === 'camera' && (
            <button type="button" onClick={flip} className="absolute right-3 top-3 rounded-full bg-black/60 px-3 py-1 text-xs text-white">
              {t('switchCamera')}
            </button>
          )}
        </div>

        <div className="flex items-center gap-3">
          {streaming ? (
            <>
              <button type="button" data-testid="stop-source" onClick={stop} className="rounded-full border border-white/[0.12] px-4 py-2 text-xs">
                {t('stop')}
              </button>
              <span className="text-xs text-zinc-500">{source === 'camera' ? t('sourceCamera') : t('sourceScreen')}</span>
            </>
          ) : (
            <button
              type="button"
              data-testid="start-source"
              disabled={starting || !sourceAvailable}
              onClick={() => void start(source, facing)}
              className="rounded-full bg-white px-4 py-2 text-xs font-medium text-black disabled:opacity-40"
            >
              {starting ? t('starting') : source === 'camera' ? t('startCamera') : t('startScreen')}
            </button>
          )}
        </div>

        <div className="rounded-2xl border border-white/[0.06] bg-zinc-950/60 p-5">
          <label className="block">
            <span className="mb-2 block text-xs text-zinc-400">{t('questionLabel')}</span>
            <input
              name="question"
              value={question}
              disabled={analyzing}
              placeholder={placeholder}
              onChange={(e) => setQuestion(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter' && canAsk) void ask();
              }}
              className="w-full rounded-lg border border-white/[0.08] bg-black px-3 py-2 text-sm focus:outline-none"
            />
          </label>
          <button
            type="button"
            data-testid="capture-ask"
            disabled={!canAsk}
            onClick={() => void ask()}
            className="mt-3 rounded-full bg-white px-4 py-2 text-xs font-medium text-black disabled:opacity-40"
          >
            {analyzing ? t('analyzing') : answer ? t('askAgain') : t('capture')}
          </button>
        </div>

        {errorKey && (
          <p data-testid="see-error" role="alert" className="text-sm text-red-400">
            {t(errorKey)}
          </p>
        )}

        <section>
          <p className="mb-3 text-[10px] uppercase tracking-widest text-zinc-500">{t('answerLabel')}</p>
          {analyzing ? (
            <div data-testid="see-analyzing" className="space-y-2">
              {['90%', '78%', '66%'].map((w) => (
                <div key={w} className="h-3 animate-pulse rounded bg-white/[0.06]" style={{ width: w }} />
              ))}
            </div>
          ) : answer ? (
            <div className="overflow-hidden rounded-2xl border border-white/[0.06] bg-zinc-950/60">
              {frameUrl && <img src={frameUrl} alt={t('capturedAlt')} className="max-h-80 w-full object-contain" />}
              <p dir="auto" data-testid="see-answer" className="whitespace-pre-wrap wrap-anywhere p-4 text-sm text-zinc-200">
                {answer}
              </p>
            </div>
          ) : (
            <p className="text-sm text-zinc-600">{t('answerEmpty')}</p>
          )}
        </section>
      </div>
    </main>
  );
}

export default SeePage;
