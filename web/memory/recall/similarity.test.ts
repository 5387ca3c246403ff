import { describe, expect, it } from 'vitest';
import { cosineSimilarity, rankSimilar, wantsRecall } from './similarity';

describe('wantsRecall', () => {
  it.each([
    ['do you remember what I had', false], // 6 words
    ['do you remember what I had for', false], // 7 words
    ['do you remember what I had for lunch', true],
    ['tell me a story about a brave knight', false], // 8 words, no phrase
    ['tell me a story about a brave dragon', true], // "ago" inside "dragon"
    ['the paragon of virtue is a rare thing indeed', true], // "ago" inside a word
    ['do  you   remember\n\nwhat I had  for', false], // runs of white space are one separator: 7 words
    ['do  you   remember\n\nwhat I had  for lunch', true],
    ['   what did I   eat    yesterday   at the  party   ', true],
    ['what  did I eat yesterday at the party', false], // "what did i" needs single spaces
    ['WE TALKED ABOUT THIS LAST WEEK DID WE NOT', true],
    ['', false],
    ['remember remember remember remember remember remember remember', false], // 7 words
  ])('%j gives %s', (text, expected) => {
    expect(wantsRecall(text)).toBe(expected);
  });

  it('is false for anything but a text', () => {
    expect(wantsRecall(undefined)).toBe(false);
    expect(wantsRecall(42)).toBe(false);
  });
});

describe('cosineSimilarity', () => {
  it.each([
    ['identical', [1, 2, 3], [1, 2, 3], 1],
    ['opposite', [1, 0], [-1, 0], -1],
    ['orthogonal', [1, 0], [0, 1], 0],
    ['zero query', [0, 0, 0], [1, 2, 3], 0],
    ['zero stored', [1, 2, 3], [0, 0, 0], 0],
    ['empty stored vector', [1, 2, 3], [], 0],
    ['shorter stored vector sharing the prefix', [1, 0, 0, 0], [1, 0], 0],
    ['longer stored vector sharing the prefix', [1, 0], [1, 0, 5], 0],
    ['shorter query', [1], [1, 1], 0],
  ])('%s', (_name, a, b, expected) => {
    const score = cosineSimilarity(a, b);
    expect(Number.isNaN(score)).toBe(false);
    expect(score).toBeCloseTo(expected, 12);
  });
});

// A unit vector whose cosine with [1, 0, 0, 0] is `score` (within rounding).
const at = (score: number) => [score, Math.sqrt(1 - score * score), 0, 0];
// Cosine exactly 0.3 with [1, 0, 0, 0]: 3 / sqrt(9 + 81 + 9 + 1).
const pointThree = [3, 9, 3, 1];

describe('rankSimilar', () => {
  const query = [1, 0, 0, 0];

  it('keeps the top k that score strictly above 0.3, best first', () => {
    expect(cosineSimilarity(query, pointThree)).toBe(0.3);
    const candidates = [
      { text: 'point three', vector: pointThree },
      { text: 'best', vector: at(0.9) },
      { text: 'just above', vector: at(0.31) },
      { text: 'unrelated', vector: at(0.05) },
    ];
    expect(rankSimilar(query, candidates, 3)).toEqual(['best', 'just above']);
  });

  it('takes the top k before the threshold, so k bounds the answer', () => {
    const candidates = [0.5, 0.8, 0.6, 0.7].map((s) => ({ text: String(s), vector: at(s) }));
    expect(rankSimilar(query, candidates, 2)).toEqual(['0.8', '0.7']);
    expect(rankSimilar(query, candidates, 10)).toEqual(['0.8', '0.7', '0.6', '0.5']);
  });

  it('keeps candidate order among equal scores', () => {
    const candidates = ['first', 'second', 'third'].map((text) => ({ text, vector: at(0.5) }));
    expect(rankSimilar(query, candidates, 2)).toEqual(['first', 'second']);
  });

  it('gives nothing for no candidates, an empty or zero query, and broken vectors', () => {
    expect(rankSimilar(query, [], 3)).toEqual([]);
    expect(rankSimilar([], [{ text: 'x', vector: [1, 0] }], 3)).toEqual([]);
    expect(rankSimilar([0, 0, 0, 0], [{ text: 'x', vector: [1, 0, 0, 0] }], 3)).toEqual([]);
    expect(rankSimilar(query, [{ text: 'short', vector: [] }, { text: 'nan', vector: [NaN, 1, 0, 0] }], 3)).toEqual([]);
  });

  it('passes over stored vectors of another length, however well their common part matches', () => {
    const candidates = [
      { text: 'prefix', vector: [1, 0] },
      { text: 'longer', vector: [1, 0, 0, 0, 0] },
      { text: 'same length', vector: at(0.5) },
    ];
    expect(rankSimilar(query, candidates, 3)).toEqual(['same length']);
  });

  it('agrees with cosineSimilarity on random vectors', () => {
    let seed = 7;
    const random = () => ((seed = (seed * 16807) % 2147483647) / 2147483647) * 2 - 1;
    const vector = () => Array.from({ length: 16 }, random);
    const q = vector();
    const candidates = Array.from({ length: 50 }, (_, i) => ({ text: `t${i}`, vector: vector() }));
    const expected = candidates
      .map((c) => ({ text: c.text, score: cosineSimilarity(q, c.vector) }))
      .sort((a, b) => b.score - a.score)
      .slice(0, 5)
      .filter((c) => c.score > 0.3)
      .map((c) => c.text);
    expect(rankSimilar(q, candidates, 5)).toEqual(expected);
  });
});
