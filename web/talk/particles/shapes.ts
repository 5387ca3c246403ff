// Named shape layouts of the particle body. Every generator takes a point count n and returns a
// fresh random sample of 3n floats (x, y, z per point) in model space: y up, x right, z toward
// the viewer, the resting body a sphere of radius 2.

export type ShapeGenerator = (n: number) => Float32Array;

const TAU = Math.PI * 2;

/** v moved by at most a/2 either way. */
export function jitter(v: number, a: number): number {
  return v + (Math.random() - 0.5) * a;
}

function setJittered(out: Float32Array, i: number, x: number, y: number, z: number, a: number): void {
  out[3 * i] = jitter(x, a);
  out[3 * i + 1] = jitter(y, a);
  out[3 * i + 2] = jitter(z, a);
}

/** Scales every coordinate so that the largest absolute coordinate becomes `limit`. */
function fitTo(out: Float32Array, limit: number): Float32Array {
  let largest = 0;
  for (const v of out) largest = Math.max(largest, Math.abs(v));
  const scale = limit / (largest === 0 ? 1 : largest);
  for (let i = 0; i < out.length; i++) out[i] = out[i]! * scale;
  return out;
}

type Vec3 = readonly [number, number, number];
type Triangle = readonly [Vec3, Vec3, Vec3];

/** Points on triangles picked uniformly (not by area), each jittered by `amount`. */
export function sampleTriangles(triangles: readonly Triangle[], n: number, scale: number, amount = 0.06): Float32Array {
  const out = new Float32Array(3 * n);
  for (let i = 0; i < n; i++) {
    const [a, b, c] = triangles[Math.floor(Math.random() * triangles.length)]!;
    let u1 = Math.random();
    let u2 = Math.random();
    if (u1 + u2 > 1) {
      u1 = 1 - u1;
      u2 = 1 - u2;
    }
    const u3 = 1 - u1 - u2;
    setJittered(
      out,
      i,
      (a[0] * u1 + b[0] * u2 + c[0] * u3) * scale,
      (a[1] * u1 + b[1] * u2 + c[1] * u3) * scale,
      (a[2] * u1 + b[2] * u2 + c[2] * u3) * scale,
      amount,
    );
  }
  return out;
}

/** Uniform random direction: [sinθ·cosφ, sinθ·sinφ, cosθ] and θ. */
function randomDirection(): [number, number, number, number] {
  const phi = TAU * Math.random();
  const theta = Math.acos(1 - 2 * Math.random());
  return [Math.sin(theta) * Math.cos(phi), Math.sin(theta) * Math.sin(phi), Math.cos(theta), theta];
}

export function sphereShape(n: number, R = 2): Float32Array {
  const out = new Float32Array(3 * n);
  for (let i = 0; i < n; i++) {
    const [dx, dy, dz] = randomDirection();
    const rho = R + (Math.random() - 0.5) * 0.08;
    out[3 * i] = rho * dx;
    out[3 * i + 1] = rho * dy;
    out[3 * i + 2] = rho * dz;
  }
  return out;
}

/** A dome over y ≥ 0, open downward. */
export function hemisphereShape(n: number, R = 2): Float32Array {
  const out = new Float32Array(3 * n);
  for (let i = 0; i < n; i++) {
    const phi = TAU * Math.random();
    const theta = Math.acos(Math.random());
    const rho = R + (Math.random() - 0.5) * 0.08;
    out[3 * i] = rho * Math.sin(theta) * Math.cos(phi);
    out[3 * i + 1] = rho * Math.cos(theta);
    out[3 * i + 2] = rho * Math.sin(theta) * Math.sin(phi);
  }
  return out;
}

export function cubeShape(n: number, s = 1.8): Float32Array {
  const out = new Float32Array(3 * n);
  for (let i = 0; i < n; i++) {
    const face = Math.floor(Math.random() * 6);
    const a = (Math.random() * 2 - 1) * s;
    const b = (Math.random() * 2 - 1) * s;
    const p: Vec3 =
      face === 0 ? [s, a, b] : face === 1 ? [-s, a, b] : face === 2 ? [a, s, b] : face === 3 ? [a, -s, b] : face === 4 ? [a, b, s] : [a, b, -s];
    setJittered(out, i, p[0], p[1], p[2], 0.06);
  }
  return out;
}

