import { ParticleOrb, type ParticleOrbProps } from '../particles';

export interface AmplitudeOrbProps extends Omit<ParticleOrbProps, 'amplitude' | 'amplitudeRef'> {
  /** The talk page's amplitude holder (microphone level while listening, playback level while speaking). */
  ampRef: { readonly current: number };
}

/**
 * The particle body, its amplitude following the holder frame by frame. The body's frame loop
 * reads the holder itself, so a level that changes every frame renders nothing in React.
 */
export function AmplitudeOrb({ ampRef, ...props }: AmplitudeOrbProps) {
  return <ParticleOrb {...props} amplitudeRef={ampRef} />;
}
