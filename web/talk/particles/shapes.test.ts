import { describe, expect, it, vi } from 'vitest';
import { ANIMATIONS, ANIMATION_NAMES } from './animations';
import { ICOSAHEDRON_FACES, SHAPE_GENERATORS, shapePositions } from './shapes';

function points(a: Float32Array): Array<[number, number, number]> {
  const out: Array<[number, number, number]> = [];
  for (let i = 0; i < a.length; i += 3) out.push([a[i]!, a[i + 1]!, a[i + 2]!]);
  return out;
}
const radius = ([x, y, z]: [number, number, number]) => Math.hypot(x, y, z);
function range(a: Float32Array, axis: 0 | 1 | 2): [number, number] {
  let lo = Infinity;
  let hi = -Infinity;
  for (let i = axis; i < a.length; i += 3) {
    lo = Math.min(lo, a[i]!);
    hi = Math.max(hi, a[i]!);
  }
  return [lo, hi];
}

// Largest distance from the origin each form can reach, jitter included.
const MAX_RADIUS: Record<string, number> = {
  sphere: 2.05, hemisphere: 2.05, cube: 3.2, torus: 2.25, ring: 2.3, cylinder: 2.6, cone: 2.75,
  tetrahedron: 2.1, octahedron: 2.1, icosahedron: 2.1, dna: 5.8, helix: 2.1, spiral: 2, shell: 3.2,
  mobius: 2.7, torus_knot: 2.7, pillow: 3.5, heart: 2.2, diamond: 2.3, star: 2.65, disc: 2.1,
  plane: 2.65, wave: 3.25, grid: 3.05, lemniscate: 2.35, spring: 2.5,
};
const FORM_OF: Record<string, string> = {
  box: 'cube', donut: 'torus', halo: 'ring', triangle: 'tetrahedron', ico: 'icosahedron', nautilus: 'shell',
  knot: 'torus_knot', trefoil: 'torus_knot', cushion: 'pillow', gem: 'diamond', disk: 'disc', lattice: 'grid',
  figure8: 'lemniscate', coil: 'spring',
};

describe('shape table', () => {
  it('holds 40 names over 26 forms', () => {
    expect(SHAPE_GENERATORS.size).toBe(40);
    const forms = new Set([...SHAPE_GENERATORS.keys()].map((name) => FORM_OF[name] ?? name));
    expect(forms.size).toBe(26);
    expect([...forms].every((f) => f in MAX_RADIUS)).toBe(true);
  });

  it.each([...SHAPE_GENERATORS.keys()])('%s: 3n finite floats within its bounds', (name) => {
    const n = 4000;
    const a = shapePositions(name, n);
    expect(a).toBeInstanceOf(Float32Array);
    expect(a.length).toBe(3 * n);
    expect(a.every(Number.isFinite)).toBe(true);
    const farthest = Math.max(...points(a).map(radius));
    expect(farthest).toBeLessThanOrEqual(MAX_RADIUS[FORM_OF[name] ?? name]!);
    expect(farthest).toBeGreaterThan(1);
  });

  it.each(Object.entries(FORM_OF))('%s gives exactly the layout of %s', (alias, form) => {
    // The same random draws for both: an alias must be its form, not a look-alike in bounds.
    const drawn = (name: string) => {
      let seed = 12345;
      const random = vi.spyOn(Math, 'random').mockImplementation(() => (seed = (seed * 16807) % 2147483647) / 2147483647);
      try {
        return shapePositions(name, 3000);
      } finally {
        random.mockRestore();
      }
    };
    expect(drawn(alias)).toEqual(drawn(form));
  });

  it.each([...SHAPE_GENERATORS.keys()])('%s: stays finite for fewer than 6 points', (name) => {
    for (const n of [1, 2, 3, 5]) expect(shapePositions(name, n).every(Number.isFinite)).toBe(true);
  });

  it.each(['data-viz', '', 'Sphere', 'constructor', '__proto__', 'toString'])('unknown name %j gives the sphere', (name) => {
    const radii = points(shapePositions(name, 2000)).map(radius);
    expect(Math.min(...radii)).toBeGreaterThanOrEqual(1.96 - 1e-5);
    expect(Math.max(...radii)).toBeLessThanOrEqual(2.04 + 1e-5);
  });

  it('gives a fresh random sample on every call', () => {
    expect(shapePositions('cube', 100)).not.toEqual(shapePositions('cube', 100));
  });
});

