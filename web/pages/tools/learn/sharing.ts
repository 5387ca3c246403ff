// Decks beyond this device: share codes, the community library, and mastery credentials. Every
// question that arrives from outside (a code, the community, the generator) is checked field by
// field and gets a new id and a fresh schedule.

import { ApiError, apiDelete, apiGet, apiPost } from '../../../shell/api/client';
import { partnerBase } from '../../../shell/config';
import { getMeta, setMeta } from '../../../memory/store/metadata';
import { freshCards, newId, type Deck, type Question } from './model';

export const SHARE_CODE_PREFIX = 'DEDAZEDUZ1:';
export const SHARE_CODE_VERSION = 1;
export const PUBLISHED_IDS_KEY = 'learn_published_ids';
export const CREDENTIALS_KEY = 'learn_credentials';
export const MASTERED_LEVEL = 'Mastered';

function base64UrlOfBytes(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function bytesOfBase64Url(text: string): Uint8Array | null {
  let b64 = text.replace(/-/g, '+').replace(/_/g, '/');
  while (b64.length % 4 !== 0) b64 += '=';
  try {
    const binary = atob(b64);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  } catch {
    return null;
  }
}

export function encodeShareCode(deck: Deck): string {
  const payload = { v: SHARE_CODE_VERSION, t: deck.title, q: deck.cards.map((c) => c.question) };
  return SHARE_CODE_PREFIX + base64UrlOfBytes(new TextEncoder().encode(JSON.stringify(payload)));
}

function isBlankText(value: unknown): boolean {
  return typeof value !== 'string' || value.trim() === '';
}

/** A checked question with a new id, or null. Options that are not all texts are refused. */
export function sanitizeQuestion(raw: unknown): Question | null {
  if (typeof raw !== 'object' || raw === null || Array.isArray(raw)) return null;
  const r = raw as Record<string, unknown>;
  if (r.kind !== 'mcq' && r.kind !== 'numeric' && r.kind !== 'short') return null;
  if (isBlankText(r.prompt)) return null;
  const base: Question = { id: newId('q'), kind: r.kind, prompt: (r.prompt as string).trim(), answer: '' };
  if (!isBlankText(r.topic)) base.topic = (r.topic as string).trim();
  switch (r.kind) {
    case 'mcq': {
      // A non-text option would shift every index after it, so the stored answer would name
      // another option: such a question is refused rather than imported with a wrong answer.
      if (!Array.isArray(r.options) || !r.options.every((o) => typeof o === 'string')) return null;
      const options = r.options as string[];
      if (options.length < 2) return null;
      if (typeof r.answer !== 'number' || !Number.isInteger(r.answer) || r.answer < 0 || r.answer >= options.length) {
        return null;
      }
      return { ...base, options: [...options], answer: r.answer };
    }
    case 'numeric': {
      const answer =
        typeof r.answer === 'number' ? r.answer : typeof r.answer === 'string' && r.answer.trim() !== '' ? Number(r.answer) : NaN;
      if (!Number.isFinite(answer)) return null;
      const tolerance = typeof r.tolerance === 'number' && Number.isFinite(r.tolerance) && r.tolerance >= 0 ? r.tolerance : 0;
      return { ...base, answer, tolerance };
    }
    case 'short': {
      if (isBlankText(r.answer)) return null;
      const q: Question = { ...base, answer: (r.answer as string).trim() };
      if (Array.isArray(r.accept)) {
        const accept = r.accept.filter((a): a is string => !isBlankText(a));
        if (accept.length > 0) q.accept = accept;
      }
      return q;
    }
  }
}

/** The checked questions of a raw list (null when it is no list or none passes). */
export function sanitizeQuestions(raw: unknown): Question[] | null {
  if (!Array.isArray(raw)) return null;
  const questions = raw.map(sanitizeQuestion).filter((q): q is Question => q !== null);
  return questions.length > 0 ? questions : null;
}

export function deckFromQuestions(title: unknown, subtitle: string, questions: unknown, now: number): Deck | null {
  const checked = sanitizeQuestions(questions);
  if (!checked) return null;
  return {
    id: newId('deck'),
    title: typeof title === 'string' && title.trim() !== '' ? title.trim() : 'Imported deck',
    subtitle,
    createdAt: now,
    cards: freshCards(checked, now),
  };
}

export function decodeShareCode(value: unknown, now: number): Deck | null {
  if (typeof value !== 'string') return null;
  let text = value.trim();
  if (text === '') return null;
  if (text.startsWith(SHARE_CODE_PREFIX)) text = text.slice(SHARE_CODE_PREFIX.length).trim();
  const bytes = bytesOfBase64Url(text);
  if (!bytes) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(new TextDecoder('utf-8', { fatal: false }).decode(bytes));
  } catch {
    return null;
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return null;
  const p = parsed as { t?: unknown; q?: unknown };
  return deckFromQuestions(p.t, 'imported', p.q, now);
}

// --- The community library -------------------------------------------------------------------

export interface CommunityDeckSummary {
  id: string;
  title: string;
  tag?: string;
  install_count: number;
  description?: string;
}

export interface CommunityDeck {
  title: string;
  tag?: string;
  questions: unknown[];
}

const DECKS_PATH = '/api/marketplace/decks';

export function listCommunityDecks(query: { q?: string; tag?: string; limit?: number } = {}): Promise<CommunityDeckSummary[]> {
  const params: string[] = [];
  for (const name of ['q', 'tag'] as const) {
    const value = query[name]?.trim();
    if (value) params.push(`${name}=${encodeURIComponent(value)}`);
  }
  if (query.limit) params.push(`limit=${encodeURIComponent(String(query.limit))}`);
  return apiGet<CommunityDeckSummary[]>(params.length ? `${DECKS_PATH}?${params.join('&')}` : DECKS_PATH);
}

export function getCommunityDeck(id: string): Promise<CommunityDeck> {
  return apiGet<CommunityDeck>(`${DECKS_PATH}/${encodeURIComponent(id)}`);
}

export function publishCommunityDeck(deck: { title: string; questions: Question[]; description?: string }): Promise<{ id: string }> {
  return apiPost<{ id: string }>(DECKS_PATH, deck);
}

export async function unpublishCommunityDeck(id: string): Promise<void> {
  await apiDelete(`${DECKS_PATH}/${encodeURIComponent(id)}`);
}

export function communityToDeck(deck: CommunityDeck, now: number): Deck | null {
  const tag = typeof deck.tag === 'string' ? deck.tag.trim() : '';
  return deckFromQuestions(deck.title, tag || 'community', deck.questions, now);
}

// --- Stored maps --------------------------------------------------------------------------------

async function readObject(key: string): Promise<Record<string, unknown>> {
  try {
    const raw = await getMeta(key);
    if (!raw) return {};
    const parsed: unknown = JSON.parse(raw);
    return typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

export type PublishedIds = Record<string, string>;

export async function loadPublishedIds(): Promise<PublishedIds> {
  const raw = await readObject(PUBLISHED_IDS_KEY);
  return Object.fromEntries(Object.entries(raw).filter((e): e is [string, string] => typeof e[1] === 'string'));
}

export async function savePublishedIds(ids: PublishedIds): Promise<void> {
  try {
    await setMeta(PUBLISHED_IDS_KEY, JSON.stringify(ids));
  } catch {
    // the page keeps its map in memory
  }
}

export type CredentialOutcome = 'signIn' | 'comingSoon' | 'needsSetup' | 'retry';

export type CredentialRecord =
  | { status: 'earned'; vcId: string; at: number }
  | { status: 'attempted'; lastOutcome: CredentialOutcome; at: number };

export type Credentials = Record<string, CredentialRecord>;

export async function loadCredentials(): Promise<Credentials> {
  const raw = await readObject(CREDENTIALS_KEY);
  return Object.fromEntries(
    Object.entries(raw).filter(
      (e): e is [string, CredentialRecord] => typeof e[1] === 'object' && e[1] !== null && 'status' in e[1],
    ),
  );
}

export async function saveCredentials(map: Credentials): Promise<void> {
  try {
    await setMeta(CREDENTIALS_KEY, JSON.stringify(map));
  } catch {
    // the page keeps its map in memory
  }
}

export async function setCredentialRecord(map: Credentials, deckId: string, record: CredentialRecord): Promise<Credentials> {
  const next = { ...map, [deckId]: record };
  await saveCredentials(next);
  return next;
}

// --- Credentials ------------------------------------------------------------------------------

function partnerHost(): string {
  try {
    return new URL(partnerBase()).hostname.toLowerCase();
  } catch {
    return '';
  }
}

/** Fragments of an error body that mean the credential service is switched off. */
export function featureOffMarkers(): string[] {
  return ['not enabled', 'credentials_enabled', partnerHost(), 'vorame_api_url', 'coming soon', 'not configured'].filter(
    (m) => m !== '',
  );
}

export function credentialOutcome(failure: unknown): CredentialOutcome {
  if (!(failure instanceof ApiError)) return 'retry';
  const body = failure.body.toLowerCase();
  if (failure.status === 401) return 'signIn';
  if (failure.status === 503) return 'comingSoon';
  if (failure.status >= 500 && featureOffMarkers().some((m) => body.includes(m))) return 'comingSoon';
  if (failure.status === 400 && body.includes('did')) return 'needsSetup';
  return 'retry';
}

/**
 * How the credential names its evidence. Mastery is practised and rated on this device only,
 * and a deck's title is whatever its maker typed, so no one has checked the claim: the request
 * says so, and the issued credential carries it.
 */
export const SELF_ATTESTED = 'self';

export interface CredentialRequest {
  skill: string;
  level: string;
  score: number;
  evidence?: string;
}

export interface IssuedCredential {
  vc?: { id?: unknown };
  ref?: { vc_id?: unknown };
}

export function credentialBody(request: CredentialRequest): Record<string, unknown> {
  const score = Number.isFinite(request.score) ? Math.min(1, Math.max(0, request.score)) : 0;
  const body: Record<string, unknown> = {
    skill: String(request.skill).trim(),
    level: String(request.level).trim(),
    score,
    attestation: SELF_ATTESTED,
  };
  const evidence = typeof request.evidence === 'string' ? request.evidence.trim() : '';
  if (evidence) body.evidence = evidence;
  return body;
}

export function issueCredential(request: CredentialRequest): Promise<IssuedCredential> {
  return apiPost<IssuedCredential>('/api/credentials/issue', credentialBody(request));
}

export function credentialIdOf(reply: IssuedCredential | null | undefined): string {
  const id = reply?.vc?.id ?? reply?.ref?.vc_id;
  return typeof id === 'string' ? id : '';
}

/** The partner identity service's public page of a credential. */
export function verificationUrl(vcId: string): string {
  return `${partnerBase()}/verify/${encodeURIComponent(vcId)}`;
}
