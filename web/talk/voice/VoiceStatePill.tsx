// The voice-state dot and the pill of the navigation bar.

import { useRef } from 'react';
import { useTranslator } from '../../shell/i18n';
import { paintPulse, paintRing, useRestMotion } from './restMotion';
import type { VoiceState } from './VoiceStateContext';

const DOT: Record<VoiceState, string> = {
  listening: 'bg-blue-400',
  thinking: 'bg-violet-400 animate-pulse',
  speaking: 'bg-emerald-400 animate-pulse',
  idle: 'bg-neutral-500',
};

export function VoiceStateDot({ vs }: { vs: VoiceState | (string & {}) }) {
  const state: VoiceState = vs in DOT ? (vs as VoiceState) : 'idle';
  return (
    <span data-testid="voice-state-dot" data-state={state} className="relative inline-flex h-2 w-2 shrink-0">
      {state === 'listening' && <ListeningRing />}
      <span className={`relative inline-flex h-2 w-2 rounded-full ${DOT[state]}`} />
    </span>
  );
}

/**
 * The expanding, fading ring around the listening dot, drawn on the resting frames. It is a
 * compositing layer of its own (will-change), so that a frame moves and fades that layer alone:
 * painted into the layer beneath (the navigation bar's, or the pill's own over the talk page),
 * each of its frames would repaint the pill and text there and upload them again.
 */
function ListeningRing() {
  const ref = useRef<HTMLSpanElement>(null);
  useRestMotion(ref, paintRing);
  return (
    <span
      ref={ref}
      data-testid="listening-ring"
      className="absolute inline-flex h-full w-full rounded-full bg-blue-400 opacity-75 will-change-[transform,opacity]"
    />
  );
}

const LABEL_KEY: Record<VoiceState, string> = {
  listening: 'listening',
  thinking: 'thinking',
  speaking: 'stop',
  idle: 'tapToContinue',
};

export function VoiceStatePill({ vs, onTalk }: { vs: VoiceState | (string & {}); onTalk: () => void }) {
  const t = useTranslator('talk');
  const state: VoiceState = vs in LABEL_KEY ? (vs as VoiceState) : 'idle';
  const ref = useRef<HTMLButtonElement>(null);
  // While idle the whole pill pulses in opacity, on the resting frames, as a compositing layer
  // of its own (as the listening ring is) so that its frames repaint nothing.
  const pulsing = state === 'idle';
  useRestMotion(ref, pulsing ? paintPulse : null);
  return (
    <button
      ref={ref}
      type="button"
      data-testid="voice-state-pill"
      data-state={state}
      onClick={() => onTalk()}
      className={`flex items-center gap-2 rounded-full border border-white/10 bg-white/5 px-4 py-1.5 text-[10px] font-medium uppercase tracking-[0.2em] text-white/70 transition-colors hover:bg-white/10 ${pulsing ? 'will-change-[opacity]' : ''}`}
    >
      <VoiceStateDot vs={state} />
      <span>{t(LABEL_KEY[state])}</span>
    </button>
  );
}
