import { describe, expect, it } from 'vitest';
import { comparePronunciation, levenshtein, normalizeSpoken, similarity } from './pronunciation';

describe('levenshtein and similarity', () => {
  it.each([
    ['', '', 0],
    ['abc', '', 3],
    ['kitten', 'sitting', 3],
    ['hola', 'ola', 1],
    ['gato', 'el gato', 3],
    ['flaw', 'lawn', 2],
    ['😀', '😃', 1], // UTF-16 code units: the emoji share their high surrogate
  ])('%s → %s is %d', (a, b, d) => {
    expect(levenshtein(a, b)).toBe(d);
    expect(levenshtein(b, a)).toBe(d);
  });

  it('is 1 for two empty texts and 1 − distance / the longer length otherwise', () => {
    expect(similarity('', '')).toBe(1);
    expect(similarity('', 'x')).toBe(0);
    expect(similarity('hola', 'ola')).toBe(0.75);
  });
});

describe('normalizeSpoken', () => {
  it.each<[string, boolean, string]>([
    ['  ¡Hola, Señor! ', false, 'hola señor'],
    ['¡Hola, Señor!', true, 'hola senor'],
    ['Café', true, 'cafe'],
    ['Привет, мир', false, 'привет мир'],
  ])('%s (diacritics ignored: %s) → %s', (text, ignore, expected) => {
    expect(normalizeSpoken(text, ignore)).toBe(expected);
  });
});

describe('comparePronunciation', () => {
  it('scores el gato against gato below the pass mark while the word itself is heard', () => {
    const r = comparePronunciation('gato', 'el gato');
    expect(r.score).toBeCloseTo(1 - 3 / 7, 10);
    expect(r.ok).toBe(false);
    expect(r.words).toEqual([{ target: 'gato', heard: 'gato', score: 1, ok: true }]);
  });

  it('scores ola for hola at 0.75 and treats accents as equal only when asked', () => {
    expect(comparePronunciation('hola', 'ola')).toMatchObject({ score: 0.75, ok: false });
    expect(comparePronunciation('café', 'cafe', { ignoreDiacritics: true })).toMatchObject({ score: 1, ok: true });
    expect(comparePronunciation('café', 'cafe').score).toBe(0.75);
  });

  it('compares empty texts', () => {
    expect(comparePronunciation('', '').score).toBe(1);
    expect(comparePronunciation('', 'anything').score).toBe(0);
    expect(comparePronunciation('hola', '').words).toEqual([{ target: 'hola', heard: null, score: 0, ok: false }]);
  });

  it('gives a heard word to the first of two similar targets only, and leaves far words unmatched', () => {
    const r = comparePronunciation('cat cap dog', 'cat zebra');
    expect(r.words.map((w) => w.heard)).toEqual(['cat', null, null]);
    expect(comparePronunciation('turn on the lights', 'turn on the lights')).toMatchObject({ score: 1, ok: true });
    const partial = comparePronunciation('buenos dias', 'buenos diaz');
    expect(partial.words.map((w) => [w.heard, w.ok])).toEqual([
      ['buenos', true],
      ['diaz', false],
    ]);
  });
});