/** The ring faces the viewer (it lies in the x-y plane). */
export function torusShape(n: number, R = 1.6, r = 0.55): Float32Array {
  const out = new Float32Array(3 * n);
  for (let i = 0; i < n; i++) {
    const alpha = TAU * Math.random();
    const beta = TAU * Math.random();
    const tube = r + (Math.random() - 0.5) * 0.06;
    const h = R + tube * Math.cos(beta);
    out[3 * i] = h * Math.cos(alpha);
    out[3 * i + 1] = h * Math.sin(alpha);
    out[3 * i + 2] = tube * Math.sin(beta);
  }
  return out;
}

export function ringShape(n: number, R = 2.1, w = 0.14): Float32Array {
  const out = new Float32Array(3 * n);
  for (let i = 0; i < n; i++) {
    const angle = TAU * Math.random();
    const rho = R + (Math.random() - 0.5) * 2 * w;
    out[3 * i] = rho * Math.cos(angle);
    out[3 * i + 1] = rho * Math.sin(angle);
    out[3 * i + 2] = (Math.random() - 0.5) * w;
  }
  return out;
}

/** A point of a uniform disc of radius R in the x-z plane at height y. */
function setDiscPoint(out: Float32Array, i: number, R: number, y: number, amount: number): void {
  const angle = TAU * Math.random();
  const d = Math.sqrt(Math.random()) * R;
  setJittered(out, i, d * Math.cos(angle), y, d * Math.sin(angle), amount);
}

export function cylinderShape(n: number, R = 1.7, H = 3.6): Float32Array {
  const out = new Float32Array(3 * n);
  const c = Math.floor(0.15 * n);
  const side = n - 2 * c;
  for (let i = 0; i < side; i++) {
    const angle = TAU * Math.random();
    setJittered(out, i, R * Math.cos(angle), (Math.random() - 0.5) * H, R * Math.sin(angle), 0.05);
  }
  for (let i = side; i < side + c; i++) setDiscPoint(out, i, R, H / 2, 0.05);
  for (let i = side + c; i < n; i++) setDiscPoint(out, i, R, -H / 2, 0.05);
  return out;
}

/** Uniform in height along the side, so denser toward the apex at the top. */
export function coneShape(n: number, R = 1.9, H = 3.8): Float32Array {
  const out = new Float32Array(3 * n);
  const c = Math.floor(0.2 * n);
  const side = n - c;
  for (let i = 0; i < side; i++) {
    const h = Math.random();
    const angle = TAU * Math.random();
    const rho = R * (1 - h);
    setJittered(out, i, rho * Math.cos(angle), -H / 2 + h * H, rho * Math.sin(angle), 0.04);
  }
  for (let i = side; i < n; i++) setDiscPoint(out, i, R, -H / 2, 0.04);
  return out;
}

function trianglesOf(corners: readonly Vec3[], faces: ReadonlyArray<readonly [number, number, number]>): Triangle[] {
  return faces.map(([a, b, c]) => [corners[a]!, corners[b]!, corners[c]!] as const);
}

const TETRA_SCALE = 2 / Math.sqrt(3);
const TETRAHEDRON = trianglesOf(
  (
    [
      [1, 1, 1],
      [1, -1, -1],
      [-1, 1, -1],
      [-1, -1, 1],
    ] as const
  ).map(([x, y, z]) => [x * TETRA_SCALE, y * TETRA_SCALE, z * TETRA_SCALE] as const),
  [
    [0, 1, 2],
    [0, 1, 3],
    [0, 2, 3],
    [1, 2, 3],
  ],
);

export function tetrahedronShape(n: number): Float32Array {
  return sampleTriangles(TETRAHEDRON, n, 1, 0.06);
}

const OCTAHEDRON: Triangle[] = [];
for (const sx of [1, -1])
  for (const sy of [1, -1]) for (const sz of [1, -1]) OCTAHEDRON.push([[2 * sx, 0, 0], [0, 2 * sy, 0], [0, 0, 2 * sz]]);

export function octahedronShape(n: number): Float32Array {
  return sampleTriangles(OCTAHEDRON, n, 1, 0.06);
}

