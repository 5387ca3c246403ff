// The rankings and paid campaign tabs' rules: lever order, lift bars, the update time, money.

export const LEVER_ORDER = [
  'hookType',
  'angle',
  'hookPattern',
  'tone',
  'audience',
  'cta',
  'lengthSec',
  'voice',
  'music',
  'background',
  'shape',
  'animation',
  'emotion',
] as const;

export const LEVER_LABELS: Record<(typeof LEVER_ORDER)[number], string> = {
  hookType: 'Hook',
  angle: 'Angle',
  hookPattern: 'Pattern',
  tone: 'Tone',
  audience: 'Audience',
  cta: 'CTA',
  lengthSec: 'Length',
  voice: 'Voice',
  music: 'Music',
  background: 'Background',
  shape: 'Shape',
  animation: 'Animation',
  emotion: 'Emotion',
};

export const DATE_PRESETS = [
  { label: '7d', value: 'last_7d' },
  { label: '14d', value: 'last_14d' },
  { label: '30d', value: 'last_30d' },
  { label: null, value: 'maximum' }, // the catalog's "All"
] as const;

const SHORT_PLATFORMS: Record<string, string> = { tiktok: 'TT', instagram: 'IG', facebook: 'FB' };
export const shortPlatform = (p: string) => SHORT_PLATFORMS[p] ?? p;

export interface LeverLift {
  value: string;
  lift: number;
  count: number;
}

/** The lift bar: width min(|lift|, 100) per cent, green from 0 up; the text "+12%" or "-150%". */
export function liftBar(lift: number): { width: number; positive: boolean; text: string } {
  const positive = lift >= 0;
  return { width: Math.min(Math.abs(lift), 100), positive, text: `${positive ? '+' : ''}${lift}%` };
}

/** The lever groups to show, in display order, each with its non-empty list. */
export function leverGroups(levers: Readonly<Record<string, LeverLift[] | undefined>>) {
  return LEVER_ORDER.filter((k) => Array.isArray(levers[k]) && levers[k]!.length > 0).map((k) => ({
    key: k,
    label: LEVER_LABELS[k],
    lifts: levers[k]!,
  }));
}

/** The largest `fetchedAt` by plain text order, rows without one skipped. */
export function latestFetchedAt(rows: ReadonlyArray<{ fetchedAt?: string }>): string | undefined {
  let best: string | undefined;
  for (const r of rows) if (r.fetchedAt && (best === undefined || r.fetchedAt > best)) best = r.fetchedAt;
  return best;
}

/** "—" when absent, else "$" with two decimals. */
export const money = (v: number | null | undefined) => (typeof v === 'number' && Number.isFinite(v) ? `$${v.toFixed(2)}` : '—');

export const percent2 = (v: number | null | undefined) => `${(typeof v === 'number' && Number.isFinite(v) ? v : 0).toFixed(2)}%`;

/** "act_…" with the last six digits of the ad account id. */
export const maskedAccount = (id: string) => `act_…${id.replace(/^act_/, '').slice(-6)}`;

/**
 * Tags each request so that only the answer to the latest one is applied: an older answer
 * that arrives late never replaces a newer one.
 */
export function latestOnly() {
  let seq = 0;
  return {
    next: () => {
      const mine = ++seq;
      return () => mine === seq;
    },
  };
}