describe('shape geometry', () => {
  it.each([
    ['helix', 1.375],
    ['spiral', 1.44],
  ])('%s spans y ±%f, centred on the origin', (name, half) => {
    const [lo, hi] = range(shapePositions(name, 5000), 1);
    expect(lo).toBeGreaterThanOrEqual(-half - 0.035);
    expect(lo).toBeLessThan(-half + 0.05);
    expect(hi).toBeLessThanOrEqual(half + 0.035);
    expect(hi).toBeGreaterThan(half - 0.06);
  });

  it('trefoil, knot and torus_knot are the same knot', () => {
    const [a, b, c] = ['trefoil', 'knot', 'torus_knot'].map((name) => shapePositions(name, 3000));
    // Point i sits at the same place on the curve in every sample, up to jitter and fitting.
    for (const other of [b!, c!]) {
      for (let i = 0; i < a!.length; i++) expect(Math.abs(a![i]! - other[i]!)).toBeLessThan(0.12);
    }
  });

  it('the hemisphere is a dome over y ≥ 0', () => {
    expect(range(shapePositions('hemisphere', 3000), 1)[0]).toBeGreaterThanOrEqual(-1e-6);
  });

  it('the fitted forms reach exactly their fit value', () => {
    for (const [name, fit] of [
      ['shell', 1.8],
      ['mobius', 1.9],
      ['torus_knot', 1.9],
    ] as const) {
      const a = shapePositions(name, 2000);
      expect(Math.max(...Array.from(a, Math.abs))).toBeCloseTo(fit, 5);
    }
  });

  it('the icosahedron has 20 faces with corners 2 from the centre', () => {
    expect(ICOSAHEDRON_FACES).toHaveLength(20);
    for (const face of ICOSAHEDRON_FACES) for (const corner of face) expect(Math.hypot(...corner)).toBeCloseTo(2, 9);
  });

  // Grid layer of a coordinate: (m/(k − 1) − 0.5)·3.4 with jitter ±0.02.
  const layer = (v: number, k: number) => Math.round((v / 3.4 + 0.5) * (k - 1)) + 0;

  it('the grid with 10,000 points has k = 22, an empty last layer and a partial one before it', () => {
    const a = shapePositions('grid', 10000);
    const counts = new Array<number>(22).fill(0);
    for (let i = 2; i < a.length; i += 3) counts[layer(a[i]!, 22)]!++;
    expect(counts[21]).toBe(0);
    expect(counts[20]).toBe(10000 - 20 * 22 * 22);
    expect(counts[0]).toBe(22 * 22);
  });

  it('the grid with 5,000 points has k = 17 and 87 points doubling the first cells', () => {
    const a = shapePositions('grid', 5000);
    for (let i = 0; i < 87; i++) {
      for (let axis = 0; axis < 3; axis++) {
        expect(layer(a[3 * (4913 + i) + axis]!, 17)).toBe(layer(a[3 * i + axis]!, 17));
      }
    }
  });

  it('the plane with 5,500 points has k = 74 and 24 points starting a 75th row past the edge', () => {
    const a = shapePositions('plane', 5500);
    let beyond = 0;
    for (let i = 2; i < a.length; i += 3) if (a[i]! > 1.8 + 0.02) beyond++;
    expect(beyond).toBe(24);
    expect(range(a, 1)[0]).toBeGreaterThanOrEqual(-0.015);
  });

  it('the cylinder puts 15 % of the points on each cap', () => {
    const a = shapePositions('cylinder', 1000);
    let top = 0;
    let bottom = 0;
    for (let i = 1; i < a.length; i += 3) {
      if (Math.abs(a[i]! - 1.8) <= 0.025) top++;
      if (Math.abs(a[i]! + 1.8) <= 0.025) bottom++;
    }
    // Side points can also land within the caps' band, so at least 150 each.
    expect(top).toBeGreaterThanOrEqual(150);
    expect(bottom).toBeGreaterThanOrEqual(150);
  });
});

describe('animations', () => {
  it('names the nine animations', () => {
    expect([...ANIMATION_NAMES].sort()).toEqual(
      ['fluid', 'orbit', 'pulse', 'spiral', 'tornado', 'tornado_sphere', 'vortex', 'wave', 'wave_dance'].sort(),
    );
    expect(ANIMATIONS.get('wave')).toBe(ANIMATIONS.get('wave_dance'));
  });

  it.each([...ANIMATIONS.keys()])('%s overwrites every point, finite and the same for the same time', (name) => {
    const anim = ANIMATIONS.get(name)!;
    for (const n of [1, 5, 6, 4000]) {
      const base = new Float32Array(3 * n).fill(NaN);
      anim(3.7, base, n);
      expect(base.every(Number.isFinite)).toBe(true);
      const again = new Float32Array(3 * n);
      anim(3.7, again, n);
      expect(again).toEqual(base);
    }
  });

  it('pulse breathes between radius 2.7 and 2.94', () => {
    const radii: number[] = [];
    const base = new Float32Array(3 * 500);
    for (let t = 0; t < 8; t += 0.1) {
      ANIMATIONS.get('pulse')!(t, base, 500);
      radii.push(...points(base).map(radius));
    }
    expect(Math.min(...radii)).toBeCloseTo(2.7, 3);
    expect(Math.max(...radii)).toBeCloseTo(2.94, 2);
  });

  it('tornado is a funnel from y = −1.75 to 1.75, narrow at the bottom', () => {
    const n = 1000;
    const base = new Float32Array(3 * n);
    ANIMATIONS.get('tornado')!(1.2, base, n);
    const p = points(base);
    expect(p[0]![1]).toBeCloseTo(-1.75, 5);
    expect(Math.hypot(p[0]![0], p[0]![2])).toBeCloseTo(0.04, 5);
    expect(Math.hypot(p[n - 1]![0], p[n - 1]![2])).toBeGreaterThan(1.9);
  });

  it('orbit lays six rings of n/6 points, left-overs on the outer ring', () => {
    const n = 603;
    const base = new Float32Array(3 * n);
    ANIMATIONS.get('orbit')!(0.5, base, n);
    const radii = points(base).map(radius);
    expect(radii[0]).toBeCloseTo(0.45, 5);
    expect(radii[100]).toBeCloseTo(0.77, 5);
    expect(radii[602]).toBeCloseTo(0.45 + 0.32 * 5, 5);
  });
});
