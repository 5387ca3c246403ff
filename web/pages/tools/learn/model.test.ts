import { describe, expect, it } from 'vitest';
import { buildQuestion, CATALOG_DECKS, EMPTY_DRAFT } from './catalog';
import {
  answerText,
  DAY_MS,
  deckStats,
  dueIn,
  isCorrect,
  newReview,
  normalizeAnswer,
  scoreSession,
  SEED_DECKS,
  sm2Review,
  type Card,
  type Question,
} from './model';

const T0 = Date.UTC(2026, 0, 1);

function run(ratings: number[], start = newReview(T0)) {
  let r = start;
  return ratings.map((rating) => {
    r = sm2Review(r, rating, T0);
    return r;
  });
}

describe('SM-2 scheduling', () => {
  it.each([
    { ratings: [4, 4, 4, 5], intervals: [1, 6, 15, 39], ease: [2.5, 2.5, 2.5, 2.6] },
    { ratings: [5, 5, 5], intervals: [1, 6, 17], ease: [2.6, 2.7, 2.8] },
    { ratings: [3, 3, 3], intervals: [1, 6, 12], ease: [2.36, 2.22, 2.08] },
    { ratings: [4, 4, 4, 5, 2, 4], intervals: [1, 6, 15, 39, 1, 1], ease: [2.5, 2.5, 2.5, 2.6, 2.28, 2.28] },
  ])('ratings $ratings give intervals $intervals', ({ ratings, intervals, ease }) => {
    const results = run(ratings);
    expect(results.map((r) => r.intervalDays)).toEqual(intervals);
    results.forEach((r, i) => expect(r.ef).toBeCloseTo(ease[i]!, 10));
    expect(results.at(-1)!.dueAtMs).toBe(T0 + intervals.at(-1)! * DAY_MS);
  });

  it('resets a failed card, never lets the ease fall under 1.3, and rounds the rating', () => {
    expect(sm2Review({ ef: 2.5, reps: 4, intervalDays: 30, dueAtMs: 0 }, 1, T0)).toMatchObject({ reps: 0, intervalDays: 1 });
    expect(sm2Review({ ef: 1.3, reps: 0, intervalDays: 1, dueAtMs: 0 }, 0, T0).ef).toBe(1.3);
    // 2.5 rounds up to 3 (a pass); 7 clamps to 5.
    expect(sm2Review(newReview(T0), 2.5, T0).reps).toBe(1);
    expect(sm2Review(newReview(T0), 7, T0).ef).toBeCloseTo(2.6, 10);
  });
});

describe('dueIn', () => {
  it.each([
    [0, 'now'],
    [-5_000, 'now'],
    [10_000, 'in 1m'],
    [29 * 60_000, 'in 29m'],
    [59.4 * 60_000, 'in 59m'],
    [59.6 * 60_000, 'in 1h'],
    [5 * 3_600_000, 'in 5h'],
    [24 * 3_600_000, 'tomorrow'],
    [36 * 3_600_000, 'in 2d'],
    [10 * DAY_MS, 'in 10d'],
  ])('%d ms ahead reads %s', (ahead, expected) => {
    expect(dueIn(T0 + ahead, T0)).toBe(expected);
  });
});

describe('answer normalisation', () => {
  it.each([
    ['¡Hola!', 'hola'],
    ['  Brasília ', 'brasilia'],
    ["S'il vous plaît", 's il vous plait'],
    ['Москва', 'москва'],
    ['ねこ', 'ねこ'],
    ['東京！', '東京'],
    ['नमस्ते', 'नमस्ते'],
    ['Ｈ２Ｏ', 'h2o'],
    ['?!', ''],
  ])('%s → %s', (input, expected) => {
    expect(normalizeAnswer(input)).toBe(expected);
  });
});

const q = (over: Partial<Question>): Question => ({ id: 'x', kind: 'short', prompt: 'p', answer: '', ...over });

describe('isCorrect', () => {
  const hello = SEED_DECKS[0]!.questions.find((x) => x.id === 'es-hello')!;
  const brazil = SEED_DECKS[2]!.questions.find((x) => x.id === 'cap-br')!;
  const light = SEED_DECKS[1]!.questions.find((x) => x.id === 'gk-speed-light')!;
  const hiragana = CATALOG_DECKS.find((d) => d.id === 'cat-japanese-hiragana')!.questions.find((x) => x.id === 'ja-no-mcq')!;
  const moscow = q({ answer: 'Москва' });
  const cat = q({ kind: 'mcq', options: ['perro', 'gato', 'pájaro'], answer: 1 });
  const kana = q({ kind: 'mcq', options: ['ろ', 'の', 'る'], answer: 1 });
  it.each<[string, Question, number | string | undefined, boolean]>([
    ['typed ¡Hola!', hello, '¡Hola!', true],
    ['Brasília with its accent', brazil, 'Brasília', true],
    ['a wrong capital', brazil, 'rio', false],
    ['an empty answer', hello, '', false],
    ['no answer', hello, undefined, false],
    ['Cyrillic answer', moscow, 'москва', true],
    ['another Cyrillic word', moscow, 'Киев', false],
    ['punctuation only against a Cyrillic answer', moscow, '!!', false],
    ['picked index', cat, 1, true],
    ['wrong index', cat, 0, false],
    ['option text', cat, 'Gato', true],
    ['another option text', cat, 'perro', false],
    ['index written as text', cat, '1', true],
    ['kana option text (not the first option)', kana, 'の', true],
    ['another kana option', kana, 'ろ', false],
    ['catalog kana option', hiragana, 'の', true],
    ['1,000 reads as 1000', q({ kind: 'numeric', answer: 1000 }), '1,000', true],
    ['within tolerance', light, '299,000', true],
    ['outside tolerance', light, '298000', false],
    ['numeric text without digits', q({ kind: 'numeric', answer: 0 }), 'zero', false],
    ['numeric with a number', q({ kind: 'numeric', answer: 7, tolerance: 0 }), 7, true],
  ])('%s', (_label, question, answer, expected) => {
    expect(isCorrect(question, answer)).toBe(expected);
  });

  it('a passing spoken answer on an mcq card records the option text, which grades correct', () => {
    expect(isCorrect(cat, answerText(cat))).toBe(true);
    expect(answerText(q({ kind: 'mcq', options: ['a'], answer: 3 }))).toBe('3');
  });
});

