// The particle body's frame step, timed in the page (Chromium through page.evaluate, WebKitGTK
// through the bare program's page runner): 4,000 particles in every voice state, form and
// animation, each against its own floor: a plain loop over the same buffers doing the
// arithmetic that state's frame needs, written out once. A floor is at least as tight as the
// code it judges: its sines come from the page's own sine table (read with one truncation,
// a sine and cosine of one angle from one table position), what does not change within a frame
// is computed once per frame, and what does not change at all once. The sphere's resting and
// speaking states need a spring step with the three-octave turbulence field (nine sines a
// particle, each folded to a linear function of two coordinates); the thinking state, the
// shapes and the chart a spring step; each animation its own formula for every point and then
// the spring step. Rounds of each state and of its floor alternate, so a busy machine slows
// both alike.
/* global window, performance */
window.particleCpuBench = function particleCpuBench(rounds = 9, frames = 400) {
  const n = 4000;
  const { ParticleBody, dataVizPositions, sineTable } = window.particleTest;
  const { SINE, SINE_STEPS, STEPS_PER_RADIAN: R } = sineTable;
  const MASK = SINE_STEPS - 1;
  const QUARTER = SINE_STEPS / 4;
  // Table positions are kept this many whole turns above zero, so every angle of the run reads
  // the table with a truncation.
  const OFFSET = 2 ** 18 * SINE_STEPS;
  const TAU = 2 * Math.PI;
  const DT = 1 / 60;
  const damping = Math.exp(-6 * DT);

  // The table's sine at position u (an angle times R, at least zero), interpolated linearly.
  const at = (u) => {
    const k = u | 0;
    const j = k & MASK;
    const a = SINE[j];
    return a + (SINE[j + 1] - a) * (u - k);
  };
  // The table position of angle x; at(p) is its sine and at(p + QUARTER) its cosine.
  const position = (x) => x * R + OFFSET;
  const sin = (x) => at(position(x));

  // Each floor runs over buffers of its own, set up like a body's.
  const buffers = () => {
    const { pos, vel, base } = new ParticleBody(n, {}, { now: 0 });
    return { pos, vel, base };
  };
  // The spring step: every coordinate pulled toward its base point.
  const spring = ({ pos, vel, base }, stiffness) => {
    const k = stiffness * DT;
    for (let i = 0; i < 3 * n; i++) {
      const v = (vel[i] + (base[i] - pos[i]) * k) * damping;
      vel[i] = v;
      pos[i] += v;
    }
  };
  // The turbulence field's three octaves: each coordinate of octave o is scale·p + speed·t +
  // shift, for p the particle's x, y and z.
  const OCTAVES = [
    { scale: 0.55, x: [0.09, 0], y: [0.07, 0], z: [0.05, 0] },
    { scale: 1.3, x: [0.13, 1.7], y: [0.11, 9.2], z: [0.09, 2.8] },
    { scale: 2.7, x: [0.17, 8.3], y: [0.15, 2.8], z: [0.13, 5.1] },
  ];
  // Its nine sines, sin(f·P + g·Q) of two octave coordinates P and Q, weight 1, 0.5 and 0.25
  // by octave: three for each component of the field, in the order x, y, z.
  const TERMS = [
    [0, 1.1, 'y', 0.8, 'z'], [1, 2.1, 'y', 1.7, 'z'], [2, 2.9, 'y', 3.7, 'z'],
    [0, 0.9, 'x', 1.3, 'z'], [1, 2.3, 'x', 1.9, 'z'], [2, 4.1, 'x', 3.1, 'z'],
    [0, 1.2, 'x', 0.7, 'y'], [1, 2.5, 'x', 1.8, 'y'], [2, 2.7, 'x', 3.9, 'y'],
  ];
  // Term j's table position is A[j]·p + B[j]·q + C[j] for the particle's coordinates p and q;
  // C, its time part, is brought back to one turn above the offset every frame.
  const A = new Float64Array(9), B = new Float64Array(9), C = new Float64Array(9);
  TERMS.forEach(([o, f, , g], j) => {
    A[j] = f * OCTAVES[o].scale * R;
    B[j] = g * OCTAVES[o].scale * R;
  });
  const fold = (t) => {
    TERMS.forEach(([o, f, p, g, q], j) => {
      const [sp, cp] = OCTAVES[o][p], [sq, cq] = OCTAVES[o][q];
      const c = (f * (sp * t + cp) + g * (sq * t + cq)) * R;
      C[j] = c - Math.floor(c / SINE_STEPS) * SINE_STEPS + OFFSET;
    });
  };
  // The spring step with the turbulence field evaluated at every particle's position.
  const turbulent = ({ pos, vel, base }, stiffness, strength, t) => {
    const k = stiffness * DT;
    const s = strength * DT;
    fold(t);
    const a1 = A[0], b1 = B[0], c1 = C[0], a2 = A[1], b2 = B[1], c2 = C[1], a3 = A[2], b3 = B[2], c3 = C[2];
    const a4 = A[3], b4 = B[3], c4 = C[3], a5 = A[4], b5 = B[4], c5 = C[4], a6 = A[5], b6 = B[5], c6 = C[5];
    const a7 = A[6], b7 = B[6], c7 = C[6], a8 = A[7], b8 = B[7], c8 = C[7], a9 = A[8], b9 = B[8], c9 = C[8];
    for (let i = 0; i < 3 * n; i += 3) {
      const x = pos[i];
      const y = pos[i + 1];
      const z = pos[i + 2];
      const nx = at(a1 * y + b1 * z + c1) + 0.5 * at(a2 * y + b2 * z + c2) + 0.25 * at(a3 * y + b3 * z + c3);
      const ny = at(a4 * x + b4 * z + c4) + 0.5 * at(a5 * x + b5 * z + c5) + 0.25 * at(a6 * x + b6 * z + c6);
      const nz = at(a7 * x + b7 * y + c7) + 0.5 * at(a8 * x + b8 * y + c8) + 0.25 * at(a9 * x + b9 * y + c9);
      const vx = (vel[i] + (base[i] - x) * k + nx * s) * damping;
      const vy = (vel[i + 1] + (base[i + 1] - y) * k + ny * s) * damping;
      const vz = (vel[i + 2] + (base[i + 2] - z) * k + nz * s) * damping;
      vel[i] = vx;
      vel[i + 1] = vy;
      vel[i + 2] = vz;
      pos[i] = x + vx;
      pos[i + 1] = y + vy;
      pos[i + 2] = z + vz;
    }
  };
  // Directions on the sphere by point index, which do not change from frame to frame.
  const directions = (count, layout) => {
    const out = new Float64Array(3 * count);
    for (let i = 0; i < count; i++) {
      const [azimuth, polar] = layout(i);
      out[3 * i] = Math.sin(polar) * Math.cos(azimuth);
      out[3 * i + 1] = Math.sin(polar) * Math.sin(azimuth);
      out[3 * i + 2] = Math.cos(polar);
    }
    return out;
  };
  const funnel = (base, from, count, t, lift, height, widen, turn, cap, speed, turns) => {
    for (let c = 0; c < count; c++) {
      const g = c / count;
      const rho = 0.04 + widen * g * g;
      const u = position(speed * Math.min(turn / (rho + 0.08), cap) * t + g * TAU * turns);
      const j = 3 * (from + c);
      base[j] = rho * at(u + QUARTER);
      base[j + 1] = lift + height * g;
      base[j + 2] = rho * at(u);
    }
  };
  const sphereCount = Math.floor(0.28 * n);
  const sphereDirs = directions(sphereCount, (c) => [(c / sphereCount) * TAU * 17, Math.acos(Math.min(1, Math.max(-1, 1 - 2 * (c / sphereCount))))]);
  const golden = (1 + Math.sqrt(5)) / 2;
  const pulseDirs = directions(n, (i) => [(TAU * i) / golden, Math.acos(1 - 2 * (i / n))]);
  const fluidDirs = directions(n, (i) => [(i / n) * TAU * 17, Math.acos(1 - 2 * (i / n))]);
  const sheet = Math.ceil(Math.sqrt(n));
  const sheetSines = new Float64Array(2 * sheet);
  // The orbit's six rings: each one's tilt, as its cosine and sine.
  const ringTilt = Array.from({ length: 6 }, (_, k) => (k / 5 - 0.5) * 0.85 * Math.PI);
  const ringCos = Float64Array.from(ringTilt, Math.cos);
  const ringSin = Float64Array.from(ringTilt, Math.sin);
  // Each animation's formula for every point at time t, written into base.
  const motions = {
    tornado: (base, t) => funnel(base, 0, n, t, -1.75, 3.5, 1.9, 3.5, 9, 0.38, 14),
    tornado_sphere: (base, t) => {
      for (let c = 0; c < sphereCount; c++) {
        const radius = 2 + 0.06 * sin(137.5 * (c / sphereCount) + 0.3 * t);
        for (let a = 0; a < 3; a++) base[3 * c + a] = radius * sphereDirs[3 * c + a];
      }
      funnel(base, sphereCount, n - sphereCount, t, -1.55, 3.1, 1.45, 3.2, 8, 0.42, 12);
    },
    vortex: (base, t) => {
      for (let i = 0; i < n; i++) {
        const f = i / n;
        const rho = 0.08 + 1.95 * f;
        const u = position((t * 1.1) / (rho + 0.12) + ((i % 3) / 3) * TAU + f * TAU * 5);
        base[3 * i] = rho * at(u + QUARTER);
        base[3 * i + 1] = 0.18 * sin(2.5 * rho - 0.8 * t) * Math.max(0, 1 - f);
        base[3 * i + 2] = rho * at(u);
      }
    },
    orbit: (base, t) => {
      const m = Math.floor(n / 6);
      for (let i = 0; i < n; i++) {
        const k = Math.min(Math.floor(i / m), 5);
        const radius = 0.45 + 0.32 * k;
        const u = position(((i % m) / m) * TAU + (0.28 + 0.18 * (6 - k)) * t);
        const s = radius * at(u);
        base[3 * i] = radius * at(u + QUARTER);
        base[3 * i + 1] = s * ringCos[k];
        base[3 * i + 2] = s * ringSin[k];
      }
    },
    // The sheet's height is a sine of its column times a cosine of its row plus a sine of its
    // column: those are taken once per column and row.
    wave: (base, t) => {
      for (let c = 0; c < sheet; c++) {
        const x = (c / (sheet - 1) - 0.5) * 4;
        sheetSines[c] = 1.1 * sin(1.6 * x + 2.2 * t);
        sheetSines[sheet + c] = 0.35 * sin(0.9 * x - 1.3 * t);
      }
      for (let row = 0, i = 0; i < n; row++) {
        const z = (row / (sheet - 1) - 0.5) * 4;
        const across = at(position(1.4 * z + 1.7 * t) + QUARTER);
        for (let c = 0; c < sheet && i < n; c++, i++) {
          base[3 * i] = (c / (sheet - 1) - 0.5) * 4;
          base[3 * i + 1] = sheetSines[c] * across + sheetSines[sheet + c];
          base[3 * i + 2] = z;
        }
      }
    },
    pulse: (base, t) => {
      const swell = 0.5 + 0.5 * sin(0.9 * t);
      const radius = 2 * (1.35 + 0.12 * swell * swell);
      for (let i = 0; i < 3 * n; i++) base[i] = radius * pulseDirs[i];
    },
    spiral: (base, t) => {
      for (let i = 0; i < n; i++) {
        const u = i / n + 0.12 * t;
        const g = u - Math.floor(u);
        const rho = 0.3 + 1.6 * sin(Math.PI * g);
        const p = position(g * TAU * 6 + 1.2 * t);
        base[3 * i] = rho * at(p + QUARTER);
        base[3 * i + 1] = -2 + 4 * g;
        base[3 * i + 2] = rho * at(p);
      }
    },
    fluid: (base, t) => {
      for (let i = 0; i < n; i++) {
        const f = i / n;
        const radius = 1.8 + 0.55 * sin(13.7 * f + 0.9 * t) + 0.35 * at(position(7.3 * f + 0.6 * t) + QUARTER);
        for (let a = 0; a < 3; a++) base[3 * i + a] = radius * fluidDirs[3 * i + a];
      }
    },
  };
  // floor(kind) is a frame of that kind's plain loop, f the frame's index.
  const floorOf = (kind) => {
    const b = buffers();
    if (kind === 'turbulent') return (f) => turbulent(b, 8, 0.1, f * DT);
    if (kind === 'spring') return () => spring(b, 8);
    const motion = motions[kind];
    return (f) => {
      motion(b.base, f * DT);
      spring(b, 2.8);
    };
  };

  const states = [
    ['sphere, idle', {}, 'turbulent'],
    ['sphere, listening', { state: 'listening', amplitude: 0.4 }, 'turbulent'],
    ['sphere, thinking', { state: 'thinking' }, 'spring'],
    ['sphere, speaking', { state: 'speaking', amplitude: 0.4 }, 'turbulent'],
    ['shape (cube)', { shape: 'cube' }, 'spring'],
    ['chart (custom positions)', { shape: 'data-viz', customPositions: dataVizPositions({ kind: 'wave', values: [1, 3, 2, 5] }) }, 'spring'],
    ['shape loading (pulse)', { shape: 'heart', shapeLoading: true }, 'pulse'],
    ...['tornado', 'tornado_sphere', 'vortex', 'orbit', 'wave', 'pulse', 'spiral', 'fluid'].map((a) => [`animation ${a}`, { animation: a }, a]),
  ];
  const bodies = states.map(([, props]) => new ParticleBody(n, props, { now: 0 }));
  const floors = states.map(([, , kind]) => floorOf(kind));
  const clock = new Array(2 * states.length).fill(0);
  const timeRound = (frame, index) => {
    const start = performance.now();
    for (let f = 0; f < frames; f++) frame(clock[index]++);
    return ((performance.now() - start) * 1000) / frames;
  };
  const steps = bodies.map((body) => (f) => body.step(f * (1000 / 60)));
  // Warm-up: every body settles into its state and every loop is compiled.
  for (let r = 0; r < 2; r++) {
    steps.forEach((step, i) => {
      timeRound(floors[i], states.length + i);
      timeRound(step, i);
    });
  }
  const times = states.map(() => []);
  const floorTimes = states.map(() => []);
  for (let r = 0; r < rounds; r++) {
    steps.forEach((step, i) => {
      floorTimes[i].push(timeRound(floors[i], states.length + i));
      times[i].push(timeRound(step, i));
    });
  }
  for (const body of bodies) if (!body.pos.every(Number.isFinite)) throw new Error('positions are not finite');
  return { states: states.map(([name, , kind], i) => ({ name, floor: kind, us: times[i], floorUs: floorTimes[i] })) };
};
