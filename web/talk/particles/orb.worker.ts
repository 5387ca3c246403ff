// The particle body drawn off the page's thread: the page hands its canvas over, and this worker
// steps the body and draws it on its own animation frames. Where WebGL is a software rasteriser
// every drawn frame is read back for the page's compositor, which on the page's thread would
// hold up its input for tens of milliseconds a frame; here it holds up only this worker.

import { ParticleBody } from './body';
import { FrameBudget } from './frameBudget';
import type { OrbWorkerMessage, OrbWorkerReply } from './orbWorkerProtocol';
import { createOrbRenderer, type CanvasSize, type OrbRenderer } from './renderer';

const scope = self as unknown as DedicatedWorkerGlobalScope;

const nextFrame: (cb: (now: number) => void) => void =
  typeof scope.requestAnimationFrame === 'function'
    ? (cb) => scope.requestAnimationFrame(cb)
    : (cb) => setTimeout(() => cb(performance.now()), 16);

let body: ParticleBody | null = null;
let renderer: OrbRenderer | null = null;
let size: CanvasSize | null = null;
let topShade = 0;
let shown = true;
let running = false;
const budget = new FrameBudget();

function tick(now: number): void {
  if (!running) return;
  nextFrame(tick);
  if (!shown || !body || !renderer) return;
  // A resting frame that is not drawn is stepped with the next drawn one.
  if (!body.atRest || budget.shouldDraw(now, true)) body.step(now);
  else if (body.skip(now)) return;
  if (!budget.shouldDraw(now, body.atRest)) return;
  const start = performance.now();
  renderer.draw(body);
  budget.drawn(now, performance.now() - start + now);
}

scope.addEventListener('message', (event: MessageEvent<OrbWorkerMessage>) => {
  const message = event.data;
  switch (message.type) {
    case 'start': {
      size = message.size;
      topShade = message.topShade;
      const { canvas, light } = message;
      const started = new ParticleBody(message.n, message.props, { lightBackground: light, now: performance.now() });
      body = started;
      renderer = createOrbRenderer(canvas, started.sizes, started.pos, light);
      renderer?.resize(size);
      renderer?.setTopShade(topShade);
      running = renderer !== null;
      // A lost context (GPU reset, too many contexts) comes back only when its loss is prevented;
      // meanwhile nothing is drawn.
      canvas.addEventListener('webglcontextlost', (event) => {
        event.preventDefault();
        renderer = null;
      });
      canvas.addEventListener('webglcontextrestored', () => {
        if (!running) return;
        renderer = createOrbRenderer(canvas, started.sizes, started.pos, light);
        if (size) renderer?.resize(size);
        renderer?.setTopShade(topShade);
      });
      if (running) nextFrame(tick);
      // No WebGL in a worker here: the page draws the body itself on a canvas of its own.
      else scope.postMessage({ type: 'unavailable' } satisfies OrbWorkerReply);
      break;
    }
    case 'props':
      body?.applyProps(message.props);
      topShade = message.topShade;
      renderer?.setTopShade(topShade);
      break;
    case 'resize':
      size = message.size;
      renderer?.resize(size);
      break;
    case 'shown':
      shown = message.shown;
      break;
    case 'stop':
      running = false;
      renderer?.dispose();
      renderer = null;
      body = null;
      scope.close();
      break;
  }
});
