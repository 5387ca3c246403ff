// The copy lint: house rules for an ad's script and captions. Issue texts are fixed English.

import type { AdVariant } from '../types';

export const BANNED_COPY_TERMS = [
  'claude', 'gpt', 'openai', 'anthropic', 'gemini', 'llm', 'firebase', 'sqlite', 'webgl', 'metal', 'remotion', 'veo',
] as const;

const DEFAULT_DURATION_SEC = 14;

const escaped = (term: string) => term.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const TERM_PATTERNS = BANNED_COPY_TERMS.map((term) => [term, new RegExp(`\\b${escaped(term)}\\b`)] as const);

/** The issues of a variant's copy; empty when it is clean. */
export function lintVariant(variant: AdVariant): string[] {
  const issues: string[] = [];
  const captions = Array.isArray(variant.captions) ? variant.captions : [];
  const texts = [variant.script, ...captions.map((c) => c?.text)].filter((t): t is string => typeof t === 'string' && t !== '');
  for (const text of texts) {
    if (text.includes('—') || text.includes('–')) issues.push(`em/en dash in copy: "${text}"`);
    const lower = text.toLowerCase();
    for (const [term, pattern] of TERM_PATTERNS) {
      if (pattern.test(lower)) issues.push(`tech/brand name "${term}" in copy: "${text}"`);
    }
  }
  const duration = typeof variant.durationSec === 'number' ? variant.durationSec : DEFAULT_DURATION_SEC;
  let previousEnd = 0;
  captions.forEach((caption, i) => {
    if (!(caption.startSec < caption.endSec)) issues.push(`caption ${i} has startSec >= endSec`);
    if (caption.startSec < previousEnd) issues.push(`caption ${i} overlaps the previous caption`);
    if (caption.endSec > duration + 0.01) issues.push(`caption ${i} ends after the ${duration}s duration`);
    previousEnd = caption.endSec;
  });
  return issues;
}

/** Whether posting the variant needs the explicit lint override first. */
export function needsLintOverride(variant: AdVariant): boolean {
  return lintVariant(variant).length > 0;
}
