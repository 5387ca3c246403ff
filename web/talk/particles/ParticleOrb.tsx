import { useEffect, useRef } from 'react';
import { defaultParticleCount, ParticleBody, type BodyProps, type Rgb } from './body';
import type { OrbWorkerMessage, OrbWorkerReply } from './orbWorkerProtocol';
import { createOrbRenderer, pixelRatio, type OrbRenderer } from './renderer';
import { isRestFrame } from './restFrames';

/** Particle count for this device, fixed when the module loads. */
export const DEFAULT_PARTICLE_COUNT: number =
  typeof navigator === 'undefined'
    ? 10000
    : defaultParticleCount(navigator, typeof window === 'undefined' ? undefined : window.devicePixelRatio);

export type VoiceState = 'idle' | 'listening' | 'thinking' | 'speaking';

export interface ParticleOrbProps {
  state?: VoiceState | (string & {});
  /** Latest sound level, 0 and up. */
  amplitude?: number;
  /** A holder of the sound level, read by the frame loop each frame in place of `amplitude`. */
  amplitudeRef?: { readonly current: number };
  particleCount?: number;
  className?: string;
  /** Alpha blending on a transparent canvas with a palette by voice state; read at set-up. */
  lightBackground?: boolean;
  shape?: string;
  /** Flat x, y, z triples; while given they take the place of the named shape. */
  customPositions?: Float32Array | readonly number[] | null;
  /** Dark-mode colour, RGB in [0, 1]; a missing value keeps the last colour. */
  color?: Rgb | readonly number[] | null;
  animation?: string;
  shapeLoading?: boolean;
  /**
   * Steps and draws the body in a worker where the browser can hand a canvas to one, so its
   * frames never hold up the page's thread; read at set-up. The sound level holder is not read
   * there (a body that follows the voice stays on the page's frames).
   */
  offThread?: boolean;
  /**
   * CSS pixels at the top of the canvas shaded as a black gradient from 90 % to transparent
   * over them would be: the body draws the shade of a bar laid over it (dark body only).
   */
  topShade?: number;
}

const FILL_PARENT = 'absolute inset-0';

function particleCountOf(requested: number | undefined): number {
  return requested !== undefined && Number.isFinite(requested) && requested >= 1 ? Math.floor(requested) : DEFAULT_PARTICLE_COUNT;
}

function bodyProps(p: ParticleOrbProps): BodyProps {
  return {
    state: p.state,
    amplitude: p.amplitude,
    shape: p.shape,
    customPositions: p.customPositions,
    color: p.color,
    animation: p.animation,
    shapeLoading: p.shapeLoading,
  };
}

type Latest = { readonly current: ParticleOrbProps };
type BodyHolder = { current: ParticleBody | null };

/** Draws the body on the page's own animation frames; returns the tear-down. */
function drawOnPage(canvas: HTMLCanvasElement, n: number, latest: Latest, bodyRef: BodyHolder): () => void {
  const light = latest.current.lightBackground ?? false;
  const body = new ParticleBody(n, bodyProps(latest.current), { lightBackground: light, now: performance.now() });
  let renderer: OrbRenderer | null = createOrbRenderer(canvas, body.sizes, body.pos, light);
  if (!renderer) return () => {};
  bodyRef.current = body;

  // While the canvas is not shown (display: none, scrolled away) the body neither moves nor
  // draws: nobody sees those frames, and their work would only hold up the page.
  let shown = true;
  const visibility =
    typeof IntersectionObserver === 'undefined'
      ? null
      : new IntersectionObserver((entries) => {
          shown = entries.at(-1)?.isIntersecting ?? shown;
        });
  visibility?.observe(canvas);

  let frame = 0;
  const tick = (now: number) => {
    frame = requestAnimationFrame(tick);
    if (!shown) return;
    const level = latest.current.amplitudeRef;
    if (level) body.setAmplitude(level.current);
    // At rest the body is drawn on every other frame (the frames the listening ring and the
    // idle pill change on too), so the page composites at most 30 times a second while nothing
    // moves, and the frames between are stepped with the next drawn one; any other state steps
    // and draws every frame.
    if (!body.atRest || isRestFrame(now)) body.step(now);
    else if (body.skip(now)) return;
    if (body.atRest && !isRestFrame(now)) return;
    renderer?.setTopShade(latest.current.topShade ?? 0);
    renderer?.draw(body);
  };
  const observer = new ResizeObserver(() => renderer?.resize());
  renderer.resize();
  observer.observe(canvas);
  frame = requestAnimationFrame(tick);

  // A lost context (GPU reset, too many contexts) comes back only when its loss is prevented.
  const onLost = (event: Event) => {
    event.preventDefault();
    renderer = null;
  };
  const onRestored = () => {
    renderer = createOrbRenderer(canvas, body.sizes, body.pos, light);
    renderer?.resize();
  };
  canvas.addEventListener('webglcontextlost', onLost);
  canvas.addEventListener('webglcontextrestored', onRestored);

  return () => {
    cancelAnimationFrame(frame);
    observer.disconnect();
    visibility?.disconnect();
    canvas.removeEventListener('webglcontextlost', onLost);
    canvas.removeEventListener('webglcontextrestored', onRestored);
    renderer?.dispose();
    if (bodyRef.current === body) bodyRef.current = null;
  };
}

