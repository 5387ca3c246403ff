import { act, render } from '@testing-library/react';
import { Profiler } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import ParticleOrbDefault, { ANIMATION_NAMES, ParticleOrb, dataVizPositions } from './index';
import { ParticleBody } from './body';
import { AmplitudeOrb } from '../speech/AmplitudeOrb';
import { HERO_BODY } from '../../site/home/HomePage';

/** A WebGL context that records calls; compile and link results are set per test. */
function fakeGl(options: { compiles?: boolean; links?: boolean } = {}) {
  const calls: Array<[string, unknown[]]> = [];
  const constants: Record<string, number> = { VERTEX_SHADER: 1, FRAGMENT_SHADER: 2, ARRAY_BUFFER: 3, COMPILE_STATUS: 4, LINK_STATUS: 5, POINTS: 0, TRIANGLE_STRIP: 5 };
  const gl = new Proxy(
    {},
    {
      get(_target, name: string) {
        if (name in constants) return constants[name];
        return (...args: unknown[]) => {
          calls.push([name, args]);
          if (name === 'getShaderParameter') return options.compiles ?? true;
          if (name === 'getProgramParameter') return options.links ?? true;
          if (name === 'getShaderInfoLog') return 'bad shader';
          if (name === 'getProgramInfoLog') return 'bad program';
          if (name === 'getAttribLocation') return 0;
          return {};
        };
      },
    },
  );
  return { gl, calls, count: (name: string) => calls.filter(([n]) => n === name).length };
}

class FakeResizeObserver {
  static instances: FakeResizeObserver[] = [];
  observed: Element[] = [];
  disconnected = false;
  constructor(readonly callback: () => void) {
    FakeResizeObserver.instances.push(this);
  }
  observe(el: Element) {
    this.observed.push(el);
  }
  disconnect() {
    this.disconnected = true;
  }
}

/** An IntersectionObserver whose reports the test sends; returns the sender. */
function stubIntersectionObserver(): (entries: Array<{ isIntersecting: boolean }>) => void {
  let report: (entries: Array<{ isIntersecting: boolean }>) => void = () => {};
  vi.stubGlobal(
    'IntersectionObserver',
    class {
      constructor(callback: typeof report) {
        report = callback;
      }
      observe() {}
      disconnect() {}
    },
  );
  return (entries) => report(entries);
}

