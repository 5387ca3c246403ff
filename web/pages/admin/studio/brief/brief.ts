// The brief's levers and formats, the combination count and the brief sent to the runner.

import type { AdFormat, GenerationBrief, LeverMode, LeverSetting } from '../types';

export interface Lever {
  key: string;
  label: string;
  values: readonly string[];
}

/** Creative levers: the varied ones multiply the matrix. */
export const CREATIVE_LEVERS: readonly Lever[] = [
  { key: 'hook', label: 'Hook type', values: ['joke', 'fact', 'question', 'statement'] },
  { key: 'angle', label: 'Angle', values: ['voice-first', 'privacy', 'memory', 'emotional-support', 'proactivity', 'companionship', 'get-things-done'] },
  { key: 'hookPattern', label: 'Hook pattern', values: ['did-you-know', 'what-if', 'bold-claim', 'relatable-pain', 'pov', 'surprising-stat'] },
  { key: 'tone', label: 'Tone', values: ['warm', 'playful', 'awe', 'intimate', 'urgent'] },
  { key: 'audience', label: 'Audience', values: ['everyone', 'night-owls', 'founders', 'students', 'busy-parents', 'professionals'] },
  { key: 'cta', label: 'CTA', values: ['none', 'soft', 'direct'] },
  { key: 'length', label: 'Length (s)', values: ['8', '12', '15'] },
];

/** Media levers: rotated across the batch, they do not multiply the matrix. */
export const MEDIA_LEVERS: readonly Lever[] = [
  { key: 'voice', label: 'Voice', values: ['aoede', 'kore', 'charon'] },
  { key: 'music', label: 'Music', values: ['none', 'calm', 'ambient', 'cinematic', 'lofi'] },
  { key: 'background', label: 'AI background', values: ['none', 'ambient', 'cinematic', 'abstract'] },
];

export const AD_FORMATS: readonly AdFormat[] = ['vertical', 'square', 'horizontal'];

export const MAX_VARIANTS = 50;

export type LeverSettings = Record<string, LeverSetting>;

export function initialLevers(): LeverSettings {
  return Object.fromEntries([...CREATIVE_LEVERS, ...MEDIA_LEVERS].map((l) => [l.key, { mode: 'auto', values: [] }]));
}

/** How many values a varied lever spans: the chosen ones, or all of them when none is chosen. */
export function variedCount(lever: Lever, setting: LeverSetting): number {
  return setting.values.length || lever.values.length;
}

export function combinationCount(levers: LeverSettings): number {
  return CREATIVE_LEVERS.reduce((product, lever) => {
    const setting = levers[lever.key];
    return setting?.mode === 'vary' ? product * variedCount(lever, setting) : product;
  }, 1);
}

export function variantCount(mode: 'explore' | 'sample', combinations: number, sampleCount: number): number {
  return mode === 'explore' ? Math.min(combinations, MAX_VARIANTS) : sampleCount;
}

/** A new mode keeps the values chosen so far; auto clears them. */
export function withMode(setting: LeverSetting, mode: LeverMode): LeverSetting {
  return { mode, values: mode === 'auto' ? [] : setting.values };
}

/** In fix mode a chip becomes the only value; in vary mode it is removed or appended. */
export function withChip(setting: LeverSetting, value: string): LeverSetting {
  if (setting.mode === 'fix') return { mode: 'fix', values: [value] };
  const values = setting.values.includes(value) ? setting.values.filter((v) => v !== value) : [...setting.values, value];
  return { mode: setting.mode, values };
}

export function isChipSelected(setting: LeverSetting, value: string): boolean {
  return setting.mode === 'fix' ? setting.values[0] === value : setting.values.includes(value);
}

export interface BriefForm {
  mode: 'explore' | 'sample';
  sampleCount: number;
  formats: AdFormat[];
  theme: string;
  bias: boolean;
  levers: LeverSettings;
}

export function buildBrief(form: BriefForm): GenerationBrief {
  const count = variantCount(form.mode, combinationCount(form.levers), form.sampleCount);
  const levers: Record<string, LeverSetting> = {};
  for (const lever of CREATIVE_LEVERS) {
    const setting = form.levers[lever.key];
    if (setting && setting.mode !== 'auto') levers[lever.key] = { mode: setting.mode, values: [...setting.values] };
  }
  const brief: GenerationBrief = { count, formats: [...form.formats], biasToWinners: form.bias, mode: form.mode, levers };
  if (form.theme) brief.theme = form.theme;
  for (const key of ['voice', 'music', 'background'] as const) {
    const setting = form.levers[key];
    if (setting && setting.mode !== 'auto') brief[key] = { mode: setting.mode, values: [...setting.values] };
  }
  return brief;
}
