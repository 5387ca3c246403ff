import { useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import './page.css';
import { ParticleOrb, dataVizPositions, type ParticleOrbProps } from '../../../web/talk/particles';
import { ParticleBody } from '../../../web/talk/particles/body';
import { SINE, SINE_STEPS, STEPS_PER_RADIAN } from '../../../web/talk/particles/sineTable';

// Test page for the particle body. The browser tests and the benchmark drive it through
// window.particleTest: set the props, size the box, count animation frames.

interface ParticleTest {
  setProps(props: ParticleOrbProps): void;
  setBox(width: number, height: number): void;
  /** Lays the navigation bar's gradient (its classes) over a band this tall at the box's top; 0, none. */
  setBarGradient(height: number): void;
  /** Resolves with the animation frames per second measured over `ms`. */
  measureFps(ms: number): Promise<number>;
  dataVizPositions: typeof dataVizPositions;
  ParticleBody: typeof ParticleBody;
  /** The sine table the body's frame step reads (the benchmark's floor loops read it too). */
  sineTable: { SINE: Float64Array; SINE_STEPS: number; STEPS_PER_RADIAN: number };
  canvasSize(): [number, number] | null;
}

declare global {
  interface Window {
    particleTest: ParticleTest;
  }
}

const query = new URLSearchParams(location.search);
const mountOrb = query.get('orb') !== '0';

let applyProps: (p: ParticleOrbProps) => void = () => {};
let applyBox: (size: [number, number]) => void = () => {};
let applyGradient: (height: number) => void = () => {};

function Harness() {
  const [props, setProps] = useState<ParticleOrbProps>({ particleCount: 4000 });
  const [box, setBox] = useState<[number, number]>([640, 480]);
  const [gradient, setGradient] = useState(0);
  useEffect(() => {
    applyProps = setProps;
    applyBox = setBox;
    applyGradient = setGradient;
  }, []);
  useEffect(() => {
    document.body.classList.toggle('light', props.lightBackground === true);
  }, [props.lightBackground]);
  return (
    <div id="box" style={{ position: 'relative', width: box[0], height: box[1] }}>
      {mountOrb && <ParticleOrb {...props} />}
      {gradient > 0 && <div className="absolute inset-x-0 top-0 bg-gradient-to-b from-black/90 to-transparent" style={{ height: gradient }} />}
    </div>
  );
}

window.particleTest = {
  setProps: (p) => applyProps(p),
  setBox: (w, h) => applyBox([w, h]),
  setBarGradient: (height) => applyGradient(height),
  measureFps: (ms) =>
    new Promise((resolve) => {
      let frames = 0;
      let start = 0;
      const tick = (now: number) => {
        if (start === 0) start = now;
        else frames++;
        if (now - start < ms) requestAnimationFrame(tick);
        else resolve((frames * 1000) / (now - start));
      };
      requestAnimationFrame(tick);
    }),
  dataVizPositions,
  ParticleBody,
  sineTable: { SINE, SINE_STEPS, STEPS_PER_RADIAN },
  canvasSize: () => {
    const canvas = document.querySelector('canvas');
    return canvas ? [canvas.width, canvas.height] : null;
  },
};

createRoot(document.getElementById('root')!).render(<Harness />);
document.body.dataset.ready = '1';
