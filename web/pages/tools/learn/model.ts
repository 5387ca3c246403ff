// Decks of question cards, their SM-2 schedule, the starter decks and the grading of answers.

import { randomUuid } from '../../../shell/api/uuid';

export type QuestionKind = 'short' | 'mcq' | 'numeric';

export interface Question {
  id: string;
  kind: QuestionKind;
  prompt: string;
  topic?: string;
  /** "mcq" only. */
  options?: string[];
  /** The correct option's index ("mcq"), a number ("numeric") or a text ("short"). */
  answer: number | string;
  /** "numeric" only; absent means 0. */
  tolerance?: number;
  /** "short" only: further accepted texts. */
  accept?: string[];
}

export interface ReviewState {
  ef: number;
  reps: number;
  intervalDays: number;
  dueAtMs: number;
}

export interface Card {
  question: Question;
  review: ReviewState;
}

export interface Deck {
  id: string;
  title: string;
  subtitle?: string;
  seeded?: boolean;
  createdAt: number;
  cards: Card[];
}

/** What was given per question id: an option index or a text. */
export type Answers = Readonly<Record<string, number | string | undefined>>;

export interface GradedQuestion {
  questionId: string;
  correct: boolean;
  topic?: string;
}

export interface SessionResult {
  total: number;
  correct: number;
  pct: number;
  graded: GradedQuestion[];
  weakTopics: string[];
}

export const DAY_MS = 86_400_000;

/** An id: the prefix, "-" and a random UUID (or time and random digits in base 36 without one). */
export function newId(prefix: string): string {
  try {
    return `${prefix}-${randomUuid()}`;
  } catch {
    return `${prefix}-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 10)}`;
  }
}

export function newReview(now: number): ReviewState {
  return { ef: 2.5, reps: 0, intervalDays: 0, dueAtMs: now };
}

/** The next schedule after a recall rating of 0 (blank) to 5 (easy). */
export function sm2Review(review: ReviewState, rating: number, now: number): ReviewState {
  const q = Math.min(5, Math.max(0, Math.round(Number.isFinite(rating) ? rating : 0)));
  const ef = Math.max(1.3, review.ef + (0.1 - (5 - q) * (0.08 + (5 - q) * 0.02)));
  if (q < 3) return { ef, reps: 0, intervalDays: 1, dueAtMs: now + DAY_MS };
  const reps = review.reps + 1;
  const intervalDays = reps === 1 ? 1 : reps === 2 ? 6 : Math.round(review.intervalDays * ef);
  return { ef, reps, intervalDays, dueAtMs: now + intervalDays * DAY_MS };
}

export function isDue(review: ReviewState, now: number): boolean {
  return now >= review.dueAtMs;
}

export function dueCards(cards: readonly Card[], now: number): Card[] {
  return cards.filter((c) => isDue(c.review, now)).sort((a, b) => a.review.dueAtMs - b.review.dueAtMs);
}

export interface DeckStats {
  total: number;
  fresh: number;
  due: number;
  learned: number;
  nextDueAtMs: number | null;
}

export function deckStats(deck: Deck, now: number): DeckStats {
  let fresh = 0;
  let due = 0;
  let learned = 0;
  let nextDueAtMs: number | null = null;
  for (const { review } of deck.cards) {
    if (review.reps === 0 && review.intervalDays === 0) fresh++;
    if (review.reps >= 1) learned++;
    if (isDue(review, now)) due++;
    else if (nextDueAtMs === null || review.dueAtMs < nextDueAtMs) nextDueAtMs = review.dueAtMs;
  }
  return { total: deck.cards.length, fresh, due, learned, nextDueAtMs };
}

export function isMastered(deck: Deck, now: number): boolean {
  const s = deckStats(deck, now);
  return s.total > 0 && s.learned === s.total;
}

export function masteryScore(deck: Deck, now: number): number {
  const s = deckStats(deck, now);
  return s.total === 0 ? 0 : s.learned / s.total;
}

export function passesMastery(score: number): boolean {
  return Number.isFinite(score) && score >= 0.8;
}

/** A relative due time as a text key of the learning texts and its number. */
export interface DueInText {
  key: 'timeNow' | 'timeInMin' | 'timeInHour' | 'timeTomorrow' | 'timeInDay';
  n?: number;
}

export function dueInParts(due: number, now: number): DueInText {
  const d = due - now;
  if (d <= 0) return { key: 'timeNow' };
  const m = Math.round(d / 60_000);
  if (m < 60) return { key: 'timeInMin', n: Math.max(1, m) };
  const h = Math.round(m / 60);
  if (h < 24) return { key: 'timeInHour', n: h };
  const days = Math.round(h / 24);
  return days === 1 ? { key: 'timeTomorrow' } : { key: 'timeInDay', n: days };
}