describe('sessions and figures', () => {
  const cards: Card[] = [
    { question: q({ id: 'a', answer: 'uno', topic: 'numbers' }), review: newReview(T0) },
    { question: q({ id: 'b', answer: 'dos', topic: 'greetings' }), review: newReview(T0) },
    { question: q({ id: 'c', answer: 'tres', topic: 'numbers' }), review: newReview(T0) },
    { question: q({ id: 'd', answer: 'hola', topic: 'greetings' }), review: newReview(T0) },
    { question: q({ id: 'e', answer: 'adios', topic: 'farewells' }), review: newReview(T0) },
  ];
  it('ranks weak topics by misses, first missed first among equals', () => {
    const result = scoreSession(cards, { a: 'uno', b: 'x', c: 'x', d: 'x', e: 'x' });
    expect(result).toMatchObject({ total: 5, correct: 1, pct: 0.2 });
    expect(result.weakTopics).toEqual(['greetings', 'numbers', 'farewells']);
    expect(scoreSession([], {}).pct).toBe(0);
  });

  it('counts a new deck as all new and due, then learned cards and the next due time', () => {
    const deck = { id: 'd', title: 't', createdAt: T0, cards };
    expect(deckStats(deck, T0)).toEqual({ total: 5, fresh: 5, due: 5, learned: 0, nextDueAtMs: null });
    const later = { ...deck, cards: cards.map((c, i) => (i < 2 ? { ...c, review: sm2Review(c.review, 4, T0) } : c)) };
    expect(deckStats(later, T0)).toEqual({ total: 5, fresh: 3, due: 3, learned: 2, nextDueAtMs: T0 + DAY_MS });
  });
});

describe('starter and catalog decks', () => {
  it('keep every question id unique and every answer gradable by its own text', () => {
    const all = [...SEED_DECKS, ...CATALOG_DECKS].flatMap((d) => d.questions);
    expect(new Set(all.map((x) => x.id)).size).toBe(all.length);
    expect(all.length).toBe(25 + 104);
    for (const question of all) expect(isCorrect(question, answerText(question)), question.id).toBe(true);
  });

  it.each([
    ['cat-french-basics', 10, 3, 0],
    ['cat-sat-vocab', 2, 12, 0],
    ['cat-science-basics', 3, 5, 4],
  ])('%s has %d short, %d mcq and %d numeric questions', (id, short, mcq, numeric) => {
    const qs = CATALOG_DECKS.find((d) => d.id === id)!.questions;
    expect([short, mcq, numeric]).toEqual(['short', 'mcq', 'numeric'].map((k) => qs.filter((x) => x.kind === k).length));
  });
});

describe('buildQuestion', () => {
  it.each<[string, Partial<typeof EMPTY_DRAFT>, Partial<Question> | null]>([
    ['marked option', { kind: 'mcq', prompt: 'Capital?', optionsText: 'Lyon\n*  Paris\nNice' }, { options: ['Lyon', 'Paris', 'Nice'], answer: 1 }],
    ['no mark: the first line', { kind: 'mcq', prompt: 'Capital?', optionsText: 'Lyon\n\nParis' }, { options: ['Lyon', 'Paris'], answer: 0 }],
    ['one option line', { kind: 'mcq', prompt: 'Capital?', optionsText: '*Paris' }, null],
    ['numeric', { kind: 'numeric', prompt: 'n?', answer: ' 12.5 ' }, { answer: 12.5, tolerance: 0 }],
    ['empty numeric', { kind: 'numeric', prompt: 'n?', answer: '  ' }, null],
    ['non-number', { kind: 'numeric', prompt: 'n?', answer: 'twelve' }, null],
    ['short with topic', { prompt: ' Hi? ', answer: ' hola ', topic: ' greetings ' }, { prompt: 'Hi?', answer: 'hola', topic: 'greetings' }],
    ['blank topic dropped', { prompt: 'p', answer: 'x', topic: ' ' }, { prompt: 'p' }],
    ['blank prompt', { prompt: '  ', answer: 'x' }, null],
  ])('%s', (_label, draft, expected) => {
    const built = buildQuestion({ ...EMPTY_DRAFT, ...draft });
    if (expected === null) expect(built).toBeNull();
    else expect(built).toMatchObject(expected);
    if (draft.topic !== undefined && draft.topic.trim() === '') expect(built).not.toHaveProperty('topic');
  });
});