/** Whether this browser can hand a canvas's drawing to a worker. */
function canDrawOffThread(canvas: HTMLCanvasElement): boolean {
  return typeof Worker !== 'undefined' && typeof OffscreenCanvas !== 'undefined' && typeof canvas.transferControlToOffscreen === 'function';
}

/**
 * Hands the canvas to a worker that steps and draws the body; returns the tear-down. Where the
 * worker has no WebGL or fails, `unavailable` is called (once) for the page to draw the body itself.
 */
function drawInWorker(
  canvas: HTMLCanvasElement,
  n: number,
  latest: Latest,
  send: { current: ((m: OrbWorkerMessage) => void) | null },
  unavailable: () => void,
): () => void {
  const worker = new Worker(new URL('./orb.worker.ts', import.meta.url), { type: 'module', name: 'particle-body' });
  const post = (message: OrbWorkerMessage, transfer: Transferable[] = []) => worker.postMessage(message, transfer);
  const size = () => ({ width: canvas.clientWidth || window.innerWidth, height: canvas.clientHeight || window.innerHeight, ratio: pixelRatio() });
  const offscreen = canvas.transferControlToOffscreen();
  const light = latest.current.lightBackground ?? false;
  post({ type: 'start', canvas: offscreen, n, props: bodyProps(latest.current), light, size: size(), topShade: latest.current.topShade ?? 0 }, [offscreen]);
  send.current = post;

  // Not drawn while scrolled away or while the tab is hidden.
  let intersecting = true;
  const sendShown = () => post({ type: 'shown', shown: intersecting && !document.hidden });
  const visibility =
    typeof IntersectionObserver === 'undefined'
      ? null
      : new IntersectionObserver((entries) => {
          intersecting = entries.at(-1)?.isIntersecting ?? intersecting;
          sendShown();
        });
  visibility?.observe(canvas);
  document.addEventListener('visibilitychange', sendShown);
  const observer = new ResizeObserver(() => post({ type: 'resize', size: size() }));
  observer.observe(canvas);

  let stopped = false;
  const stop = () => {
    if (stopped) return;
    stopped = true;
    observer.disconnect();
    visibility?.disconnect();
    document.removeEventListener('visibilitychange', sendShown);
    if (send.current === post) send.current = null;
    post({ type: 'stop' });
  };
  const handBack = () => {
    if (stopped) return;
    stop();
    worker.terminate();
    unavailable();
  };
  worker.addEventListener('message', (event: MessageEvent<OrbWorkerReply>) => {
    if (event.data.type === 'unavailable') handBack();
  });
  // A worker script that does not load or run (a page older than the files served) draws
  // nothing: the page draws the body itself.
  worker.addEventListener('error', handBack);
  return stop;
}

/**
 * The companion's particle body: several thousand glowing points drawn with WebGL on one canvas
 * that fills its box. Prop changes reach the running frame loop through the body, so they never
 * restart it; only a new particle count sets the renderer up again.
 */
export function ParticleOrb(props: ParticleOrbProps) {
  const { className = FILL_PARENT } = props;
  const n = particleCountOf(props.particleCount);
  const boxRef = useRef<HTMLDivElement>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const bodyRef = useRef<ParticleBody | null>(null);
  const sendRef = useRef<((m: OrbWorkerMessage) => void) | null>(null);
  const latest = useRef(props);
  const offThread = useRef(props.offThread ?? false).current;

  // Runs after every render, before a new set-up, so the set-up sees the latest props.
  useEffect(() => {
    latest.current = props;
    bodyRef.current?.applyProps(bodyProps(props));
    sendRef.current?.({ type: 'props', props: bodyProps(props), topShade: props.topShade ?? 0 });
  });

  useEffect(() => {
    if (!offThread) {
      const canvas = canvasRef.current;
      return canvas ? drawOnPage(canvas, n, latest, bodyRef) : undefined;
    }
    // A canvas handed to a worker is the worker's for good, so each set-up draws on a new one.
    const box = boxRef.current;
    if (!box) return;
    const newCanvas = () => {
      const canvas = document.createElement('canvas');
      Object.assign(canvas.style, CANVAS_STYLE);
      box.replaceChildren(canvas);
      return canvas;
    };
    const first = newCanvas();
    let stop = () => {};
    const onPage = (canvas: HTMLCanvasElement) => {
      stop = drawOnPage(canvas, n, latest, bodyRef);
    };
    if (canDrawOffThread(first)) stop = drawInWorker(first, n, latest, sendRef, () => onPage(newCanvas()));
    else onPage(first);
    return () => {
      stop();
      box.replaceChildren();
    };
  }, [n, offThread]);

  if (offThread) return <div ref={boxRef} className={className} />;
  return <canvas ref={canvasRef} className={className} style={CANVAS_STYLE} />;
}

const CANVAS_STYLE = { display: 'block', width: '100%', height: '100%' } as const;

export default ParticleOrb;