const DUE_IN_ENGLISH: Record<DueInText['key'], string> = {
  timeNow: 'now',
  timeInMin: 'in {n}m',
  timeInHour: 'in {n}h',
  timeTomorrow: 'tomorrow',
  timeInDay: 'in {n}d',
};

/** The relative time text ("now", "in 5m", "in 3h", "tomorrow", "in 2d"); `text` looks keys up. */
export function dueIn(
  due: number,
  now: number,
  text: (key: string, vars?: Record<string, string | number>) => string = (key, vars) =>
    (DUE_IN_ENGLISH[key as DueInText['key']] ?? key).replace('{n}', String(vars?.n ?? '')),
): string {
  const parts = dueInParts(due, now);
  return parts.n === undefined ? text(parts.key) : text(parts.key, { n: parts.n });
}

// Letters, numbers and the marks of any script stay (so "Москва", "ねこ" and "नमस्ते" grade);
// Latin accents are dropped so that "Brasília" and "brasilia" are one answer.
const LATIN_MARKS = /[\u0300-\u036f]/g;
const NOT_WORD = /[^\p{L}\p{N}\p{M}\s]/gu;

/** An answer text reduced for comparison: case, accents and punctuation ignored. */
export function normalizeAnswer(text: string): string {
  return String(text)
    .toLowerCase()
    .normalize('NFKD')
    .replace(LATIN_MARKS, '')
    .replace(NOT_WORD, ' ')
    .replace(/\s+/g, ' ')
    .trim();
}

function numberFromText(text: string): number {
  const kept = text.replace(/[^0-9.-]/g, '');
  return kept === '' ? Number.NaN : Number(kept);
}

export function isCorrect(question: Question, answer: number | string | undefined | null): boolean {
  if (answer === undefined || answer === null || answer === '') return false;
  switch (question.kind) {
    case 'mcq': {
      if (typeof answer === 'number') return answer === question.answer;
      const given = normalizeAnswer(answer);
      const options = question.options ?? [];
      const index = given === '' ? -1 : options.findIndex((o) => normalizeAnswer(o) === given);
      if (index >= 0) return index === question.answer;
      const trimmed = answer.trim();
      return /^\d+$/.test(trimmed) && Number(trimmed) === question.answer;
    }
    case 'numeric': {
      const value = typeof answer === 'number' ? answer : numberFromText(answer);
      const expected = Number(question.answer);
      if (!Number.isFinite(value) || !Number.isFinite(expected)) return false;
      return Math.abs(value - expected) <= (question.tolerance ?? 0);
    }
    case 'short': {
      const given = normalizeAnswer(String(answer));
      if (given === '') return false;
      return [String(question.answer), ...(question.accept ?? [])].some((t) => normalizeAnswer(t) === given);
    }
    default:
      return false;
  }
}

/** The expected answer as a text: the correct option for "mcq", else the answer itself. */
export function answerText(question: Question): string {
  if (question.kind === 'mcq') {
    const option = typeof question.answer === 'number' ? question.options?.[question.answer] : undefined;
    return option ?? String(question.answer);
  }
  return String(question.answer);
}

/** Grades the batch: counts, share, and the topics missed, most missed first. */
export function scoreSession(cards: readonly Card[], answers: Answers): SessionResult {
  const graded: GradedQuestion[] = cards.map(({ question }) => {
    const entry: GradedQuestion = { questionId: question.id, correct: isCorrect(question, answers[question.id]) };
    if (question.topic) entry.topic = question.topic;
    return entry;
  });
  const correct = graded.filter((g) => g.correct).length;
  const missed = new Map<string, number>();
  for (const g of graded) if (!g.correct && g.topic) missed.set(g.topic, (missed.get(g.topic) ?? 0) + 1);
  // Map keeps first-missed order; a stable sort keeps it among equal counts.
  const weakTopics = [...missed.entries()].sort((a, b) => b[1] - a[1]).map(([topic]) => topic);
  return { total: cards.length, correct, pct: cards.length === 0 ? 0 : correct / cards.length, graded, weakTopics };
}

/** A deck of fresh cards from questions. */
export function freshCards(questions: readonly Question[], now: number): Card[] {
  return questions.map((question) => ({ question, review: newReview(now) }));
}

export type QuestionRow = [id: string, kind: QuestionKind, prompt: string, answer: number | string, extra: string[] | number | null, topic: string];

export function questionFromRow([id, kind, prompt, answer, extra, topic]: QuestionRow): Question {
  const q: Question = { id, kind, prompt, answer, topic };
  if (kind === 'mcq' && Array.isArray(extra)) q.options = extra;
  if (kind === 'short' && Array.isArray(extra)) q.accept = extra;
  if (kind === 'numeric') q.tolerance = typeof extra === 'number' ? extra : 0;
  return q;
}

interface SeedDeckDefinition {
  id: string;
  title: string;
  subtitle: string;
  questions: Question[];
}