/** The 20 faces of the icosahedron: the vertex triples whose three edges all have the edge length. */
function buildIcosahedron(): Triangle[] {
  const phi = (1 + Math.sqrt(5)) / 2;
  const raw: Vec3[] = [];
  for (const a of [1, -1])
    for (const b of [phi, -phi]) {
      raw.push([0, a, b], [a, b, 0], [b, 0, a]);
    }
  // Unscaled, neighbouring corners lie exactly 2 apart.
  const adjacent = (p: Vec3, q: Vec3) => Math.abs(Math.hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]) - 2) < 1e-9;
  const corners = raw.map((p): Vec3 => {
    const s = 2 / Math.hypot(p[0], p[1], p[2]);
    return [p[0] * s, p[1] * s, p[2] * s];
  });
  const faces: Triangle[] = [];
  for (let a = 0; a < 12; a++)
    for (let b = a + 1; b < 12; b++)
      for (let c = b + 1; c < 12; c++)
        if (adjacent(raw[a]!, raw[b]!) && adjacent(raw[b]!, raw[c]!) && adjacent(raw[a]!, raw[c]!))
          faces.push([corners[a]!, corners[b]!, corners[c]!]);
  return faces;
}
export const ICOSAHEDRON_FACES: readonly Triangle[] = buildIcosahedron();

export function icosahedronShape(n: number): Float32Array {
  return sampleTriangles(ICOSAHEDRON_FACES, n, 1, 0.06);
}

/** Two interleaved strands of 5 turns, y from −5.5 to 5.5. */
export function dnaShape(n: number): Float32Array {
  const out = new Float32Array(3 * n);
  for (let i = 0; i < n; i++) {
    const s = (i / n) * 10 * Math.PI - 5 * Math.PI;
    const offset = i % 2 === 0 ? 0 : Math.PI;
    out[3 * i] = 1.2 * Math.cos(s + offset) + (Math.random() - 0.5) * 0.1;
    out[3 * i + 1] = 0.35 * s + (Math.random() - 0.5) * 0.1;
    out[3 * i + 2] = 1.2 * Math.sin(s + offset) + (Math.random() - 0.5) * 0.1;
  }
  return out;
}

/** T turns of pitch P, height T·P centred on y = 0. */
export function helixShape(n: number, R = 1.4, P = 0.55, T = 5): Float32Array {
  const out = new Float32Array(3 * n);
  for (let i = 0; i < n; i++) {
    const a = (i / n) * TAU * T;
    setJittered(out, i, R * Math.cos(a), (a / TAU) * P - (T * P) / 2, R * Math.sin(a), 0.07);
  }
  return out;
}

export function shellShape(n: number): Float32Array {
  const out = new Float32Array(3 * n);
  for (let i = 0; i < n; i++) {
    const a = (i / n) * 6 * Math.PI;
    const b = TAU * Math.random();
    const rho = 0.28 * Math.exp(0.18 * a) + 0.18 * Math.cos(b);
    setJittered(out, i, rho * Math.cos(a), rho * Math.sin(a), 0.18 * Math.sin(b), 0.05);
  }
  return fitTo(out, 1.8);
}

/** Lies flat in the x-z plane. */
export function mobiusShape(n: number): Float32Array {
  const out = new Float32Array(3 * n);
  for (let i = 0; i < n; i++) {
    const a = TAU * Math.random();
    const w = (Math.random() - 0.5) * 0.8;
    const h = 2 + w * Math.cos(a / 2);
    setJittered(out, i, h * Math.cos(a), w * Math.sin(a / 2), h * Math.sin(a), 0.04);
  }
  return fitTo(out, 1.9);
}

export function torusKnotShape(n: number, p = 2, q = 3, R = 1.6, r = 0.5): Float32Array {
  const out = new Float32Array(3 * n);
  for (let i = 0; i < n; i++) {
    const h = (i / n) * TAU;
    const ring = R + r * Math.cos(q * h);
    setJittered(out, i, ring * Math.cos(p * h), ring * Math.sin(p * h), r * Math.sin(q * h), 0.05);
  }
  return fitTo(out, 1.9);
}

