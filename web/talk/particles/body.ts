// The particle body's simulation, free of WebGL so it can be tested and measured on its own:
// the particle buffers, the target form, the voice-state weights, the spring integration with
// turbulence and the colour easing. The renderer only uploads `pos` and draws.

import { ANIMATIONS, animPulse, type Animation } from './animations';
import { shapePositions } from './shapes';
import { reducePosition, SINE_STEPS, sineAtPositive as sineAt, STEPS_PER_RADIAN } from './sineTable';

export type Rgb = readonly [number, number, number];

const FULL_TURN = 2 * Math.PI;

/** How long the body must have been calm before it counts as at rest (ms). */
const REST_HOLD_MS = 250;
/** A morph this close to its target (model units, well below a thousandth of a pixel) is done. */
const SETTLED_DISTANCE = 1e-5;
/** Resting frames that may wait for the next step (a display at up to 240 Hz skips 7 in 8). */
const MAX_SKIPPED = 8;
/** Each frame's terms of the points' motion: k·dt, turbulence·dt, damping, spread, time (s). */
const FRAME_TERMS = 5;
/** How the points move on a frame: through the turbulence, or on their springs alone. */
const TURBULENT = 1;
const PLAIN = 0;
type Motion = typeof TURBULENT | typeof PLAIN;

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

/**
 * The nine sines of `flowNoise` as table positions linear in the particle's position: term j is
 * sin(a·p1 + b·p2 + c(t)), written here as its coefficients (a, b) on the two coordinates it reads
 * and its time part c(t) = ct·t + c0, all folded out of the octave formulas above.
 */
