import { describe, expect, it } from 'vitest';
import { defaultParticleCount, flowNoise, initParticles, ParticleBody, resampleCustomPositions, type BodyProps } from './body';
import { perspectiveMatrix, rotationYMatrix } from './renderer';

const FRAME = 1000 / 60;

/** Runs `frames` frames of about 16.7 ms after the first one. */
function run(body: ParticleBody, frames: number, start = 0): number {
  let now = start;
  body.step(now);
  for (let f = 0; f < frames; f++) body.step((now += FRAME));
  return now;
}

function centroidAndSpread(a: Float32Array): { c: [number, number, number]; farthest: number } {
  const n = a.length / 3;
  const c: [number, number, number] = [0, 0, 0];
  for (let i = 0; i < n; i++) for (let k = 0; k < 3; k++) c[k] = c[k]! + a[3 * i + k]! / n;
  let farthest = 0;
  for (let i = 0; i < n; i++) farthest = Math.max(farthest, Math.hypot(a[3 * i]! - c[0], a[3 * i + 1]! - c[1], a[3 * i + 2]! - c[2]));
  return { c, farthest };
}

function maxDistance(a: Float32Array, b: Float32Array, scale = 1): number {
  let d = 0;
  for (let i = 0; i < a.length; i++) d = Math.max(d, Math.abs(a[i]! - b[i]! * scale));
  return d;
}

