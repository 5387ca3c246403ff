// The decks on this device, in the metadata store under "learn_decks" (the whole list on every
// write). A stored list that cannot be read is never replaced: the page shows an error and
// writes nothing to the key until it reads again, so a passing store fault costs no progress.

import { getMeta, setMeta } from '../../../memory/store/metadata';
import { SEED_DECKS, seedDeck, type Deck } from './model';

export const DECKS_KEY = 'learn_decks';

/** How the list was loaded: fine, seeded but not stored, or not readable (writes are held). */
export type DeckLoadProblem = null | 'notSaved' | 'unreadable';

export interface LoadedDecks {
  decks: Deck[];
  problem: DeckLoadProblem;
}

function isDeckShape(value: unknown): value is Deck {
  if (typeof value !== 'object' || value === null) return false;
  const d = value as Partial<Deck>;
  return (
    typeof d.id === 'string' &&
    typeof d.title === 'string' &&
    Array.isArray(d.cards) &&
    d.cards.every(
      (c) =>
        typeof c === 'object' &&
        c !== null &&
        typeof c.question === 'object' &&
        c.question !== null &&
        typeof c.question.id === 'string' &&
        typeof c.review === 'object' &&
        c.review !== null,
    )
  );
}

export function seedDecks(now: number): Deck[] {
  return SEED_DECKS.map((d) => seedDeck(d, now));
}

export async function saveDecks(list: Deck[]): Promise<void> {
  await setMeta(DECKS_KEY, JSON.stringify(list));
}

/**
 * The stored list. Absent or an empty list: the starter decks, written first (when that write
 * fails they are shown from memory). A failing read or a value that is not a list of decks:
 * nothing is written and the problem is reported.
 */
export async function loadDecks(now: number): Promise<LoadedDecks> {
  let raw: string;
  try {
    raw = await getMeta(DECKS_KEY);
  } catch (error) {
    console.error('[learn] decks unreadable:', error);
    return { decks: [], problem: 'unreadable' };
  }
  if (raw !== '') {
    let parsed: unknown;
    try {
      parsed = JSON.parse(raw);
    } catch {
      parsed = undefined;
    }
    if (!Array.isArray(parsed) || !parsed.every(isDeckShape)) {
      console.error('[learn] stored decks are not a deck list; left untouched');
      return { decks: [], problem: 'unreadable' };
    }
    if (parsed.length > 0) return { decks: parsed, problem: null };
  }
  const seeds = seedDecks(now);
  try {
    await saveDecks(seeds);
    return { decks: seeds, problem: null };
  } catch (error) {
    console.error('[learn] starter decks not stored:', error);
    return { decks: seeds, problem: 'notSaved' };
  }
}

/** Replaces the deck with the same id in place, else appends it; writes and returns the list. */
export async function upsertDeck(list: Deck[], deck: Deck): Promise<Deck[]> {
  const index = list.findIndex((d) => d.id === deck.id);
  const next = index >= 0 ? list.map((d, i) => (i === index ? deck : d)) : [...list, deck];
  await saveDecks(next);
  return next;
}

export async function removeDeck(list: Deck[], id: string): Promise<Deck[]> {
  const next = list.filter((d) => d.id !== id);
  await saveDecks(next);
  return next;
}

/** Appends the starter decks that are missing; writes nothing when none is. */
export async function restoreSeeds(list: Deck[], now: number): Promise<Deck[]> {
  const have = new Set(list.map((d) => d.id));
  const missing = SEED_DECKS.filter((d) => !have.has(d.id)).map((d) => seedDeck(d, now));
  if (missing.length === 0) return list;
  const next = [...list, ...missing];
  await saveDecks(next);
  return next;
}