const NOISE_TERMS: ReadonlyArray<readonly [number, number, number, number]> = [
  // x component: (y, z)
  [1.1 * 0.55, 0.8 * 0.55, 1.1 * 0.07 + 0.8 * 0.05, 0],
  [2.1 * 1.3, 1.7 * 1.3, 2.1 * 0.11 + 1.7 * 0.09, 2.1 * 9.2 + 1.7 * 2.8],
  [2.9 * 2.7, 3.7 * 2.7, 2.9 * 0.15 + 3.7 * 0.13, 2.9 * 2.8 + 3.7 * 5.1],
  // y component: (x, z)
  [0.9 * 0.55, 1.3 * 0.55, 0.9 * 0.09 + 1.3 * 0.05, 0],
  [2.3 * 1.3, 1.9 * 1.3, 2.3 * 0.13 + 1.9 * 0.09, 2.3 * 1.7 + 1.9 * 2.8],
  [4.1 * 2.7, 3.1 * 2.7, 4.1 * 0.17 + 3.1 * 0.13, 4.1 * 8.3 + 3.1 * 5.1],
  // z component: (x, y)
  [1.2 * 0.55, 0.7 * 0.55, 1.2 * 0.09 + 0.7 * 0.07, 0],
  [2.5 * 1.3, 1.8 * 1.3, 2.5 * 0.13 + 1.8 * 0.11, 2.5 * 1.7 + 1.8 * 9.2],
  [2.7 * 2.7, 3.9 * 2.7, 2.7 * 0.17 + 3.9 * 0.15, 2.7 * 8.3 + 3.9 * 2.8],
];
// Table positions are kept this far above zero so that a particle's own part of a term leaves
// them positive (for coordinates within ±150); the time part is reduced to one turn per frame.
const NOISE_OFFSET = 256 * SINE_STEPS;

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
  private m_target: Float32Array;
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
  // The frame's noise terms as table positions: a, b and the reduced time part of each.
  private readonly m_terms = new Float64Array(27);
  // The terms of the frames stepped together (FRAME_TERMS each), and the skipped frames' times.
  private readonly m_frameTerms = new Float64Array(FRAME_TERMS * (MAX_SKIPPED + 1));
  private readonly m_skipped: number[] = [];
  // True while `base` equals the target exactly, so the morph would change nothing.
  private m_settled = false;
  // The sound level of the previous frame, and since when (ms) the body has been calm.
  private m_lastAmplitude = 0;
  private m_calmSince: number | null = null;
  private m_atRest = false;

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
    this.m_target = shapePositions(this.m_shapeName, n);
    if (this.m_shapeName === 'sphere') {
      this.pos.set(this.m_target);
      this.base.set(this.m_target);
    }
    if (props.customPositions != null) this.setCustomTarget(props.customPositions);
    this.m_setupTime = options.now;
  }

  /** The positions the base morphs toward. */
  get target(): Float32Array {
    return this.m_target;
  }
  get state(): string {
    return this.m_state;
  }
  get formShown(): boolean {
    return this.m_form;
  }
  /**
   * True after a frame step that found the body at rest: a resting voice state ("idle" or
   * "listening") with its weights settled, the sphere or a still form (no animation, nothing
   * loading, the morph done), a steady sound level and colour, all of it for at least
   * REST_HOLD_MS. Then nothing moves more than a fraction of a pixel per frame (a form only
   * turns, as slowly as the resting sphere), and the body may be drawn less often.
   */
  get atRest(): boolean {
    return this.m_atRest;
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
    this.m_target = resampled;
    this.m_settled = false;
    return true;
  }

  /** The sound level for the next frames, read by the frame loop (not a React prop). */
  setAmplitude(level: number): void {
    this.m_amplitude = Number.isFinite(level) && level > 0 ? level : 0;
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
      if (next.customPositions == null) {
        this.m_target = shapePositions(this.m_shapeName, this.n);
        this.m_settled = false;
      }
    }
    if (customChanged && next.customPositions != null) this.setCustomTarget(next.customPositions);
  }

  /**
   * Holds back the step of an animation frame at `now` (ms) on which the resting body is not
   * drawn, for the next `step` to take: that one reads the turbulence once for the frames it
   * takes together. Reading it is most of a frame's work, and at rest the points move a
   * fraction of a pixel a frame, so the field barely differs between the frames; everything
   * else (the weights, the turn, the breathing, the springs) is stepped frame by frame as
   * before. A body that leaves its rest on this frame (a new sound level, state, colour or
   * form) is stepped at once instead; returns whether the step was held back.
   */
  skip(now: number): boolean {
    if (!this.m_atRest || !this.staysCalm() || this.m_skipped.length === MAX_SKIPPED) {
      this.step(now);
      return false;
    }
    this.m_skipped.push(now);
    return true;
  }

  /** Whether the props since the last step keep the body calm (the rest check of `advance`). */
  private staysCalm(): boolean {
    const s = this.m_state;
    if ((s !== 'idle' && s !== 'listening') || !this.m_settled || this.m_animation !== null || this.m_loading) return false;
    if (Math.abs(this.m_amplitude - this.m_lastAmplitude) >= 0.01) return false;
    const goal = this.goalColor();
    for (let c = 0; c < 3; c++) if (Math.abs(goal[c]! - this.color[c]!) > 0.002) return false;
    return true;
  }

  /** The colour the body fades to: the voice state's palette in light mode, else the one given. */
  private goalColor(): Rgb {
    return this.light ? (LIGHT_PALETTE.get(this.m_state) ?? LIGHT_DEFAULT) : this.m_colorRef;
  }

  /** One animation frame at time `now` (milliseconds), with any frames skipped before it. */
  step(now: number): void {
    const skipped = this.m_skipped;
    if (skipped.length === 0) {
      this.movePoints(this.advance(now), 0);
      return;
    }
    skipped.push(now);
    // The frames share one reading of the turbulence while the body stays as it rests (the morph
    // done, no animation) and each of them is turbulent; any other frame is stepped alone.
    const still = this.m_settled && this.m_animation === null && !this.m_loading;
    let shared = 0;
    for (const time of skipped) {
      const motion = this.advance(time, still ? shared : 0);
      if (still && motion === TURBULENT) {
        shared++;
        continue;
      }
      if (shared > 0) this.moveTurbulent(shared);
      // This frame's terms sit in the slot after the shared ones.
      this.movePoints(motion, shared);
      shared = 0;
    }
    if (shared > 0) this.moveTurbulent(shared);
    skipped.length = 0;
  }

  /**
   * Steps everything but the points to frame time `now`: the weights, the turn, the morph or
   * animation of the base, the colour and the rest check. The points' terms of the frame go to
   * slot `slot` of the frame terms; returns how the points move on it.
   */
  private advance(now: number, slot = 0): Motion {
    const dt = this.m_previousFrame === null ? 0 : Math.min(0.05, Math.max(0, (now - this.m_previousFrame) / 1000));
    this.m_previousFrame = now;
    const t = (now - this.m_setupTime) / 1000;

    const k = 1 - Math.exp(-4 * dt);
    const s = this.m_state;
    const restGoal = s === 'idle' || s === 'listening' ? 1 : 0;
    this.rest += (restGoal - this.rest) * k;
    this.thinking += ((s === 'thinking' ? 1 : 0) - this.thinking) * k;
    this.speaking += ((s === 'speaking' ? 1 : 0) - this.speaking) * k;
    const { rest, thinking, speaking, n, base } = this;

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
      this.m_settled = false;
    } else if (!this.m_settled) {
      const target = this.m_target;
      const morph = 1 - Math.exp(-1.5 * dt);
      let far = false;
      for (let i = 0; i < 3 * n; i++) {
        const b = base[i]!;
        const next = b + (target[i]! - b) * morph;
        base[i] = next;
        if (Math.abs(target[i]! - next) > SETTLED_DISTANCE) far = true;
      }
      // Once every coordinate is within a hair of its target (where 32-bit rounding could hold
      // it one step short for ever) it is put on the target, and the morph is skipped.
      if (!far && dt > 0) {
        base.set(target);
        this.m_settled = true;
      }
    }

    const stiffness = animation ? 2.8 + 1.5 * speaking : 8 * rest + 10 * thinking + 4.5 * speaking;
    const quiet = this.m_form || animation !== null || this.m_loading;
    const strength = quiet ? 0 : 0.1 * rest + 0.03 * thinking + 0.15 * speaking;
    // The body breathes and swells with the sound level while it rests as a plain sphere.
    const swell = quiet ? 1 : 1 + (0.07 * (0.5 + 0.5 * Math.sin(2.1 * t)) + 0.12 * this.m_amplitude) * rest;
    const terms = this.m_frameTerms;
    terms[FRAME_TERMS * slot] = stiffness * dt;
    terms[FRAME_TERMS * slot + 1] = strength * dt;
    terms[FRAME_TERMS * slot + 2] = Math.exp(-6 * dt);
    terms[FRAME_TERMS * slot + 3] = (rest + 0.96 * thinking + speaking) * swell;
    terms[FRAME_TERMS * slot + 4] = t;

    const goal = this.goalColor();
    let fading = false;
    for (let c = 0; c < 3; c++) {
      this.color[c] = this.color[c]! + (goal[c]! - this.color[c]!) * 0.03;
      if (Math.abs(goal[c]! - this.color[c]!) > 0.002) fading = true;
    }

    const amplitude = this.m_amplitude;
    const calm =
      restGoal === 1 &&
      rest > 0.995 &&
      thinking < 0.005 &&
      speaking < 0.005 &&
      animation === null &&
      this.m_settled &&
      !fading &&
      Math.abs(amplitude - this.m_lastAmplitude) < 0.01;
    this.m_lastAmplitude = amplitude;
    if (!calm) this.m_calmSince = null;
    else this.m_calmSince ??= now;
    this.m_atRest = this.m_calmSince !== null && now - this.m_calmSince >= REST_HOLD_MS;
    return strength > 0.03 ? TURBULENT : PLAIN;
  }

  /** Moves the points by the frame terms of slot `slot`, with the turbulence or without. */
  private movePoints(motion: Motion, slot: number): void {
    const terms = this.m_frameTerms;
    if (slot > 0) terms.copyWithin(0, FRAME_TERMS * slot, FRAME_TERMS * (slot + 1));
    if (motion === TURBULENT) {
      this.moveTurbulent(1);
      return;
    }
    const { n, pos, vel, base } = this;
    const kdt = terms[0]!, damping = terms[2]!, spread = terms[3]!;
    for (let i = 0; i < 3 * n; i++) {
      const v = (vel[i]! + (base[i]! * spread - pos[i]!) * kdt) * damping;
      vel[i] = v;
      pos[i] = pos[i]! + v;
    }
  }

  /**
   * Moves the points through the frames of the first `frames` slots of the frame terms, the
   * turbulence read once, at the positions and the time of the first of them.
   */
  private moveTurbulent(frames: number): void {
    const { n, pos, vel, base } = this;
    const F = this.m_frameTerms;
    // flowNoise(p, t) through the sine table: each term's position is a·p1 + b·p2 + c.
    const T = this.m_terms;
    const t = F[4]!;
    for (let j = 0; j < 9; j++) {
      const [a, b, ct, c0] = NOISE_TERMS[j]!;
      T[3 * j] = a * STEPS_PER_RADIAN;
      T[3 * j + 1] = b * STEPS_PER_RADIAN;
      T[3 * j + 2] = reducePosition((ct * t + c0) * STEPS_PER_RADIAN) + NOISE_OFFSET;
    }
    const a1 = T[0]!, b1 = T[1]!, c1 = T[2]!, a2 = T[3]!, b2 = T[4]!, c2 = T[5]!, a3 = T[6]!, b3 = T[7]!, c3 = T[8]!;
    const a4 = T[9]!, b4 = T[10]!, c4 = T[11]!, a5 = T[12]!, b5 = T[13]!, c5 = T[14]!, a6 = T[15]!, b6 = T[16]!, c6 = T[17]!;
    const a7 = T[18]!, b7 = T[19]!, c7 = T[20]!, a8 = T[21]!, b8 = T[22]!, c8 = T[23]!, a9 = T[24]!, b9 = T[25]!, c9 = T[26]!;
    // The first frame's terms are read once; the frames after it (held back at rest) loop on.
    const kdt = F[0]!, noiseDt = F[1]!, damping = F[2]!, spread = F[3]!;
    const end = FRAME_TERMS * frames;
    for (let i = 0; i < 3 * n; i += 3) {
      let x = pos[i]!;
      let y = pos[i + 1]!;
      let z = pos[i + 2]!;
      const nx = sineAt(a1 * y + b1 * z + c1) + 0.5 * sineAt(a2 * y + b2 * z + c2) + 0.25 * sineAt(a3 * y + b3 * z + c3);
      const ny = sineAt(a4 * x + b4 * z + c4) + 0.5 * sineAt(a5 * x + b5 * z + c5) + 0.25 * sineAt(a6 * x + b6 * z + c6);
      const nz = sineAt(a7 * x + b7 * y + c7) + 0.5 * sineAt(a8 * x + b8 * y + c8) + 0.25 * sineAt(a9 * x + b9 * y + c9);
      let vx = (vel[i]! + ((base[i]! * spread - x) * kdt + nx * noiseDt)) * damping;
      let vy = (vel[i + 1]! + ((base[i + 1]! * spread - y) * kdt + ny * noiseDt)) * damping;
      let vz = (vel[i + 2]! + ((base[i + 2]! * spread - z) * kdt + nz * noiseDt)) * damping;
      x += vx;
      y += vy;
      z += vz;
      for (let f = FRAME_TERMS; f < end; f += FRAME_TERMS) {
        const k = F[f]!, noise = F[f + 1]!, damp = F[f + 2]!, s = F[f + 3]!;
        vx = (vx + ((base[i]! * s - x) * k + nx * noise)) * damp;
        vy = (vy + ((base[i + 1]! * s - y) * k + ny * noise)) * damp;
        vz = (vz + ((base[i + 2]! * s - z) * k + nz * noise)) * damp;
        x += vx;
        y += vy;
        z += vz;
      }
      vel[i] = vx;
      vel[i + 1] = vy;
      vel[i + 2] = vz;
      pos[i] = x;
      pos[i + 1] = y;
      pos[i + 2] = z;
    }
  }
}
