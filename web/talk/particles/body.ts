// The particle body's simulation, free of WebGL so it can be tested and measured on its own:
// the particle buffers, the target form, the voice-state weights, the spring integration with
// turbulence and the colour easing. The renderer only uploads `pos` and draws.

import { ANIMATIONS, animPulse, type Animation } from './animations';
import { shapePositions } from './shapes';

export type Rgb = readonly [number, number, number];

const FULL_TURN = 2 * Math.PI;

/** Dark-mode colour when none is given. */
export const DEFAULT_COLOR: Rgb = [0.02, 0.18, 0.04];

const LIGHT_PALETTE: ReadonlyMap<string, Rgb> = new Map<string, Rgb>([
  ['thinking', [0.06, 0.2, 0.6]],
  ['speaking', [0.08, 0.48, 0.1]],
  ['listening', [0.06, 0.45, 0.12]],
]);
const LIGHT_DEFAULT: Rgb = [0.05, 0.38, 0.1];

export interface NavigatorLike {
  userAgent?: string;
  maxTouchPoints?: number;
}

/** Particle count by device class: phones and tablets, low-density screens, everything else. */
export function defaultParticleCount(nav: NavigatorLike | undefined, devicePixelRatio: number | undefined): number {
  if (!nav) return 10000;
  const ua = nav.userAgent ?? '';
  const touch = (nav.maxTouchPoints ?? 0) > 1 && !/Macintosh/i.test(ua);
  if (/iPhone|iPad|iPod|Android|Mobile/i.test(ua) || touch) return 5500;
  if ((devicePixelRatio || 1) < 1.5) return 6000;
  return 10000;
}

export interface ParticleBuffers {
  pos: Float32Array;
  vel: Float32Array;
  base: Float32Array;
  sizes: Float32Array;
}

/** Every particle on a random shell 2 ± 0.04, at rest, with a mixture of three sizes. */
export function initParticles(n: number): ParticleBuffers {
  const pos = new Float32Array(3 * n);
  const vel = new Float32Array(3 * n);
  const base = new Float32Array(3 * n);
  const sizes = new Float32Array(n);
  for (let i = 0; i < n; i++) {
    const phi = 2 * Math.PI * Math.random();
    const theta = Math.acos(1 - 2 * Math.random());
    const r = 2 + (Math.random() - 0.5) * 0.08;
    pos[3 * i] = base[3 * i] = r * Math.sin(theta) * Math.cos(phi);
    pos[3 * i + 1] = base[3 * i + 1] = r * Math.sin(theta) * Math.sin(phi);
    pos[3 * i + 2] = base[3 * i + 2] = r * Math.cos(theta);
    const pick = Math.random();
    const u = Math.random();
    sizes[i] = pick < 0.7 ? 0.12 + 0.28 * u : pick < 0.93 ? 0.4 + 0.35 * u : 0.75 + 0.35 * u;
  }
  return { pos, vel, base, sizes };
}

/** A usable position list: whole x, y, z triples of finite numbers, at least one point. */
export function isPositionList(v: unknown): v is ArrayLike<number> {
  if (!(v instanceof Float32Array || v instanceof Float64Array || Array.isArray(v))) return false;
  if (v.length < 3 || v.length % 3 !== 0) return false;
  for (let i = 0; i < v.length; i++) {
    const x: unknown = v[i];
    if (typeof x !== 'number' || !Number.isFinite(x)) return false;
  }
  return true;
}

/** A usable colour: three finite numbers, clamped to [0, 1]. */
export function toColor(v: unknown): Rgb | null {
  if (!Array.isArray(v) && !(v instanceof Float32Array)) return null;
  if (v.length !== 3) return null;
  const out: number[] = [];
  for (let i = 0; i < 3; i++) {
    const x: unknown = v[i];
    if (typeof x !== 'number' || !Number.isFinite(x)) return null;
    out.push(Math.min(1, Math.max(0, x)));
  }
  return [out[0]!, out[1]!, out[2]!];
}

/**
 * Custom positions resampled to n particles (particle i takes source point ⌊i·M/n⌋) and scaled
 * about their centroid so the farthest point lies 2 from it; a cloud within 0.1 of its centroid
 * keeps its size. Returns null when the list is unusable or the result would not be finite.
 */
export function resampleCustomPositions(source: unknown, n: number): Float32Array | null {
  if (!isPositionList(source)) return null;
  const M = source.length / 3;
  const out = new Float32Array(3 * n);
  let cx = 0;
  let cy = 0;
  let cz = 0;
  for (let i = 0; i < n; i++) {
    const s = 3 * Math.floor((i * M) / n);
    out[3 * i] = source[s]!;
    out[3 * i + 1] = source[s + 1]!;
    out[3 * i + 2] = source[s + 2]!;
    cx += out[3 * i]!;
    cy += out[3 * i + 1]!;
    cz += out[3 * i + 2]!;
  }
  cx /= n;
  cy /= n;
  cz /= n;
  let farthest = 0;
  for (let i = 0; i < n; i++) {
    farthest = Math.max(farthest, Math.hypot(out[3 * i]! - cx, out[3 * i + 1]! - cy, out[3 * i + 2]! - cz));
  }
  if (!Number.isFinite(farthest)) return null;
  if (farthest > 0.1) {
    const k = 2 / farthest;
    for (let i = 0; i < n; i++) {
      out[3 * i] = cx + (out[3 * i]! - cx) * k;
      out[3 * i + 1] = cy + (out[3 * i + 1]! - cy) * k;
      out[3 * i + 2] = cz + (out[3 * i + 2]! - cz) * k;
    }
  }
  for (const v of out) if (!Number.isFinite(v)) return null;
  return out;
}

