// The control-tag language of replies: [shape:X], [anim:X] and [emotion:X] steer the particle
// body and are cut out of the text before it is shown, spoken or stored.

import type { Rgb } from '../turn/types';

/** A complete control tag. */
export const CONTROL_TAG_RE = /\[(?:shape|anim|emotion):[^\]]*\]/gi;
/** A control tag begun but not closed at the end of a text. */
export const PARTIAL_CONTROL_TAG_RE = /\[(?:shape|anim|emotion):[^\]]*$/i;

const SYNONYM_ROWS: ReadonlyArray<readonly [string, readonly string[]]> = [
  ['sphere', ['sphere', 'ball', 'orb', 'default', 'reset', 'normal', 'plain']],
  ['cube', ['cube', 'box', 'square']],
  ['torus', ['torus', 'donut', 'doughnut']],
  ['ring', ['ring', 'circle', 'halo']],
  ['cylinder', ['cylinder', 'tube']],
  ['cone', ['cone', 'pyramid_cone']],
  ['tetrahedron', ['tetrahedron', 'triangle']],
  ['octahedron', ['octahedron']],
  ['icosahedron', ['icosahedron', 'ico']],
  ['dna', ['dna', 'double_helix']],
  ['helix', ['helix', 'corkscrew']],
  ['spiral', ['spiral']],
  ['shell', ['shell', 'nautilus']],
  ['mobius', ['mobius', 'mobius_strip']],
  ['torus_knot', ['torus_knot', 'knot']],
  ['trefoil', ['trefoil']],
  ['pillow', ['pillow', 'cushion']],
  ['heart', ['heart', 'love']],
  ['diamond', ['diamond', 'gem', 'crystal']],
  ['star', ['star', 'spiky']],
  ['disc', ['disc', 'disk']],
  ['plane', ['plane', 'flat']],
  ['wave', ['wave', 'ocean']],
  ['grid', ['grid', 'lattice']],
  ['lemniscate', ['lemniscate', 'figure8', 'infinity']],
  ['spring', ['spring', 'coil']],
  ['hemisphere', ['hemisphere', 'dome']],
];

/** Word to built-in shape name. */
export const SHAPE_SYNONYMS: ReadonlyMap<string, string> = new Map(
  SYNONYM_ROWS.flatMap(([shape, words]) => words.map((w) => [w, shape] as const)),
);

export const EMOTION_COLORS: Readonly<Record<string, Rgb>> = Object.freeze({
  calm: [0.05, 0.12, 0.35],
  curious: [0.35, 0.25, 0.02],
  excited: [0.02, 0.35, 0.35],
  warm: [0.38, 0.1, 0.02],
  intense: [0.35, 0.02, 0.2],
  joyful: [0.38, 0.28, 0.02],
  playful: [0.22, 0.35, 0.02],
  melancholy: [0.08, 0.1, 0.22],
  focused: [0.15, 0.08, 0.38],
  serene: [0.2, 0.15, 0.35],
  empathetic: [0.32, 0.08, 0.18],
  surprised: [0.02, 0.35, 0.4],
  tender: [0.35, 0.12, 0.15],
  energized: [0.4, 0.2, 0.02],
  default: [0.02, 0.18, 0.04],
} satisfies Record<string, Rgb>);

export const ANIMATION_NAMES: readonly string[] = [
  'tornado',
  'tornado_sphere',
  'vortex',
  'orbit',
  'wave',
  'wave_dance',
  'pulse',
  'spiral',
  'fluid',
];

/** The body colour for an emotion label; unknown labels give the default colour. */
export function emotionColor(label: string): Rgb {
  const key = label.trim().toLowerCase();
  const hit = Object.prototype.hasOwnProperty.call(EMOTION_COLORS, key) ? EMOTION_COLORS[key] : undefined;
  return [...(hit ?? EMOTION_COLORS.default!)] as Rgb;
}

/** An English singular, by a handful of suffix rules. */
export function singularize(word: string): string {
  const n = word.length;
  if (word.endsWith('ies') && n > 4) return word.slice(0, -3) + 'y';
  if (word.endsWith('lves') && n > 4) return word.slice(0, -3) + 'f';
  if (
    (word.endsWith('ses') && n > 4) ||
    ((word.endsWith('xes') || word.endsWith('zes')) && n > 3) ||
    ((word.endsWith('shes') || word.endsWith('ches')) && n > 4)
  ) {
    return word.slice(0, -2);
  }
  if (word.endsWith('us')) return word;
  if (word.endsWith('s') && !word.endsWith('ss') && n > 3) return word.slice(0, -1);
  return word;
}

/** Shape name as the body and the cache know it: lower case, trimmed, "_" for spaces, singular. */
export function normalizeShapeName(raw: string): string {
  return singularize(raw.toLowerCase().trim().replace(/\s+/g, '_'));
}

// One or more tags in a row together with the spaces and tabs around them.
const TAG_RUN_RE = /[ \t]*(?:\[(?:shape|anim|emotion):[^\]]*\][ \t]*)+/gi;
const TRAILING_PARTIAL_RE = /[ \t]*\[(?:shape|anim|emotion):[^\]]*$/i;
const PUNCTUATION = new Set([',', '.', ';', ':', '!', '?']);

/**
 * The text without control tags. Only the tags go, with the whitespace they leave behind: the
 * spaces around a removed tag become one space (none before punctuation or a line end). Whitespace elsewhere,
 * such as indentation in Markdown, is left as it is.
 */
export function stripControlTags(text: string): string;
export function stripControlTags(text: string | null | undefined): string | null | undefined;
export function stripControlTags(text: string | null | undefined): string | null | undefined {
  if (!text) return text;
  const out = text.replace(TAG_RUN_RE, (run: string, offset: number, whole: string) => {
    const next = whole.charAt(offset + run.length);
    if (PUNCTUATION.has(next) || next === '\n' || next === '\r') return '';
    return /^[ \t]|[ \t]$/.test(run) ? ' ' : '';
  });
  return out.replace(TRAILING_PARTIAL_RE, (run: string) => (/^[ \t]/.test(run) ? ' ' : ''));
}

const TAG_OPENERS = ['[shape:', '[anim:', '[emotion:'];
/** A held-back suffix longer than this cannot be a tag the companion writes. */
export const MAX_HELD_TAG_LENGTH = 64;

/**
 * True when `suffix` (starting at "[" and holding no "]") may still grow into a control tag:
 * a prefix of one of the three openers, or an opener followed by an unclosed argument.
 */
export function canBecomeTag(suffix: string): boolean {
  if (suffix.length > MAX_HELD_TAG_LENGTH || suffix.includes(']')) return false;
  const lower = suffix.toLowerCase();
  return TAG_OPENERS.some((opener) => (lower.length <= opener.length ? opener.startsWith(lower) : lower.startsWith(opener)));
}
