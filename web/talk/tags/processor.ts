// Turns streamed reply pieces into clean text while acting on their control tags. A tag split
// between two pieces is held back until it closes; nothing else is held.

import type { Rgb } from '../turn/types';
import { ANIMATION_NAMES, canBecomeTag, emotionColor, normalizeShapeName, stripControlTags } from './grammar';

export interface TagEffects {
  /** A shape tag, its name normalised. */
  shape(name: string): void;
  emotion(color: Rgb): void;
  /** A known animation name, or null to stop. */
  animation(name: string | null): void;
}

const SHAPE_TAG_RE = /\[shape:([\w\s]+)\]/gi;
const EMOTION_TAG_RE = /\[emotion:([^\]]+)\]/gi;
const ANIM_TAG_RE = /\[anim:([^\]]+)\]/gi;
const GLUE_RE = /[\w,]/;
const STOP_WORDS = new Set(['none', 'stop', 'off']);

/**
 * Runs the tag steps over one text with nothing held back; returns the clean text. The steps act
 * on the tags and leave them in place (a glued shape tag becomes its name); the final clean-up
 * removes them together with the whitespace they leave.
 */
export function applyTags(text: string, effects: TagEffects): string {
  // Without a "[" there is no tag, and nothing else is touched.
  if (!text.includes('[')) return text;
  let out = text.replace(SHAPE_TAG_RE, (tag: string, name: string, offset: number, whole: string) => {
    effects.shape(normalizeShapeName(name));
    const before = offset > 0 ? whole.charAt(offset - 1) : '';
    return before && GLUE_RE.test(before) ? name.trim() : tag;
  });
  for (const m of out.matchAll(EMOTION_TAG_RE)) effects.emotion(emotionColor(m[1]!));
  for (const m of out.matchAll(ANIM_TAG_RE)) {
    const name = m[1]!.toLowerCase().trim().replace(/\s+/g, '_');
    if (STOP_WORDS.has(name)) effects.animation(null);
    else if (ANIMATION_NAMES.includes(name)) effects.animation(name);
  }
  out = stripControlTags(out);
  return out;
}

const LEADING_TAG_RE = /^[ \t]*\[(?:shape|anim|emotion):/i;

/** The tag carry of one reply: `push` each piece, `flush` at the end. */
export class TagStream {
  private carry = '';
  private endsInSpace = false;

  constructor(private readonly effects: TagEffects) {}

  /** The held-back text (for inspection). */
  get held(): string {
    return this.carry;
  }

  reset(): void {
    this.carry = '';
    this.endsInSpace = false;
  }

  push(piece: string): string {
    let text = this.carry + piece;
    this.carry = '';
    const open = text.lastIndexOf('[');
    if (open >= 0 && canBecomeTag(text.slice(open))) {
      this.carry = text.slice(open);
      text = text.slice(0, open);
    }
    return this.clean(text);
  }

  flush(): string {
    const rest = this.carry;
    this.carry = '';
    return this.clean(rest);
  }

  private clean(text: string): string {
    if (!text) return '';
    let out = applyTags(text, this.effects);
    // A tag opening this piece after a space that ended the last one leaves no second space.
    if (this.endsInSpace && LEADING_TAG_RE.test(text)) out = out.replace(/^[ \t]+/, '');
    if (out) this.endsInSpace = /[ \t]$/.test(out);
    return out;
  }
}
