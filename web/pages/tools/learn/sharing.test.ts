import { afterEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../../../shell/api/client';
import { freshCards, type Deck, type Question } from './model';
import {
  credentialBody,
  credentialIdOf,
  credentialOutcome,
  decodeShareCode,
  encodeShareCode,
  listCommunityDecks,
  sanitizeQuestion,
  SHARE_CODE_PREFIX,
} from './sharing';

const T0 = Date.UTC(2026, 0, 1);
const T1 = T0 + 5 * 86_400_000;

const questions: Question[] = [
  { id: 'q-1', kind: 'short', prompt: 'Столица России?', answer: 'Москва', topic: 'география', accept: ['moskva'] },
  { id: 'q-2', kind: 'mcq', prompt: '「の」はどれ？', options: ['の', 'ろ'], answer: 0 },
  { id: 'q-3', kind: 'numeric', prompt: 'π ≈ ?', answer: 3.14, tolerance: 0.01 },
];
const deck: Deck = { id: 'deck-x', title: 'Русский 🇷🇺 ・ 日本語', subtitle: 'mine', createdAt: T0, cards: freshCards(questions, T0) };

function codeOf(payload: unknown): string {
  const bytes = new TextEncoder().encode(JSON.stringify(payload));
  return btoa(String.fromCharCode(...bytes)).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

describe('share codes', () => {
  it('round-trip a deck with non-Latin text: same title and questions, new ids, fresh schedule', () => {
    const code = encodeShareCode(deck);
    expect(code.startsWith(SHARE_CODE_PREFIX)).toBe(true);
    expect(code.slice(SHARE_CODE_PREFIX.length)).toMatch(/^[A-Za-z0-9_-]+$/);
    const back = decodeShareCode(code, T1)!;
    expect(back.title).toBe(deck.title);
    expect(back.subtitle).toBe('imported');
    expect(back.id).not.toBe(deck.id);
    expect(back.cards.map((c) => ({ ...c.question, id: '' }))).toEqual(questions.map((x) => ({ ...x, id: '' })));
    for (const c of back.cards) {
      expect(questions.map((x) => x.id)).not.toContain(c.question.id);
      expect(c.review).toEqual({ ef: 2.5, reps: 0, intervalDays: 0, dueAtMs: T1 });
    }
  });

  it.each<[string, string, string | null]>([
    ['without the prefix', codeOf({ v: 1, t: 'Plain', q: [questions[0]] }), 'Plain'],
    ['another version', SHARE_CODE_PREFIX + codeOf({ v: 9, t: 'V9', q: [questions[0]] }), 'V9'],
    ['a blank title', codeOf({ t: '  ', q: [questions[0]] }), 'Imported deck'],
    ['cut short', encodeShareCode(deck).slice(0, 40), null],
    ['not base64', `${SHARE_CODE_PREFIX}%%%`, null],
    ['not an object', codeOf([1, 2]), null],
    ['no question list', codeOf({ t: 'x', q: 'nope' }), null],
    ['only invalid questions', codeOf({ t: 'x', q: [{ kind: 'essay', prompt: 'p' }] }), null],
    ['empty', '   ', null],
  ])('a code %s', (_label, code, title) => {
    const decoded = decodeShareCode(code, T1);
    if (title === null) expect(decoded).toBeNull();
    else expect(decoded?.title).toBe(title);
  });

  it('drops invalid questions beside valid ones', () => {
    const decoded = decodeShareCode(codeOf({ t: 'x', q: [questions[0], { kind: 'mcq', prompt: 'p', options: ['a'], answer: 0 }] }), T1);
    expect(decoded?.cards).toHaveLength(1);
  });
});

describe('sanitizeQuestion', () => {
  it.each<[string, unknown, Partial<Question> | null]>([
    ['a short question, trimmed', { kind: 'short', prompt: ' p ', answer: ' a ', topic: ' t ', accept: [' b ', '', 3] }, { prompt: 'p', answer: 'a', topic: 't', accept: [' b '] }],
    ['a short question with no usable accept', { kind: 'short', prompt: 'p', answer: 'a', accept: ['  '] }, { answer: 'a' }],
    ['a blank short answer', { kind: 'short', prompt: 'p', answer: '  ' }, null],
    ['a blank prompt', { kind: 'short', prompt: '   ', answer: 'a' }, null],
    ['an unknown kind', { kind: 'essay', prompt: 'p', answer: 'a' }, null],
    ['not an object', 'short', null],
    ['an mcq question', { kind: 'mcq', prompt: 'p', options: [' a', 'b '], answer: 1 }, { options: [' a', 'b '], answer: 1 }],
    ['options with a number (would shift the answer)', { kind: 'mcq', prompt: 'p', options: [1, 'a', 'b'], answer: 1 }, null],
    ['options with a number and an out-of-range answer', { kind: 'mcq', prompt: 'p', options: [1, 'a', 'b'], answer: 2 }, null],
    ['an answer index past the options', { kind: 'mcq', prompt: 'p', options: ['a', 'b'], answer: 2 }, null],
    ['a fractional index', { kind: 'mcq', prompt: 'p', options: ['a', 'b'], answer: 0.5 }, null],
    ['one option', { kind: 'mcq', prompt: 'p', options: ['a'], answer: 0 }, null],
    ['no options', { kind: 'mcq', prompt: 'p', answer: 0 }, null],
    ['a negative tolerance', { kind: 'numeric', prompt: 'p', answer: 4, tolerance: -1 }, { answer: 4, tolerance: 0 }],
    ['a numeric answer as text', { kind: 'numeric', prompt: 'p', answer: '12.5', tolerance: 0.5 }, { answer: 12.5, tolerance: 0.5 }],
    ['an empty numeric text', { kind: 'numeric', prompt: 'p', answer: '' }, null],
    ['a numeric answer that is not a number', { kind: 'numeric', prompt: 'p', answer: 'lots' }, null],
    ['an infinite answer', { kind: 'numeric', prompt: 'p', answer: Infinity }, null],
  ])('%s', (_label, raw, expected) => {
    const result = sanitizeQuestion(raw);
    if (expected === null) {
      expect(result).toBeNull();
      return;
    }
    expect(result).toMatchObject(expected);
    expect(result!.id).toMatch(/^q-/);
    if (!('accept' in expected)) expect(result).not.toHaveProperty('accept');
  });
});

describe('credentials', () => {
  it.each<[string, unknown, string]>([
    ['401', new ApiError(401, 'expired'), 'signIn'],
    ['503 whatever its body', new ApiError(503, 'upstream down'), 'comingSoon'],
    ['500 naming the switch', new ApiError(500, '{"error":"Credentials NOT ENABLED"}'), 'comingSoon'],
    ['502 naming the missing setting', new ApiError(502, 'VORAME_API_URL missing'), 'comingSoon'],
    ['500 with no marker', new ApiError(500, 'boom'), 'retry'],
    ['400 about the DID', new ApiError(400, 'user has no DID'), 'needsSetup'],
    ['400 about something else', new ApiError(400, 'bad score'), 'retry'],
    ['a network failure', new TypeError('Failed to fetch'), 'retry'],
  ])('%s gives %s', (_label, failure, outcome) => {
    expect(credentialOutcome(failure)).toBe(outcome);
  });

  it.each<[number, number]>([
    [1.7, 1],
    [-0.2, 0],
    [0.85, 0.85],
    [NaN, 0],
    [Number('x'), 0],
  ])('score %d is sent as %d', (score, sent) => {
    expect(credentialBody({ skill: 's', level: 'Mastered', score }).score).toBe(sent);
  });

  it('trims its texts, leaves out blank evidence and says the claim is self-attested', () => {
    expect(credentialBody({ skill: ' French ', level: ' Mastered ', score: 1, evidence: '  ' })).toEqual({
      skill: 'French',
      level: 'Mastered',
      score: 1,
      attestation: 'self',
    });
    expect(credentialBody({ skill: 's', level: 'l', score: 1, evidence: ' deck ' }).evidence).toBe('deck');
  });

  it('reads the credential id from vc.id, else ref.vc_id', () => {
    expect(credentialIdOf({ vc: { id: 'urn:a' }, ref: { vc_id: 'b' } })).toBe('urn:a');
    expect(credentialIdOf({ ref: { vc_id: 'b' } })).toBe('b');
    expect(credentialIdOf({})).toBe('');
  });
});

describe('community list query', () => {
  afterEach(() => vi.unstubAllGlobals());
  it.each<[Parameters<typeof listCommunityDecks>[0], string]>([
    [{}, '/marketplace/decks'],
    [{ q: '  ' }, '/marketplace/decks'],
    [{ q: ' café verbs ' }, '/marketplace/decks?q=caf%C3%A9%20verbs'],
    [{ q: 'a', tag: 'lang', limit: 5 }, '/marketplace/decks?q=a&tag=lang&limit=5'],
    [{ limit: 0 }, '/marketplace/decks'],
  ])('%o asks %s', async (query, path) => {
    const fetch = vi.fn(async () => new Response('[]', { status: 200 }));
    vi.stubGlobal('fetch', fetch);
    await listCommunityDecks(query);
    expect(String((fetch.mock.calls[0] as unknown[])[0])).toMatch(new RegExp(`${path.replace(/[?.]/g, '\\$&')}$`));
  });
});
