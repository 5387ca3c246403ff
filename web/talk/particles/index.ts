// The particle body: the `ParticleOrb` component (also the default export, for pages that load
// it lazily), the shape and animation vocabulary and the chart positions.
export { ParticleOrb, DEFAULT_PARTICLE_COUNT, type ParticleOrbProps, type VoiceState } from './ParticleOrb';
export { ParticleOrb as default } from './ParticleOrb';
export * from './animations';
export * from './shapes';
export * from './dataViz';
export { DEFAULT_COLOR, type Rgb } from './body';