export const SEED_DECKS: readonly SeedDeckDefinition[] = [
  {
    id: 'seed-spanish-101',
    title: 'Spanish — Everyday Words',
    subtitle: 'EN → ES · vocabulary',
    questions: (
      [
        ['es-hello', 'short', '“hello” in Spanish', 'hola', ['¡hola!'], 'greetings'],
        ['es-thanks', 'short', '“thank you” in Spanish', 'gracias', null, 'greetings'],
        ['es-please', 'short', '“please” in Spanish', 'por favor', null, 'greetings'],
        ['es-water', 'short', '“water” in Spanish', 'agua', ['el agua'], 'food & drink'],
        ['es-bread', 'short', '“bread” in Spanish', 'pan', ['el pan'], 'food & drink'],
        ['es-house', 'short', '“house” in Spanish', 'casa', ['la casa'], 'home'],
        ['es-friend', 'short', '“friend” in Spanish (m.)', 'amigo', ['el amigo'], 'people'],
        ['es-good', 'short', '“good” in Spanish (m. sing.)', 'bueno', null, 'adjectives'],
        ['es-cat', 'mcq', 'Which word means “cat”?', 1, ['perro', 'gato', 'pájaro', 'pez'], 'animals'],
        ['es-numbers', 'mcq', '“seven” in Spanish is…', 1, ['seis', 'siete', 'ocho', 'nueve'], 'numbers'],
      ] satisfies QuestionRow[]
    ).map(questionFromRow),
  },
  {
    id: 'seed-general-knowledge',
    title: 'General Knowledge',
    subtitle: 'mixed trivia',
    questions: (
      [
        ['gk-capital-fr', 'mcq', 'Capital of France?', 2, ['Lyon', 'Marseille', 'Paris', 'Nice'], 'geography'],
        ['gk-capital-jp', 'short', 'Capital of Japan?', 'tokyo', null, 'geography'],
        ['gk-planet', 'mcq', 'Largest planet in the solar system?', 2, ['Earth', 'Saturn', 'Jupiter', 'Neptune'], 'science'],
        ['gk-speed-light', 'numeric', 'Speed of light in vacuum, in km/s (within 1000):', 299792, 1000, 'science'],
        ['gk-continents', 'numeric', 'How many continents are there?', 7, 0, 'geography'],
        ['gk-shakespeare', 'short', 'Who wrote “Romeo and Juliet”? (surname)', 'shakespeare', ['william shakespeare'], 'literature'],
        ['gk-water-formula', 'short', 'Chemical formula for water?', 'h2o', null, 'science'],
        ['gk-elements', 'numeric', 'How many elements are in the periodic table? (within 2)', 118, 2, 'science'],
      ] satisfies QuestionRow[]
    ).map(questionFromRow),
  },
  {
    id: 'seed-world-capitals',
    title: 'World Capitals',
    subtitle: 'country → capital',
    questions: (
      [
        ['cap-ca', 'short', 'Capital of Canada?', 'ottawa', null, 'americas'],
        ['cap-au', 'short', 'Capital of Australia?', 'canberra', null, 'oceania'],
        ['cap-br', 'short', 'Capital of Brazil?', 'brasilia', ['brasília'], 'americas'],
        ['cap-eg', 'short', 'Capital of Egypt?', 'cairo', null, 'africa'],
        ['cap-de', 'short', 'Capital of Germany?', 'berlin', null, 'europe'],
        ['cap-ng', 'mcq', 'Capital of Nigeria?', 1, ['Lagos', 'Abuja', 'Kano', 'Ibadan'], 'africa'],
        ['cap-tr', 'mcq', 'Capital of Turkey?', 2, ['Istanbul', 'Izmir', 'Ankara', 'Bursa'], 'europe'],
      ] satisfies QuestionRow[]
    ).map(questionFromRow),
  },
];

export function seedDeck(definition: SeedDeckDefinition, now: number): Deck {
  return {
    id: definition.id,
    title: definition.title,
    subtitle: definition.subtitle,
    seeded: true,
    createdAt: now,
    cards: freshCards(
      definition.questions.map((q) => structuredClone(q)),
      now,
    ),
  };
}

/** The six recall ratings, in order, with their colour class. */
export const RECALL_RATINGS: readonly { value: number; key: string; label: string; tone: 'red' | 'amber' | 'green' }[] = [
  { value: 0, key: 'rate0', label: 'Blank', tone: 'red' },
  { value: 1, key: 'rate1', label: 'Wrong', tone: 'red' },
  { value: 2, key: 'rate2', label: 'Hard', tone: 'amber' },
  { value: 3, key: 'rate3', label: 'OK', tone: 'amber' },
  { value: 4, key: 'rate4', label: 'Good', tone: 'green' },
  { value: 5, key: 'rate5', label: 'Easy', tone: 'green' },
];
