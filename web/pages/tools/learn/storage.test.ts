import { beforeEach, describe, expect, it, vi } from 'vitest';

const meta = vi.hoisted(() => ({ values: new Map<string, string>(), failRead: false, failWrite: false, writes: 0 }));
vi.mock('../../../memory/store/metadata', () => ({
  getMeta: async (key: string) => {
    if (meta.failRead) throw new Error('store closed');
    return meta.values.get(key) ?? '';
  },
  setMeta: async (key: string, value: string) => {
    meta.writes++;
    if (meta.failWrite) throw new Error('disk full');
    meta.values.set(key, value);
  },
}));

import { DECKS_KEY, loadDecks, restoreSeeds, upsertDeck } from './storage';

const T0 = Date.UTC(2026, 0, 1);

beforeEach(() => {
  meta.values.clear();
  meta.failRead = false;
  meta.failWrite = false;
  meta.writes = 0;
});

describe('loadDecks', () => {
  it('seeds a store that holds no decks and writes the seeds', async () => {
    for (const stored of [undefined, '[]']) {
      meta.values.clear();
      if (stored !== undefined) meta.values.set(DECKS_KEY, stored);
      const loaded = await loadDecks(T0);
      expect(loaded.problem).toBeNull();
      expect(loaded.decks.map((d) => d.id)).toEqual(['seed-spanish-101', 'seed-general-knowledge', 'seed-world-capitals']);
      expect(loaded.decks.every((d) => d.seeded && d.cards.every((c) => c.review.dueAtMs === T0))).toBe(true);
      expect(JSON.parse(meta.values.get(DECKS_KEY)!)).toHaveLength(3);
    }
  });

  it.each([
    ['a text that is not JSON', '{"cut'],
    ['an object', '{"decks":[]}'],
    ['a list of other things', '[1,2]'],
  ])('keeps %s untouched and reports it', async (_label, stored) => {
    meta.values.set(DECKS_KEY, stored);
    expect(await loadDecks(T0)).toEqual({ decks: [], problem: 'unreadable' });
    expect(meta.values.get(DECKS_KEY)).toBe(stored);
    expect(meta.writes).toBe(0);
  });

  it('reports a failing read without writing anything', async () => {
    meta.failRead = true;
    expect(await loadDecks(T0)).toEqual({ decks: [], problem: 'unreadable' });
    expect(meta.writes).toBe(0);
  });

  it('shows the starter decks from memory when their first write fails', async () => {
    meta.failWrite = true;
    const loaded = await loadDecks(T0);
    expect(loaded.problem).toBe('notSaved');
    expect(loaded.decks).toHaveLength(3);
  });

  it('returns a stored list as it stands', async () => {
    const mine = [{ id: 'deck-a', title: 'Mine', createdAt: 1, cards: [] }];
    meta.values.set(DECKS_KEY, JSON.stringify(mine));
    expect(await loadDecks(T0)).toEqual({ decks: mine, problem: null });
  });
});

describe('list changes', () => {
  it('replaces a deck in place, appends a new one, and restores only missing seeds', async () => {
    const { decks } = await loadDecks(T0);
    const replaced = await upsertDeck(decks, { ...decks[1]!, title: 'Renamed' });
    expect(replaced.map((d) => d.title)[1]).toBe('Renamed');
    const appended = await upsertDeck(replaced, { id: 'deck-new', title: 'New', createdAt: T0, cards: [] });
    expect(appended.at(-1)!.id).toBe('deck-new');
    meta.writes = 0;
    expect(await restoreSeeds(appended, T0)).toBe(appended);
    expect(meta.writes).toBe(0);
    const restored = await restoreSeeds(appended.slice(1), T0);
    expect(restored.at(-1)!.id).toBe('seed-spanish-101');
    expect(meta.writes).toBe(1);
  });
});
