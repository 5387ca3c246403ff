// The particle body's frame step, timed in the page (Chromium through page.evaluate, WebKitGTK
// through the bare program's page runner): 4,000 particles in every voice state, form and
// animation, against the tightest plain loop over the same buffers (the floor: one pass over
// the 12,000 coordinates doing a spring step, the least any frame of the body must do). Rounds
// of each state and of the floor alternate, so a busy machine slows both alike.
/* global window, performance */
window.particleCpuBench = function particleCpuBench(rounds = 9, frames = 400) {
  const n = 4000;
  const { ParticleBody, dataVizPositions } = window.particleTest;
  const states = [
    ['sphere, idle', {}],
    ['sphere, listening', { state: 'listening', amplitude: 0.4 }],
    ['sphere, thinking', { state: 'thinking' }],
    ['sphere, speaking', { state: 'speaking', amplitude: 0.4 }],
    ['shape (cube)', { shape: 'cube' }],
    ['chart (custom positions)', { shape: 'data-viz', customPositions: dataVizPositions({ kind: 'wave', values: [1, 3, 2, 5] }) }],
    ['shape loading (pulse)', { shape: 'heart', shapeLoading: true }],
    ...['tornado', 'tornado_sphere', 'vortex', 'orbit', 'wave', 'pulse', 'spiral', 'fluid'].map((a) => [`animation ${a}`, { animation: a }]),
  ];
  const bodies = states.map(([, props]) => new ParticleBody(n, props, { now: 0 }));
  // The floor runs over a body's own buffers.
  const { pos, vel, base } = new ParticleBody(n, {}, { now: 0 });
  const floor = (f) => {
    const k = 0.002 + (f & 1) * 1e-4;
    for (let i = 0; i < 3 * n; i++) {
      const v = (vel[i] + (base[i] - pos[i]) * k) * 0.9;
      vel[i] = v;
      pos[i] += v;
    }
  };
  const clock = new Array(states.length + 1).fill(0);
  const timeRound = (frame, index) => {
    const start = performance.now();
    for (let f = 0; f < frames; f++) frame(clock[index]++);
    return ((performance.now() - start) * 1000) / frames;
  };
  const steps = bodies.map((body) => (f) => body.step(f * (1000 / 60)));
  // Warm-up: every body settles into its state and every loop is compiled.
  for (let r = 0; r < 2; r++) {
    timeRound(floor, states.length);
    steps.forEach((step, i) => timeRound(step, i));
  }
  const times = states.map(() => []);
  const floorTimes = [];
  for (let r = 0; r < rounds; r++) {
    steps.forEach((step, i) => {
      floorTimes.push(timeRound(floor, states.length));
      times[i].push(timeRound(step, i));
    });
  }
  for (const body of bodies) if (!body.pos.every(Number.isFinite)) throw new Error('positions are not finite');
  return { floor: floorTimes, states: states.map(([name], i) => ({ name, us: times[i] })) };
};