/** A three-octave sine field, written into `out` (3 floats) so the frame allocates nothing. */
export function flowNoise(x: number, y: number, z: number, t: number, out: Float32Array | number[]): void {
  const X1 = 0.55 * x + 0.09 * t;
  const Y1 = 0.55 * y + 0.07 * t;
  const Z1 = 0.55 * z + 0.05 * t;
  const X2 = 1.3 * x + 0.13 * t + 1.7;
  const Y2 = 1.3 * y + 0.11 * t + 9.2;
  const Z2 = 1.3 * z + 0.09 * t + 2.8;
  const X3 = 2.7 * x + 0.17 * t + 8.3;
  const Y3 = 2.7 * y + 0.15 * t + 2.8;
  const Z3 = 2.7 * z + 0.13 * t + 5.1;
  out[0] = Math.sin(1.1 * Y1 + 0.8 * Z1) + 0.5 * Math.sin(2.1 * Y2 + 1.7 * Z2) + 0.25 * Math.sin(3.7 * Z3 + 2.9 * Y3);
  out[1] = Math.sin(1.3 * Z1 + 0.9 * X1) + 0.5 * Math.sin(1.9 * Z2 + 2.3 * X2) + 0.25 * Math.sin(4.1 * X3 + 3.1 * Z3);
  out[2] = Math.sin(1.2 * X1 + 0.7 * Y1) + 0.5 * Math.sin(2.5 * X2 + 1.8 * Y2) + 0.25 * Math.sin(3.9 * Y3 + 2.7 * X3);
}

/** The props of the body that the frame step reads. */
export interface BodyProps {
  state?: string;
  amplitude?: number;
  shape?: string;
  customPositions?: ArrayLike<number> | null;
  color?: Rgb | readonly number[] | null;
  animation?: string;
  shapeLoading?: boolean;
}

function sameProps(a: BodyProps, b: BodyProps, key: keyof BodyProps): boolean {
  return a[key] === b[key];
}

/**
 * One mounted body. Prop changes only update what the frame step reads (and the target), so
 * the loop, the buffers and the weights carry on and every new form is reached by the morph.
 */
export class ParticleBody {
  readonly n: number;
  readonly light: boolean;
  readonly pos: Float32Array;
  readonly vel: Float32Array;
  readonly base: Float32Array;
  readonly sizes: Float32Array;
  target: Float32Array;
  rest = 1;
  thinking = 0;
  speaking = 0;
  angle = 0;
  readonly color: [number, number, number];

  private m_state = 'idle';
  private m_amplitude = 0;
  private m_shapeName = 'sphere';
  private m_colorRef: Rgb;
  private m_animation: Animation | null = null;
  private m_loading = false;
  private m_form = false;
  private m_props: BodyProps;
  private m_setupTime: number;
  private m_previousFrame: number | null = null;
  private readonly m_noise = new Float32Array(3);

  constructor(n: number, props: BodyProps, options: { lightBackground?: boolean; now: number }) {
    this.n = n;
    this.light = options.lightBackground ?? false;
    ({ pos: this.pos, vel: this.vel, base: this.base, sizes: this.sizes } = initParticles(n));
    this.m_props = { ...props };
    this.m_colorRef = toColor(props.color) ?? DEFAULT_COLOR;
    this.color = [...this.m_colorRef];
    this.readScalars(props);
    this.m_form = ParticleBody.formFlag(props);
    this.m_animation = ParticleBody.lookUpAnimation(props.animation);
    this.m_shapeName = props.shape ?? 'sphere';
    this.target = shapePositions(this.m_shapeName, n);
    if (this.m_shapeName === 'sphere') {
      this.pos.set(this.target);
      this.base.set(this.target);
    }
    if (props.customPositions != null) this.setCustomTarget(props.customPositions);
    this.m_setupTime = options.now;
  }

  get state(): string {
    return this.m_state;
  }
  get formShown(): boolean {
    return this.m_form;
  }

  private static formFlag(p: BodyProps): boolean {
    return p.customPositions != null || (p.shape !== undefined && p.shape !== 'sphere') || p.animation !== undefined;
  }

  private static lookUpAnimation(name: string | undefined): Animation | null {
    return name === undefined ? null : (ANIMATIONS.get(name) ?? null);
  }

  private readScalars(p: BodyProps): void {
    this.m_state = p.state ?? 'idle';
    const amp = p.amplitude ?? 0;
    this.m_amplitude = Number.isFinite(amp) && amp > 0 ? amp : 0;
    this.m_loading = p.shapeLoading ?? false;
  }