/** Signed power of a sine or cosine; the sign of 0 counts as +1. */
function signedPower(v: number, e: number): number {
  return (v < 0 ? -1 : 1) * Math.pow(Math.abs(v), e);
}

/** A rounded box (a superellipsoid). */
export function pillowShape(n: number, e = 0.25): Float32Array {
  const out = new Float32Array(3 * n);
  for (let i = 0; i < n; i++) {
    const d = (Math.random() - 0.5) * Math.PI;
    const h = (Math.random() - 0.5) * TAU;
    const cd = signedPower(Math.cos(d), e);
    setJittered(out, i, 2 * cd * signedPower(Math.cos(h), e), 2 * cd * signedPower(Math.sin(h), e), 2 * signedPower(Math.sin(d), e), 0.05);
  }
  return out;
}

/** The heart's outline only, facing the viewer. */
export function heartShape(n: number): Float32Array {
  const out = new Float32Array(3 * n);
  for (let i = 0; i < n; i++) {
    const s = TAU * Math.random();
    const X = 16 * Math.sin(s) ** 3;
    const Y = 13 * Math.cos(s) - 5 * Math.cos(2 * s) - 2 * Math.cos(3 * s) - Math.cos(4 * s);
    out[3 * i] = jitter(X / 9.5, 0.08);
    out[3 * i + 1] = jitter(Y / 9.5 - 0.2, 0.08);
    out[3 * i + 2] = jitter((Math.random() - 0.5) * 0.7, 0.06);
  }
  return out;
}

const DIAMOND: Triangle[] = (() => {
  const top: Vec3 = [0, 1.2, 0];
  const bottom: Vec3 = [0, -2.2, 0];
  const girdle: Vec3[] = [
    [1.8, 0, 0],
    [0, 0, 1.8],
    [-1.8, 0, 0],
    [0, 0, -1.8],
  ];
  const faces: Triangle[] = [];
  girdle.forEach((corner, k) => {
    const next = girdle[(k + 1) % girdle.length]!;
    faces.push([top, corner, next], [corner, bottom, next]);
  });
  return faces;
})();

export function diamondShape(n: number): Float32Array {
  return sampleTriangles(DIAMOND, n, 1, 0.05);
}

/** Ridges by polar angle. */
export function starShape(n: number): Float32Array {
  const out = new Float32Array(3 * n);
  for (let i = 0; i < n; i++) {
    const [dx, dy, dz, theta] = randomDirection();
    const rho = 1.8 * (0.6 + 0.8 * Math.abs(Math.cos(5 * theta))) + (Math.random() - 0.5) * 0.1;
    out[3 * i] = rho * dx;
    out[3 * i + 1] = rho * dy;
    out[3 * i + 2] = rho * dz;
  }
  return out;
}

export function discShape(n: number, R = 2, d = 0.15): Float32Array {
  const out = new Float32Array(3 * n);
  for (let i = 0; i < n; i++) {
    const angle = TAU * Math.random();
    const dist = Math.sqrt(Math.random()) * R;
    out[3 * i] = jitter(dist * Math.cos(angle), 0.05);
    out[3 * i + 1] = jitter(0, d);
    out[3 * i + 2] = jitter(dist * Math.sin(angle), 0.05);
  }
  return out;
}

/** Position of index m of a row of k cells spread over `size`; a single cell sits in the middle. */
function cellCoordinate(m: number, k: number, size: number): number {
  return k > 1 ? (m / (k - 1) - 0.5) * size : 0;
}

/** A square sheet in the x-z plane; when n > k² the extra row lies just beyond the edge. */
export function planeShape(n: number): Float32Array {
  const out = new Float32Array(3 * n);
  const k = Math.max(1, Math.round(Math.sqrt(n)));
  for (let i = 0; i < n; i++) {
    setJittered(out, i, cellCoordinate(i % k, k, 3.6), 0, cellCoordinate(Math.floor(i / k), k, 3.6), 0.03);
  }
  return out;
}

export function waveSurfaceShape(n: number): Float32Array {
  const out = new Float32Array(3 * n);
  for (let i = 0; i < n; i++) {
    const x = (Math.random() - 0.5) * 4.2;
    const z = (Math.random() - 0.5) * 4.2;
    setJittered(out, i, x, 0.9 * Math.sin(1.5 * x) * Math.cos(1.5 * z), z, 0.05);
  }
  return out;
}

