// The particle body's frame step, timed in the page (Chromium through page.evaluate, WebKitGTK
// through the bare program's page runner): 4,000 particles in every voice state, form and
// animation, each against its own floor: a plain loop over the same buffers doing the
// arithmetic that state's frame needs, written out once, with the language's own sines and no
// tricks. The sphere's resting and speaking states need a spring step with the three-octave
// turbulence field (nine sines a particle); the thinking state, the shapes and the chart a
// spring step; each animation its own formula for every point (its sines and cosines) and then
// the spring step. Rounds of each state and of its floor alternate, so a busy machine slows
// both alike.
/* global window, performance */
window.particleCpuBench = function particleCpuBench(rounds = 9, frames = 400) {
  const n = 4000;
  const { ParticleBody, dataVizPositions } = window.particleTest;
  const TAU = 2 * Math.PI;
  const DT = 1 / 60;
  const damping = Math.exp(-6 * DT);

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
  // The spring step with the turbulence field evaluated at every particle's position.
  const turbulent = ({ pos, vel, base }, stiffness, strength, t) => {
    const k = stiffness * DT;
    const s = strength * DT;
    for (let i = 0; i < 3 * n; i += 3) {
      const x = pos[i];
      const y = pos[i + 1];
      const z = pos[i + 2];
      const X1 = 0.55 * x + 0.09 * t, Y1 = 0.55 * y + 0.07 * t, Z1 = 0.55 * z + 0.05 * t;
      const X2 = 1.3 * x + 0.13 * t + 1.7, Y2 = 1.3 * y + 0.11 * t + 9.2, Z2 = 1.3 * z + 0.09 * t + 2.8;
      const X3 = 2.7 * x + 0.17 * t + 8.3, Y3 = 2.7 * y + 0.15 * t + 2.8, Z3 = 2.7 * z + 0.13 * t + 5.1;
      const nx = Math.sin(1.1 * Y1 + 0.8 * Z1) + 0.5 * Math.sin(2.1 * Y2 + 1.7 * Z2) + 0.25 * Math.sin(3.7 * Z3 + 2.9 * Y3);
      const ny = Math.sin(1.3 * Z1 + 0.9 * X1) + 0.5 * Math.sin(1.9 * Z2 + 2.3 * X2) + 0.25 * Math.sin(4.1 * X3 + 3.1 * Z3);
      const nz = Math.sin(1.2 * X1 + 0.7 * Y1) + 0.5 * Math.sin(2.5 * X2 + 1.8 * Y2) + 0.25 * Math.sin(3.9 * Y3 + 2.7 * X3);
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
      const angle = speed * Math.min(turn / (rho + 0.08), cap) * t + g * TAU * turns;
      const j = 3 * (from + c);
      base[j] = rho * Math.cos(angle);
      base[j + 1] = lift + height * g;
      base[j + 2] = rho * Math.sin(angle);
    }
  };
  const sphereCount = Math.floor(0.28 * n);
  const sphereDirs = directions(sphereCount, (c) => [(c / sphereCount) * TAU * 17, Math.acos(Math.min(1, Math.max(-1, 1 - 2 * (c / sphereCount))))]);
  const golden = (1 + Math.sqrt(5)) / 2;
  const pulseDirs = directions(n, (i) => [(TAU * i) / golden, Math.acos(1 - 2 * (i / n))]);
  const fluidDirs = directions(n, (i) => [(i / n) * TAU * 17, Math.acos(1 - 2 * (i / n))]);
  const sheet = Math.ceil(Math.sqrt(n));
  // Each animation's formula for every point at time t, written into base.
  const motions = {
    tornado: (base, t) => funnel(base, 0, n, t, -1.75, 3.5, 1.9, 3.5, 9, 0.38, 14),
    tornado_sphere: (base, t) => {
      for (let c = 0; c < sphereCount; c++) {
        const radius = 2 + 0.06 * Math.sin(137.5 * (c / sphereCount) + 0.3 * t);
        for (let a = 0; a < 3; a++) base[3 * c + a] = radius * sphereDirs[3 * c + a];
      }
      funnel(base, sphereCount, n - sphereCount, t, -1.55, 3.1, 1.45, 3.2, 8, 0.42, 12);
    },
    vortex: (base, t) => {
      for (let i = 0; i < n; i++) {
        const f = i / n;
        const rho = 0.08 + 1.95 * f;
        const angle = (t * 1.1) / (rho + 0.12) + ((i % 3) / 3) * TAU + f * TAU * 5;
        base[3 * i] = rho * Math.cos(angle);
        base[3 * i + 1] = 0.18 * Math.sin(2.5 * rho - 0.8 * t) * Math.max(0, 1 - f);
        base[3 * i + 2] = rho * Math.sin(angle);
      }
    },
    orbit: (base, t) => {
      const m = Math.floor(n / 6);
      for (let i = 0; i < n; i++) {
        const k = Math.min(Math.floor(i / m), 5);
        const R = 0.45 + 0.32 * k;
        const tilt = (k / 5 - 0.5) * 0.85 * Math.PI;
        const angle = ((i % m) / m) * TAU + (0.28 + 0.18 * (6 - k)) * t;
        base[3 * i] = R * Math.cos(angle);
        base[3 * i + 1] = R * Math.sin(angle) * Math.cos(tilt);
        base[3 * i + 2] = R * Math.sin(angle) * Math.sin(tilt);
      }
    },
    wave: (base, t) => {
      for (let i = 0; i < n; i++) {
        const x = ((i % sheet) / (sheet - 1) - 0.5) * 4;
        const z = (Math.floor(i / sheet) / (sheet - 1) - 0.5) * 4;
        base[3 * i] = x;
        base[3 * i + 1] = 1.1 * Math.sin(1.6 * x + 2.2 * t) * Math.cos(1.4 * z + 1.7 * t) + 0.35 * Math.sin(0.9 * x - 1.3 * t);
        base[3 * i + 2] = z;
      }
    },
    pulse: (base, t) => {
      const swell = 0.5 + 0.5 * Math.sin(0.9 * t);
      const radius = 2 * (1.35 + 0.12 * swell * swell);
      for (let i = 0; i < 3 * n; i++) base[i] = radius * pulseDirs[i];
    },
    spiral: (base, t) => {
      for (let i = 0; i < n; i++) {
        const u = i / n + 0.12 * t;
        const g = u - Math.floor(u);
        const rho = 0.3 + 1.6 * Math.sin(Math.PI * g);
        const angle = g * TAU * 6 + 1.2 * t;
        base[3 * i] = rho * Math.cos(angle);
        base[3 * i + 1] = -2 + 4 * g;
        base[3 * i + 2] = rho * Math.sin(angle);
      }
    },
    fluid: (base, t) => {
      for (let i = 0; i < n; i++) {
        const f = i / n;
        const radius = 1.8 + 0.55 * Math.sin(13.7 * f + 0.9 * t) + 0.35 * Math.cos(7.3 * f + 0.6 * t);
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
