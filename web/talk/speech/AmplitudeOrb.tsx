import { ParticleOrb, type ParticleOrbProps } from '../particles';
import { useRefValue } from './useRefValue';

export interface AmplitudeOrbProps extends Omit<ParticleOrbProps, 'amplitude'> {
  /** The talk page's amplitude holder (microphone level while listening, playback level while speaking). */
  ampRef: { readonly current: number };
}

/** The particle body, its amplitude following the holder frame by frame. */
export function AmplitudeOrb({ ampRef, ...props }: AmplitudeOrbProps) {
  const amplitude = useRefValue(ampRef);
  return <ParticleOrb {...props} amplitude={amplitude} />;
}