/** A cubic lattice with k = round(∛n) points per edge; indices wrap when n > k³. */
export function gridShape(n: number): Float32Array {
  const out = new Float32Array(3 * n);
  const k = Math.max(1, Math.round(Math.cbrt(n)));
  for (let i = 0; i < n; i++) {
    const a = i % k;
    const b = Math.floor(i / k) % k;
    const c = Math.floor(i / (k * k)) % k;
    setJittered(out, i, cellCoordinate(a, k, 3.4), cellCoordinate(b, k, 3.4), cellCoordinate(c, k, 3.4), 0.04);
  }
  return out;
}

/** A figure eight facing the viewer. */
export function lemniscateShape(n: number): Float32Array {
  const out = new Float32Array(3 * n);
  for (let i = 0; i < n; i++) {
    const s = TAU * Math.random();
    const D = 1 + Math.sin(s) ** 4;
    setJittered(out, i, (2.2 * Math.cos(s)) / D, (2.2 * Math.sin(s) * Math.cos(s)) / D, (Math.random() - 0.5) * 0.5, 0.06);
  }
  return out;
}

/** A coiled tube: radius 1.4, tube 0.35, 5 turns over a height of 3. */
export function springShape(n: number): Float32Array {
  const out = new Float32Array(3 * n);
  const turns = 5;
  for (let i = 0; i < n; i++) {
    const a = (i / n) * TAU * turns;
    const b = TAU * Math.random();
    const cx = 1.4 * Math.cos(a);
    const cy = (a / (TAU * turns)) * 3 - 1.5;
    const cz = 1.4 * Math.sin(a);
    setJittered(
      out,
      i,
      cx + 0.35 * Math.cos(b) * Math.cos(a),
      cy + 0.35 * Math.sin(b),
      cz + 0.35 * Math.cos(b) * Math.sin(a),
      0.04,
    );
  }
  return out;
}

/** Shape names and the generator each one uses (40 names, 26 forms). */
export const SHAPE_GENERATORS: ReadonlyMap<string, ShapeGenerator> = new Map<string, ShapeGenerator>([
  ['sphere', (n) => sphereShape(n)],
  ['hemisphere', (n) => hemisphereShape(n)],
  ['cube', (n) => cubeShape(n)],
  ['box', (n) => cubeShape(n)],
  ['torus', (n) => torusShape(n)],
  ['donut', (n) => torusShape(n)],
  ['ring', (n) => ringShape(n)],
  ['halo', (n) => ringShape(n)],
  ['cylinder', (n) => cylinderShape(n)],
  ['cone', (n) => coneShape(n)],
  ['tetrahedron', tetrahedronShape],
  ['triangle', tetrahedronShape],
  ['octahedron', octahedronShape],
  ['icosahedron', icosahedronShape],
  ['ico', icosahedronShape],
  ['dna', dnaShape],
  ['helix', (n) => helixShape(n)],
  ['spiral', (n) => helixShape(n, 1.2, 0.48, 6)],
  ['shell', shellShape],
  ['nautilus', shellShape],
  ['mobius', mobiusShape],
  ['torus_knot', (n) => torusKnotShape(n)],
  ['knot', (n) => torusKnotShape(n)],
  ['trefoil', (n) => torusKnotShape(n, 2, 3)],
  ['pillow', (n) => pillowShape(n)],
  ['cushion', (n) => pillowShape(n)],
  ['heart', heartShape],
  ['diamond', diamondShape],
  ['gem', diamondShape],
  ['star', starShape],
  ['disc', (n) => discShape(n)],
  ['disk', (n) => discShape(n)],
  ['plane', planeShape],
  ['wave', waveSurfaceShape],
  ['grid', gridShape],
  ['lattice', gridShape],
  ['lemniscate', lemniscateShape],
  ['figure8', lemniscateShape],
  ['spring', springShape],
  ['coil', springShape],
]);

/** The positions of the named shape; a name the table does not hold gives the sphere. */
export function shapePositions(name: string, n: number): Float32Array {
  const generator = SHAPE_GENERATORS.get(name) ?? SHAPE_GENERATORS.get('sphere')!;
  return generator(n);
}