  /** Resampled custom positions become the target; unusable ones leave the last good target. */
  private setCustomTarget(source: unknown): boolean {
    const resampled = resampleCustomPositions(source, this.n);
    if (!resampled) return false;
    this.target = resampled;
    return true;
  }

  /** Applies the props that changed since the last call, in the documented order. */
  applyProps(next: BodyProps): void {
    const prev = this.m_props;
    this.m_props = { ...next };
    this.readScalars(next);
    if (!sameProps(prev, next, 'color') && next.color != null) {
      const c = toColor(next.color);
      if (c) this.m_colorRef = c;
    }
    this.m_form = ParticleBody.formFlag(next);
    if (!sameProps(prev, next, 'animation')) this.m_animation = ParticleBody.lookUpAnimation(next.animation);
    const shapeChanged = !sameProps(prev, next, 'shape');
    const customChanged = !sameProps(prev, next, 'customPositions');
    if (shapeChanged || customChanged) {
      this.m_shapeName = next.shape ?? 'sphere';
      if (next.customPositions == null) this.target = shapePositions(this.m_shapeName, this.n);
    }
    if (customChanged && next.customPositions != null) this.setCustomTarget(next.customPositions);
  }

  /** One animation frame at time `now` (milliseconds). */
  step(now: number): void {
    const dt = this.m_previousFrame === null ? 0 : Math.min(0.05, Math.max(0, (now - this.m_previousFrame) / 1000));
    this.m_previousFrame = now;
    const t = (now - this.m_setupTime) / 1000;

    const k = 1 - Math.exp(-4 * dt);
    const s = this.m_state;
    const restGoal = s === 'idle' || s === 'listening' ? 1 : 0;
    this.rest += (restGoal - this.rest) * k;
    this.thinking += ((s === 'thinking' ? 1 : 0) - this.thinking) * k;
    this.speaking += ((s === 'speaking' ? 1 : 0) - this.speaking) * k;
    const { rest, thinking, speaking, n, pos, vel, base } = this;

    const animation = this.m_animation ?? (this.m_loading ? animPulse : null);
    if (this.m_shapeName === 'data-viz' && this.m_props.customPositions != null && animation === null) {
      // A chart faces the viewer: instead of turning on (edge-on after a quarter turn, mirrored
      // after half of one), the body eases to the nearest whole turn as the chart morphs in.
      const facing = Math.round(this.angle / FULL_TURN) * FULL_TURN;
      this.angle += (facing - this.angle) * (1 - Math.exp(-1.5 * dt));
    } else {
      this.angle += (0.22 * thinking + 0.07 * speaking + 0.02 * rest) * dt;
    }

    if (animation) {
      animation(t, base, n);
    } else {
      const target = this.target;
      const morph = 1 - Math.exp(-1.5 * dt);
      for (let i = 0; i < 3 * n; i++) base[i] = base[i]! + (target[i]! - base[i]!) * morph;
    }

    const stiffness = animation ? 2.8 + 1.5 * speaking : 8 * rest + 10 * thinking + 4.5 * speaking;
    const quiet = this.m_form || animation !== null || this.m_loading;
    const strength = quiet ? 0 : 0.1 * rest + 0.03 * thinking + 0.15 * speaking;
    const turbulent = strength > 0.03;
    const damping = Math.exp(-6 * dt);
    // The body breathes and swells with the sound level while it rests as a plain sphere.
    const swell = quiet ? 1 : 1 + (0.07 * (0.5 + 0.5 * Math.sin(2.1 * t)) + 0.12 * this.m_amplitude) * rest;
    const spread = (rest + 0.96 * thinking + speaking) * swell;
    const kdt = stiffness * dt;
    const noise = this.m_noise;
    const noiseDt = strength * dt;

    for (let i = 0; i < 3 * n; i += 3) {
      let fx = (base[i]! * spread - pos[i]!) * kdt;
      let fy = (base[i + 1]! * spread - pos[i + 1]!) * kdt;
      let fz = (base[i + 2]! * spread - pos[i + 2]!) * kdt;
      if (turbulent) {
        flowNoise(pos[i]!, pos[i + 1]!, pos[i + 2]!, t, noise);
        fx += noise[0]! * noiseDt;
        fy += noise[1]! * noiseDt;
        fz += noise[2]! * noiseDt;
      }
      const vx = (vel[i]! + fx) * damping;
      const vy = (vel[i + 1]! + fy) * damping;
      const vz = (vel[i + 2]! + fz) * damping;
      vel[i] = vx;
      vel[i + 1] = vy;
      vel[i + 2] = vz;
      pos[i] = pos[i]! + vx;
      pos[i + 1] = pos[i + 1]! + vy;
      pos[i + 2] = pos[i + 2]! + vz;
    }

    const goal = this.light ? (LIGHT_PALETTE.get(s) ?? LIGHT_DEFAULT) : this.m_colorRef;
    for (let c = 0; c < 3; c++) this.color[c] = this.color[c]! + (goal[c]! - this.color[c]!) * 0.03;
  }
}