describe('ParticleOrb', () => {
  let frames: Map<number, FrameRequestCallback>;
  let nextFrame: number;

  beforeEach(() => {
    frames = new Map();
    nextFrame = 1;
    FakeResizeObserver.instances = [];
    vi.stubGlobal('ResizeObserver', FakeResizeObserver);
    vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => {
      frames.set(nextFrame, cb);
      return nextFrame++;
    });
    vi.stubGlobal('cancelAnimationFrame', (id: number) => frames.delete(id));
    return () => vi.unstubAllGlobals();
  });

  const runFrames = (count: number, start = 0) => {
    for (let i = 0; i < count; i++) {
      const pending = [...frames.entries()];
      frames.clear();
      for (const [, cb] of pending) cb(start + i * 16);
    }
  };

  it('exports the component as the default and the animation names beside it', () => {
    expect(ParticleOrbDefault).toBe(ParticleOrb);
    expect(ANIMATION_NAMES.has('tornado')).toBe(true);
    expect(dataVizPositions(undefined, 64)).toHaveLength(192);
  });

  it('without WebGL logs the message, renders only the canvas and draws nothing', () => {
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { container } = render(<ParticleOrb />);
    expect(error).toHaveBeenCalledWith('ParticleOrb: WebGL not supported');
    expect(container.children).toHaveLength(1);
    const canvas = container.firstElementChild as HTMLCanvasElement;
    expect(canvas.tagName).toBe('CANVAS');
    expect(canvas.className).toBe('absolute inset-0');
    expect(canvas.style.display).toBe('block');
    expect(frames.size).toBe(0);
    expect(FakeResizeObserver.instances).toHaveLength(0);
  });

  it('asks for a context with alpha, without premultiplied alpha, multisampling or the depth buffer it never uses', () => {
    const { gl } = fakeGl();
    const getContext = vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(gl as WebGLRenderingContext);
    render(<ParticleOrb particleCount={100} className="orb" />);
    expect(getContext).toHaveBeenCalledWith('webgl', { alpha: true, premultipliedAlpha: false, depth: false, antialias: false });
  });

  it('logs a compile failure, goes on to link, and on a link failure deletes the program and draws nothing', () => {
    const fake = fakeGl({ compiles: false, links: false });
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(fake.gl as WebGLRenderingContext);
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    render(<ParticleOrb particleCount={100} />);
    expect(error).toHaveBeenCalledWith('Shader compile:', 'bad shader');
    expect(error).toHaveBeenCalledWith('Shader link:', 'bad program');
    expect(fake.count('linkProgram')).toBe(1);
    expect(fake.count('deleteProgram')).toBe(1);
    expect(frames.size).toBe(0);
  });

  it('draws every frame while the body moves; prop changes never restart the loop; a new particle count sets up again', () => {
    const fake = fakeGl();
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(fake.gl as WebGLRenderingContext);
    const { rerender, unmount } = render(<ParticleOrb particleCount={100} />);
    runFrames(3);
    expect(fake.count('drawArrays')).toBe(3);
    expect(fake.calls.filter(([n]) => n === 'drawArrays').at(-1)![1]).toEqual([0, 0, 100]);

    rerender(<ParticleOrb particleCount={100} shape="cube" color={[1, 0, 0]} state="thinking" animation="orbit" />);
    expect(fake.count('createProgram')).toBe(1);
    expect(frames.size).toBe(1);
    runFrames(2, 100);
    expect(fake.count('drawArrays')).toBe(5);

    rerender(<ParticleOrb particleCount={250} />);
    expect(fake.count('createProgram')).toBe(2);
    expect(FakeResizeObserver.instances[0]!.disconnected).toBe(true);
    runFrames(1, 200);
    expect(fake.calls.filter(([n]) => n === 'drawArrays').at(-1)![1]).toEqual([0, 0, 250]);

    unmount();
    expect(frames.size).toBe(0);
    expect(FakeResizeObserver.instances[1]!.disconnected).toBe(true);
  });

  it('at rest draws every other frame, the frames between stepped with the drawn ones; speaking draws every frame again at once', () => {
    const fake = fakeGl();
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(fake.gl as WebGLRenderingContext);
    const steps = vi.spyOn(ParticleBody.prototype, 'step');
    const held = vi.spyOn(ParticleBody.prototype, 'skip');
    const { rerender } = render(<ParticleOrb particleCount={100} state="listening" />);
    // A second settles the body; the next 60 frames are at rest.
    runFrames(60);
    const drawnBefore = fake.count('drawArrays');
    steps.mockClear();
    held.mockClear();
    runFrames(60, 60 * 16);
    expect(steps).toHaveBeenCalledTimes(30);
    expect(held.mock.results.filter((r) => r.value === true)).toHaveLength(30);
    expect(fake.count('drawArrays') - drawnBefore).toBe(30);
    // The first frame after the change draws, whichever frame it falls on.
    rerender(<ParticleOrb particleCount={100} state="speaking" />);
    runFrames(10, 120 * 16);
    expect(fake.count('drawArrays') - drawnBefore).toBe(40);
  });

  it("the home page's lattice draws every frame while it forms, then on the resting frames only", () => {
    const fake = fakeGl();
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(fake.gl as WebGLRenderingContext);
    render(<ParticleOrb {...HERO_BODY} />);
    const second = 60;
    runFrames(second);
    expect(fake.count('drawArrays')).toBe(second);
    // Formed well within 15 s; from then on 30 frames a second, on the talk page's frames.
    runFrames(14 * second, second * 16);
    const drawnBefore = fake.count('drawArrays');
    runFrames(2 * second, 15 * second * 16);
    expect(fake.count('drawArrays') - drawnBefore).toBe(second);
  });

  it('uploads only finite positions, whatever the custom positions and colour say', () => {
    const fake = fakeGl();
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(fake.gl as WebGLRenderingContext);
    const { rerender } = render(<ParticleOrb particleCount={64} customPositions={dataVizPositions({ kind: 'bars', values: [1, 2] }, 64)} />);
    runFrames(2);
    rerender(<ParticleOrb particleCount={64} customPositions={[Number.NaN, 1, 2]} color={[Infinity, 0, 0]} amplitude={Number.NaN} />);
    runFrames(30, 100);
    for (const [name, args] of fake.calls) {
      if (name === 'bufferSubData') expect((args[2] as Float32Array).every(Number.isFinite)).toBe(true);
      if (name === 'uniform3f') expect(args.slice(1).every((v) => Number.isFinite(v))).toBe(true);
    }
  });

  it("the talk page's level reaches the body each frame without a React render; a hidden canvas draws nothing", () => {
    const fake = fakeGl();
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(fake.gl as WebGLRenderingContext);
    const report = stubIntersectionObserver();
    const levels = vi.spyOn(ParticleBody.prototype, 'setAmplitude');
    const holder = { current: 0 };
    let renders = 0;
    render(
      <Profiler id="orb" onRender={() => renders++}>
        <AmplitudeOrb ampRef={holder} particleCount={64} />
      </Profiler>,
    );
    for (const level of [0.1, 0.3, 0.2]) {
      holder.current = level;
      runFrames(1);
    }
    expect(levels.mock.calls.map(([level]) => level)).toEqual([0.1, 0.3, 0.2]);
    expect(renders).toBe(1);
    expect(fake.count('drawArrays')).toBe(3);

    report([{ isIntersecting: false }]);
    runFrames(5, 100);
    expect(fake.count('drawArrays')).toBe(3);
    report([{ isIntersecting: true }]);
    runFrames(1, 200);
    expect(fake.count('drawArrays')).toBe(4);
  });

  it('off the page\'s thread hands a canvas to a worker, forwards props, sizes and visibility, stops it on unmount, and draws itself when the worker cannot', () => {
    const fake = fakeGl();
    const getContext = vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(fake.gl as WebGLRenderingContext);
    const offscreen = { kind: 'offscreen' };
    const transfer = vi.fn(() => offscreen);
    HTMLCanvasElement.prototype.transferControlToOffscreen = transfer as unknown as () => OffscreenCanvas;
    vi.stubGlobal('OffscreenCanvas', class {});
    const report = stubIntersectionObserver();
    const workers: FakeWorker[] = [];
    class FakeWorker extends EventTarget {
      posted: Array<{ message: Record<string, unknown>; transfer: unknown[] }> = [];
      constructor(readonly url: URL) {
        super();
        workers.push(this);
      }
      terminated = false;
      postMessage(message: Record<string, unknown>, transfer: unknown[] = []) {
        this.posted.push({ message, transfer });
      }
      terminate() {
        this.terminated = true;
      }
      types() {
        return this.posted.map((p) => p.message.type);
      }
    }
    vi.stubGlobal('Worker', FakeWorker);
    try {
      const { container, rerender, unmount } = render(<ParticleOrb {...HERO_BODY} />);
      expect(workers).toHaveLength(1);
      const worker = workers[0]!;
      const start = worker.posted[0]!;
      expect(start.message).toMatchObject({ type: 'start', canvas: offscreen, n: HERO_BODY.particleCount, props: { state: 'idle', shape: 'grid' } });
      expect(start.transfer).toEqual([offscreen]);
      // The page itself neither draws nor asks for frames.
      expect(getContext).not.toHaveBeenCalled();
      expect(frames.size).toBe(0);

      rerender(<ParticleOrb {...HERO_BODY} state="speaking" />);
      expect(worker.posted.at(-1)!.message).toMatchObject({ type: 'props', props: { state: 'speaking', shape: 'grid' } });
      act(() => FakeResizeObserver.instances[0]!.callback());
      expect(worker.posted.at(-1)!.message.type).toBe('resize');
      report([{ isIntersecting: false }]);
      expect(worker.posted.at(-1)!.message).toEqual({ type: 'shown', shown: false });

      unmount();
      expect(worker.types().at(-1)).toBe('stop');
      expect(container.querySelector('canvas')).toBeNull();

      // A worker without WebGL: the page draws on a new canvas of its own.
      const again = render(<ParticleOrb {...HERO_BODY} />);
      const handedOver = again.container.querySelector('canvas');
      const second = workers[1]!;
      act(() => void second.dispatchEvent(new MessageEvent('message', { data: { type: 'unavailable' } })));
      expect(second.types().at(-1)).toBe('stop');
      expect(again.container.querySelectorAll('canvas')).toHaveLength(1);
      expect(again.container.querySelector('canvas')).not.toBe(handedOver);
      runFrames(2);
      expect(fake.count('drawArrays')).toBe(2);
      again.unmount();

      // A worker whose script fails to load or run: the same.
      const third = render(<ParticleOrb {...HERO_BODY} />);
      act(() => void workers[2]!.dispatchEvent(new Event('error')));
      expect(workers[2]!.terminated).toBe(true);
      expect(third.container.querySelectorAll('canvas')).toHaveLength(1);
      runFrames(1);
      expect(fake.count('drawArrays')).toBe(3);
    } finally {
      delete (HTMLCanvasElement.prototype as Partial<HTMLCanvasElement>).transferControlToOffscreen;
    }
  });

  it('the worker draws on the canvas it was handed with the top shade asked for, and again after its lost context comes back', async () => {
    const fake = fakeGl();
    const canvas = Object.assign(new EventTarget(), { width: 0, height: 0, getContext: () => fake.gl });
    await import('./orb.worker');
    const send = (data: unknown) => self.dispatchEvent(new MessageEvent('message', { data }));
    const draws = () => fake.calls.filter(([n]) => n === 'drawArrays').map(([, args]) => (args[0] === 5 ? 'shade' : 'points'));
    // The shade's foot in clip space: 25 CSS px of 100 at a ratio of 2 are 50 of 200 pixels.
    const foot = () => fake.calls.filter(([n]) => n === 'uniform1f').at(-1)![1][1];
    send({ type: 'start', canvas, n: 64, props: { state: 'speaking' }, light: false, size: { width: 200, height: 100, ratio: 2 }, topShade: 25 });
    expect([canvas.width, canvas.height]).toEqual([400, 200]);
    runFrames(1);
    expect(draws()).toEqual(['points', 'shade']);
    expect(foot()).toBe(0.5);

    const lost = new Event('webglcontextlost', { cancelable: true });
    canvas.dispatchEvent(lost);
    expect(lost.defaultPrevented).toBe(true);
    runFrames(3, 100);
    expect(draws()).toHaveLength(2);
    canvas.dispatchEvent(new Event('webglcontextrestored'));
    runFrames(1, 500);
    expect(draws()).toEqual(['points', 'shade', 'points', 'shade']);

    send({ type: 'props', props: { state: 'speaking' }, topShade: 0 });
    runFrames(1, 600);
    expect(draws().slice(4)).toEqual(['points']);
  });

  it('sizes the backing store from the CSS size times the pixel ratio capped at 2', () => {
    const fake = fakeGl();
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(fake.gl as WebGLRenderingContext);
    vi.stubGlobal('devicePixelRatio', 3);
    const { container } = render(<ParticleOrb particleCount={64} />);
    const canvas = container.firstElementChild as HTMLCanvasElement;
    Object.defineProperty(canvas, 'clientWidth', { value: 300, configurable: true });
    Object.defineProperty(canvas, 'clientHeight', { value: 150, configurable: true });
    act(() => FakeResizeObserver.instances[0]!.callback());
    expect([canvas.width, canvas.height]).toEqual([600, 300]);
    expect(fake.calls.filter(([n]) => n === 'viewport').at(-1)![1]).toEqual([0, 0, 600, 300]);
  });
});