describe('device particle count', () => {
  it.each([
    ['no navigator', undefined, 2, 10000],
    ['a phone', { userAgent: 'Mozilla/5.0 (Linux; Android 14) Mobile', maxTouchPoints: 5 }, 3, 5500],
    ['an iPad asking as a Mac', { userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X)', maxTouchPoints: 5 }, 2, 10000],
    ['a touch laptop', { userAgent: 'Mozilla/5.0 (X11; Linux x86_64)', maxTouchPoints: 10 }, 1, 5500],
    ['a low-density desktop', { userAgent: 'Mozilla/5.0 (X11; Linux x86_64)', maxTouchPoints: 0 }, 1, 6000],
    ['a desktop without a pixel ratio', { userAgent: 'Mozilla/5.0 (X11; Linux x86_64)' }, undefined, 6000],
    ['a high-density desktop', { userAgent: 'Mozilla/5.0 (X11; Linux x86_64)', maxTouchPoints: 0 }, 2, 10000],
  ] as const)('%s', (_label, nav, dpr, expected) => {
    expect(defaultParticleCount(nav, dpr)).toBe(expected);
  });
});

describe('initParticles', () => {
  it('starts every particle at rest on a shell 2 ± 0.04 with three size classes', () => {
    const n = 20000;
    const { pos, vel, base, sizes } = initParticles(n);
    expect(base).toEqual(pos);
    expect(vel.every((v) => v === 0)).toBe(true);
    const counts = [0, 0, 0];
    for (let i = 0; i < n; i++) {
      const r = Math.hypot(pos[3 * i]!, pos[3 * i + 1]!, pos[3 * i + 2]!);
      expect(r >= 1.96 - 1e-5 && r <= 2.04 + 1e-5).toBe(true);
      const s = sizes[i]!;
      expect(s >= 0.12 && s < 1.1).toBe(true);
      counts[s < 0.4 ? 0 : s < 0.75 ? 1 : 2]!++;
    }
    // Classes overlap at their edges (0.40 and 0.75), so the shares are approximate.
    expect(counts[0]! / n).toBeCloseTo(0.7, 1);
    expect(counts[2]! / n).toBeGreaterThan(0.04);
    expect(counts[2]! / n).toBeLessThan(0.12);
  });
});

describe('resampleCustomPositions', () => {
  it('gives each of 4,000 source points to two or three of 10,000 particles', () => {
    const source = new Float32Array(3 * 4000);
    for (let j = 0; j < 4000; j++) source.set([Math.cos(j), Math.sin(j), j / 1000 - 2], 3 * j);
    const out = resampleCustomPositions(source, 10000)!;
    const uses = new Map<string, number>();
    for (let i = 0; i < 10000; i++) {
      const key = `${out[3 * i]},${out[3 * i + 1]},${out[3 * i + 2]}`;
      uses.set(key, (uses.get(key) ?? 0) + 1);
    }
    expect(uses.size).toBe(4000);
    expect([...uses.values()].every((u) => u === 2 || u === 3)).toBe(true);
  });

  it('scales 8 particles of 4 points about their centroid so the farthest lies 2 from it; the centroid stays', () => {
    const source = [10, 10, 10, 14, 10, 10, 10, 16, 10, 10, 10, 7];
    const out = resampleCustomPositions(source, 8)!;
    const { c, farthest } = centroidAndSpread(out);
    expect(farthest).toBeCloseTo(2, 5);
    expect(c[0]).toBeCloseTo(11, 4);
    expect(c[1]).toBeCloseTo(11.5, 4);
    expect(c[2]).toBeCloseTo(9.25, 4);
  });

  it('leaves a cloud within 0.1 of its centroid unscaled', () => {
    const source = [1, 1, 1, 1.05, 1, 1, 1, 1.08, 1];
    expect(Array.from(resampleCustomPositions(source, 3)!)).toEqual(Array.from(new Float32Array(source)));
  });

  it.each<[string, unknown]>([
    ['nothing', undefined],
    ['an empty list', []],
    ['a record', { 0: 1, 1: 2, 2: 3, length: 3 }],
    ['a length that is not whole triples', [1, 2, 3, 4]],
    ['NaN', [0, 0, 0, Number.NaN, 1, 1]],
    ['infinity', [0, 0, 0, 1, Infinity, 1]],
    ['a text number', [0, 0, 0, '1', 1, 1]],
    ['null entries', [0, 0, 0, null, 1, 1]],
    ['a spread beyond floating point', [-1e308, 0, 0, 1e308, 0, 0]],
  ])('refuses %s', (_label, source) => {
    expect(resampleCustomPositions(source, 100)).toBeNull();
  });
});

describe('ParticleBody', () => {
  const make = (props: BodyProps = {}, n = 600, lightBackground = false) => new ParticleBody(n, props, { now: 0, lightBackground });

  it('starts on the sphere target when the shape is the sphere, on the random shell otherwise', () => {
    const sphere = make();
    expect(sphere.pos).toEqual(sphere.target);
    const cube = make({ shape: 'cube' });
    expect(cube.pos).not.toEqual(cube.target);
  });

  it('moves nothing on the first frame', () => {
    const body = make({ shape: 'torus', state: 'speaking' });
    const before = body.pos.slice();
    body.step(12345);
    expect(body.pos).toEqual(before);
    expect(body.angle).toBe(0);
  });

  it.each([
    ['idle', 1, 0, 0, 0.02],
    ['listening', 1, 0, 0, 0.02],
    ['thinking', 0, 1, 0, 0.22],
    ['speaking', 0, 0, 1, 0.07],
    ['confused', 0, 0, 0, 0],
  ])('%s settles the weights at rest %i, thinking %i, speaking %i', (state, rest, thinking, speaking, turn) => {
    const body = make({ state });
    const end = run(body, 600);
    expect(body.rest).toBeCloseTo(rest, 3);
    expect(body.thinking).toBeCloseTo(thinking, 3);
    expect(body.speaking).toBeCloseTo(speaking, 3);
    const angle = body.angle;
    body.step(end + 1000); // capped at 0.05 s
    expect((body.angle - angle) / 0.05).toBeCloseTo(turn, 3);
  });

  it('a chart faces the viewer whenever it is shown, and the turn goes on after it', () => {
    const chart: BodyProps = { shape: 'data-viz', customPositions: [-1, 0, 0, 1, 0, 0, 0, 1, 0], state: 'thinking' };
    const turnOf = (body: ParticleBody) => body.angle - Math.round(body.angle / (2 * Math.PI)) * 2 * Math.PI;
    // Shown from the start: it stays face-on however long it is shown.
    const body = make(chart);
    const shown = run(body, 6000);
    expect(Math.abs(turnOf(body))).toBeLessThan(1e-6);
    // Shown after the body has turned a third and two thirds of a turn (about 10 and 20 s
    // of thinking): it turns back to face the viewer, never showing its back.
    for (const seconds of [9.5, 19]) {
      const turned = make({ state: 'thinking' });
      const end = run(turned, seconds * 60);
      expect(Math.abs(turnOf(turned))).toBeGreaterThan(1.5);
      turned.applyProps(chart);
      run(turned, 300, end + FRAME);
      expect(Math.abs(turnOf(turned))).toBeLessThan(0.01);
    }
    // Without the chart the body turns again at its state's rate.
    body.applyProps({ state: 'thinking' });
    const angle = body.angle;
    body.step(shown + 1000);
    expect((body.angle - angle) / 0.05).toBeCloseTo(0.22, 3);
  });

  it('a form settles exactly on its target: no turbulence and no breathing', () => {
    const body = make({ shape: 'cube' });
    run(body, 900);
    expect(maxDistance(body.pos, body.target)).toBeLessThan(1e-3);
  });

  it('the plain sphere drifts through the turbulence while idle', () => {
    const body = make();
    run(body, 300);
    expect(maxDistance(body.pos, body.target)).toBeGreaterThan(0.02);
  });

  it('the pure thinking state has no turbulence and draws the body in to 96 %', () => {
    const body = make({ state: 'thinking' });
    run(body, 1200);
    expect(maxDistance(body.pos, body.target, 0.96)).toBeLessThan(1e-3);
  });

  it('an unknown state lets the particles coast to rest where they are', () => {
    const body = make({ state: 'speaking' });
    let now = run(body, 60);
    body.applyProps({ state: 'gone' });
    now = run(body, 600, now);
    const settled = body.pos.slice();
    run(body, 60, now);
    expect(maxDistance(body.pos, settled)).toBeLessThan(1e-3);
    expect(body.vel.every((v) => Math.abs(v) < 1e-4)).toBe(true);
  });

  it('morphs the base toward the target with a time constant of 2/3 s', () => {
    const body = make({ shape: 'ring' }, 200);
    const start = body.base.slice();
    const target = body.target;
    let now = 0;
    body.step(now);
    for (let f = 0; f < 40; f++) body.step((now += 1000 / 60));
    // 40 frames of 1/60 s: 1 − e^(−1.5·2/3) = 63 %.
    for (const i of [0, 100, 299, 599]) {
      expect((body.base[i]! - start[i]!) / (target[i]! - start[i]!)).toBeCloseTo(1 - Math.exp(-1), 3);
    }
  });

  it('caps the time step at 0.05 s after a pause', () => {
    const body = make({ shape: 'ring' }, 200);
    const start = body.base.slice();
    body.step(0);
    body.step(60_000);
    const i = 7;
    expect((body.base[i]! - start[i]!) / (body.target[i]! - start[i]!)).toBeCloseTo(1 - Math.exp(-1.5 * 0.05), 5);
  });

  it('custom positions given at set-up are the first target; removing them gives a fresh named shape', () => {
    const custom = Array.from({ length: 300 }, (_, i) => (i % 3 === 0 ? i / 100 : 0.5));
    const body = make({ shape: 'data-viz', customPositions: custom }, 100);
    expect(body.target).toEqual(resampleCustomPositions(custom, 100));
    body.applyProps({ shape: 'data-viz' });
    const radii = Array.from({ length: 100 }, (_, i) => Math.hypot(body.target[3 * i]!, body.target[3 * i + 1]!, body.target[3 * i + 2]!));
    expect(Math.min(...radii)).toBeGreaterThan(1.95);
    expect(Math.max(...radii)).toBeLessThan(2.05);
  });

  it('keeps its last good layout when custom positions are unusable', () => {
    const good = [0, 0, 0, 3, 0, 0];
    const body = make({ customPositions: good }, 50);
    const target = body.target;
    for (const bad of [[Number.NaN, 0, 0], [1, 2], [], [0, Infinity, 0, 1, 1, 1]]) {
      body.applyProps({ customPositions: bad });
      expect(body.target).toBe(target);
    }
    run(body, 30);
    expect(body.pos.every(Number.isFinite)).toBe(true);
  });

  it('a new shape name gives a new target; the same props give no new sample', () => {
    const props = { shape: 'cube' };
    const body = make(props);
    const cube = body.target;
    body.applyProps({ shape: 'cube' });
    expect(body.target).toBe(cube);
    body.applyProps({ shape: 'heart' });
    expect(body.target).not.toBe(cube);
    expect(body.formShown).toBe(true);
    body.applyProps({ shape: 'sphere' });
    expect(body.formShown).toBe(false);
  });

  it('fades to a new colour at 3 % per frame and keeps it when the colour is removed', () => {
    const body = make({ color: [0, 0, 0] });
    body.applyProps({ color: [1, 0.5, 0] });
    body.step(0);
    expect(body.color[0]).toBeCloseTo(0.03, 6);
    expect(body.color[1]).toBeCloseTo(0.015, 6);
    run(body, 300, 0);
    body.applyProps({});
    run(body, 300, 10_000);
    expect(body.color[0]).toBeCloseTo(1, 3);
    for (const bad of [[Number.NaN, 0, 0], [1, 2], 'red']) {
      body.applyProps({ color: bad as unknown as number[] });
      run(body, 100, 20_000);
      expect(body.color[0]).toBeCloseTo(1, 3);
    }
  });

  it('light mode follows the palette of the voice state', () => {
    const body = make({ state: 'thinking', color: [1, 1, 1] }, 50, true);
    run(body, 400);
    expect(Array.from(body.color).map((c) => +c.toFixed(3))).toEqual([0.06, 0.2, 0.6]);
    body.applyProps({ state: 'constructor' });
    run(body, 400, 10_000);
    expect(Array.from(body.color).map((c) => +c.toFixed(3))).toEqual([0.05, 0.38, 0.1]);
  });

  it('shapeLoading alone runs the pulse; an animation wins over it', () => {
    const body = make({ shapeLoading: true });
    run(body, 2);
    const r = Math.hypot(body.base[0]!, body.base[1]!, body.base[2]!);
    expect(r).toBeGreaterThanOrEqual(2.7 - 1e-5);
    expect(r).toBeLessThanOrEqual(2.94 + 1e-5);
    body.applyProps({ shapeLoading: true, animation: 'tornado' });
    run(body, 2, 100);
    expect(body.base[1]).toBeCloseTo(-1.75, 5);
  });

  it('an unknown animation drives nothing and the body morphs to its target', () => {
    const body = make({ shape: 'cube', animation: 'moonwalk' });
    run(body, 900);
    expect(maxDistance(body.pos, body.target)).toBeLessThan(1e-3);
  });

  it('the sound level swells the resting sphere, not a form', () => {
    const meanRadius = (b: ParticleBody) => {
      let sum = 0;
      for (let i = 0; i < b.n; i++) sum += Math.hypot(b.pos[3 * i]!, b.pos[3 * i + 1]!, b.pos[3 * i + 2]!);
      return sum / b.n;
    };
    const quiet = make({ amplitude: 0 }, 2000);
    const loud = make({ amplitude: 1 }, 2000);
    run(quiet, 240);
    run(loud, 240);
    // 1 + 0.12·amplitude on a sphere of radius 2.
    expect(meanRadius(loud) - meanRadius(quiet)).toBeGreaterThan(0.18);
    const form = make({ shape: 'star', amplitude: 1 }, 500);
    run(form, 900);
    expect(maxDistance(form.pos, form.target)).toBeLessThan(1e-3);
  });

  it('bad amplitudes never reach the positions', () => {
    const body = make({ amplitude: Number.NaN });
    run(body, 10);
    body.applyProps({ amplitude: Infinity });
    run(body, 10, 1000);
    expect(body.pos.every(Number.isFinite)).toBe(true);
  });

  it.each<[string, BodyProps, number, boolean]>([
    ['idle', { state: 'idle' }, 4, true],
    ['listening', { state: 'listening' }, 4, true],
    ['listening in light mode', { state: 'listening' }, 4, true],
    ['thinking', { state: 'thinking' }, 4, false],
    ['speaking', { state: 'speaking', amplitude: 0.4 }, 4, false],
    // A form rests once its morph is done (several seconds from the sphere), not before.
    ['a shape', { shape: 'cube' }, 4, false],
    ['a shape', { shape: 'grid' }, 15, true],
    ['a chart', { shape: 'data-viz', customPositions: [-1, 0, 0, 1, 0, 0, 0, 1, 0] }, 4, false],
    ['a chart', { shape: 'data-viz', customPositions: [-1, 0, 0, 1, 0, 0, 0, 1, 0] }, 15, true],
    ['a shape while listening', { state: 'listening', shape: 'star' }, 15, true],
    ['a shape while thinking', { state: 'thinking', shape: 'star' }, 15, false],
    ['an animation', { animation: 'orbit' }, 15, false],
    ['a shape loading', { shapeLoading: true }, 15, false],
  ])('%s: at rest after %i s is %s', (label, props, seconds, resting) => {
    // In light mode the colour first fades from the colour reference to the palette.
    const body = make(props, 600, label.includes('light'));
    run(body, 60 * seconds);
    expect(body.atRest).toBe(resting);
  });

  it('comes to rest a moment after it is calm, and leaves it at once when something moves', () => {
    const body = make({ state: 'speaking', amplitude: 0.3 });
    let now = run(body, 60);
    body.applyProps({ state: 'listening', amplitude: 0 });
    // The speaking weight fades first (a quarter-second time constant); then the body is calm.
    const restAt = () => {
      for (let f = 0; f < 600; f++) {
        body.step((now += FRAME));
        if (body.atRest) return f;
      }
      return -1;
    };
    const frames = restAt();
    expect(frames).toBeGreaterThan(60);
    expect(frames).toBeLessThan(240);
    // The user speaks: a sound level that changes moves the body, drawn on every frame again.
    body.setAmplitude(0.2);
    body.step((now += FRAME));
    expect(body.atRest).toBe(false);
    body.step((now += FRAME));
    expect(body.atRest).toBe(false);
    // Steady again: at rest after the hold (about a quarter of a second).
    expect(restAt()).toBeGreaterThan(10);
  });

  it('after a form the base morphs back onto the sphere exactly and the body rests again', () => {
    const body = make({ shape: 'star' });
    let now = run(body, 120);
    body.applyProps({});
    for (let f = 0; f < 60 * 30 && !body.atRest; f++) body.step((now += FRAME));
    expect(body.atRest).toBe(true);
    expect(body.base).toEqual(body.target);
  });

  it('allocates nothing per frame: the same buffers stay in place', () => {
    const body = make({ animation: 'vortex' });
    const { pos, vel, base } = body;
    run(body, 5);
    expect(body.pos).toBe(pos);
    expect(body.vel).toBe(vel);
    expect(body.base).toBe(base);
  });
});

/**
 * The frame step of the plain sphere written straight from its formulas, with Math.sin noise and
 * 64-bit arithmetic: the oracle the body's frames are held to.
 */
class ExactSphere {
  pos: Float64Array;
  vel: Float64Array;
  base: Float64Array;
  rest = 1;
  thinking = 0;
  speaking = 0;
  previous: number | null = null;
  constructor(body: ParticleBody, public state = 'idle', public amplitude = 0) {
    this.pos = Float64Array.from(body.pos);
    this.vel = Float64Array.from(body.vel);
    this.base = Float64Array.from(body.base);
  }
  step(now: number, target: Float32Array): void {
    const dt = this.previous === null ? 0 : Math.min(0.05, Math.max(0, (now - this.previous) / 1000));
    this.previous = now;
    const t = now / 1000;
    const k = 1 - Math.exp(-4 * dt);
    const s = this.state;
    this.rest += ((s === 'idle' || s === 'listening' ? 1 : 0) - this.rest) * k;
    this.thinking += ((s === 'thinking' ? 1 : 0) - this.thinking) * k;
    this.speaking += ((s === 'speaking' ? 1 : 0) - this.speaking) * k;
    const { rest, thinking, speaking } = this;
    const morph = 1 - Math.exp(-1.5 * dt);
    for (let i = 0; i < this.base.length; i++) this.base[i]! += (target[i]! - this.base[i]!) * morph;
    const stiffness = 8 * rest + 10 * thinking + 4.5 * speaking;
    const strength = 0.1 * rest + 0.03 * thinking + 0.15 * speaking;
    const swell = 1 + (0.07 * (0.5 + 0.5 * Math.sin(2.1 * t)) + 0.12 * this.amplitude) * rest;
    const spread = (rest + 0.96 * thinking + speaking) * swell;
    const damping = Math.exp(-6 * dt);
    const noise = [0, 0, 0];
    for (let i = 0; i < this.pos.length; i += 3) {
      if (strength > 0.03) flowNoise(this.pos[i]!, this.pos[i + 1]!, this.pos[i + 2]!, t, noise);
      else noise.fill(0);
      for (let c = 0; c < 3; c++) {
        const force = (this.base[i + c]! * spread - this.pos[i + c]!) * stiffness + noise[c]! * strength;
        this.vel[i + c] = (this.vel[i + c]! + force * dt) * damping;
        this.pos[i + c]! += this.vel[i + c]!;
      }
    }
  }
}

describe('frames against the exact formulas', () => {
  it('the sphere follows its exact frame step through every voice state, turbulence included', () => {
    const body = new ParticleBody(2000, {}, { now: 0 });
    const exact = new ExactSphere(body);
    let now = 0;
    const script: Array<[string, number, number]> = [
      ['idle', 0, 240],
      ['listening', 0.6, 120],
      ['speaking', 0.3, 240],
      ['thinking', 0, 180],
      ['idle', 0, 240],
    ];
    let worst = 0;
    let drift = 0;
    for (const [state, amplitude, frames] of script) {
      body.applyProps({ state, amplitude });
      exact.state = state;
      exact.amplitude = amplitude;
      for (let f = 0; f < frames; f++) {
        body.step(now);
        exact.step(now, body.target);
        now += FRAME;
      }
      for (let i = 0; i < body.pos.length; i++) {
        worst = Math.max(worst, Math.abs(body.pos[i]! - exact.pos[i]!));
        drift = Math.max(drift, Math.abs(body.pos[i]! - body.target[i]!));
      }
    }
    // The turbulence moved the particles by tenths; the two steps agree to 32-bit rounding.
    expect(drift).toBeGreaterThan(0.02);
    expect(worst).toBeLessThan(2e-5);
  });
});

describe('resting frames held back', () => {
  it.each([
    ['every other frame at 60 Hz', 1000 / 60, 2],
    ['four frames in five at 144 Hz', 1000 / 144, 5],
  ])('%s: the points follow the exact frame-by-frame step to a hair', (_label, interval, every) => {
    const body = new ParticleBody(2000, { state: 'listening' }, { now: 0 });
    const exact = new ExactSphere(body, 'listening');
    let now = 0;
    let held = 0;
    for (let f = 0; f < 60 * 12; f++, now += interval) {
      exact.step(now, body.target);
      if (f % every !== 0 && body.atRest && body.skip(now)) held++;
      else body.step(now);
    }
    body.step(now);
    exact.step(now, body.target);
    expect(held).toBeGreaterThan(((every - 1) / every) * 60 * 10);
    let worst = 0;
    let moved = 0;
    for (let i = 0; i < body.pos.length; i++) {
      worst = Math.max(worst, Math.abs(body.pos[i]! - exact.pos[i]!));
      moved = Math.max(moved, Math.abs(body.pos[i]! - body.target[i]!));
    }
    // The turbulence moved the points by hundredths or more; the held-back frames keep them
    // within a few ten-thousandths of a unit of the exact step (a tenth of a pixel is 0.0007
    // units on a 1,600-pixel-tall canvas), however long the rest lasts.
    expect(moved).toBeGreaterThan(0.01);
    expect(worst).toBeLessThan(5e-4);
  });

  it.each<[string, (body: ParticleBody) => void]>([
    ['a new sound level', (body) => body.setAmplitude(0.3)],
    ['a new voice state', (body) => body.applyProps({ state: 'speaking' })],
    ['a new colour', (body) => body.applyProps({ state: 'listening', color: [0.5, 0.1, 0.1] })],
    ['a new form', (body) => body.applyProps({ state: 'listening', shape: 'cube' })],
    ['an animation', (body) => body.applyProps({ state: 'listening', animation: 'orbit' })],
  ])('%s is stepped at once and ends the rest', (_label, change) => {
    const body = new ParticleBody(300, { state: 'listening' }, { now: 0 });
    const now = run(body, 120);
    expect(body.atRest).toBe(true);
    expect(body.skip(now + FRAME)).toBe(true);
    change(body);
    const before = body.pos.slice();
    expect(body.skip(now + 2 * FRAME)).toBe(false);
    expect(body.atRest).toBe(false);
    expect(body.pos).not.toEqual(before);
  });
});

describe('matrices', () => {
  it('perspective puts a point 10 in front at the centre and rotation turns x into −z', () => {
    const p = perspectiveMatrix(Math.PI / 3, 2, 0.1, 100);
    const c = 1 / Math.tan(Math.PI / 6);
    expect(p[0]).toBeCloseTo(c / 2, 6);
    expect(p[5]).toBeCloseTo(c, 6);
    expect(p[11]).toBe(-1);
    const r = rotationYMatrix(Math.PI / 2);
    // Column-major: x' = x·cos + z·sin, z' = z·cos − x·sin, so (1, 0, 0) goes to (0, 0, −1).
    expect(r[0]).toBeCloseTo(0, 9);
    expect(r[2]).toBeCloseTo(-1, 9);
    expect(r[8]).toBeCloseTo(1, 9);
  });
});
