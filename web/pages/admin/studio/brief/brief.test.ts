import { describe, expect, it } from 'vitest';
import type { LeverSetting } from '../types';
import { buildBrief, combinationCount, initialLevers, isChipSelected, variantCount, withChip, withMode, type BriefForm, type LeverSettings } from './brief';

const levers = (set: Record<string, LeverSetting>): LeverSettings => ({ ...initialLevers(), ...set });
const vary = (...values: string[]): LeverSetting => ({ mode: 'vary', values });
const form = (extra: Partial<BriefForm> = {}): BriefForm => ({ mode: 'explore', sampleCount: 8, formats: ['vertical'], theme: '', bias: false, levers: initialLevers(), ...extra });

describe('brief combinations', () => {
  it.each<[string, LeverSettings, number, number]>([
    ['every lever on auto', initialLevers(), 1, 1],
    ['hook on vary with none chosen, tone with warm and awe', levers({ hook: vary(), tone: vary('warm', 'awe') }), 8, 8],
    ['angle, hook pattern and audience on vary', levers({ angle: vary(), hookPattern: vary(), audience: vary() }), 252, 50],
    ['a fixed lever counts once', levers({ cta: { mode: 'fix', values: ['soft'] }, length: vary('8', '15') }), 2, 2],
    ['media levers do not multiply', levers({ voice: vary('aoede', 'kore'), music: vary() }), 1, 1],
  ])('%s: %i combinations, %i variants', (_name, settings, combinations, variants) => {
    expect(combinationCount(settings)).toBe(combinations);
    expect(variantCount('explore', combinationCount(settings), 8)).toBe(variants);
  });

  it('sample mode asks for the slider count whatever the combinations', () => {
    const brief = buildBrief(form({ mode: 'sample', sampleCount: 12, levers: levers({ angle: vary(), audience: vary() }) }));
    expect(brief).toMatchObject({ count: 12, mode: 'sample' });
  });
});

describe('the brief sent', () => {
  it('with every lever on auto has empty levers and no media fields or theme', () => {
    expect(buildBrief(form())).toEqual({ count: 1, formats: ['vertical'], biasToWinners: false, mode: 'explore', levers: {} });
  });

  it('carries the non-auto levers, media levers and the theme', () => {
    const brief = buildBrief(form({ theme: 'memory', bias: true, formats: ['square', 'vertical'], levers: levers({ tone: vary('warm'), voice: vary('aoede', 'kore') }) }));
    expect(brief).toEqual({
      count: 1,
      theme: 'memory',
      formats: ['square', 'vertical'],
      biasToWinners: true,
      mode: 'explore',
      levers: { tone: { mode: 'vary', values: ['warm'] } },
      voice: { mode: 'vary', values: ['aoede', 'kore'] },
    });
  });
});

describe('lever control', () => {
  it('switching vary to fix keeps the values, the first shown selected, until a chip is chosen', () => {
    const fixed = withMode(vary('a', 'b', 'c'), 'fix');
    expect(fixed).toEqual({ mode: 'fix', values: ['a', 'b', 'c'] });
    expect(['a', 'b', 'c'].map((v) => isChipSelected(fixed, v))).toEqual([true, false, false]);
    expect(withChip(fixed, 'b')).toEqual({ mode: 'fix', values: ['b'] });
    expect(withMode(fixed, 'auto')).toEqual({ mode: 'auto', values: [] });
  });

  it('vary chips toggle and append in the order chosen', () => {
    let s = vary();
    for (const v of ['awe', 'warm', 'awe', 'playful']) s = withChip(s, v);
    expect(s.values).toEqual(['warm', 'playful']);
  });
});
