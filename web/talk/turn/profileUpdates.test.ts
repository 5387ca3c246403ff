import { describe, expect, it } from 'vitest';
import { checkedProfileUpdates, MAX_PROFILE_UPDATES_PER_EVENT } from './profileUpdates';

describe('checkedProfileUpdates', () => {
  it.each<[string, unknown, unknown[]]>([
    ['not a list', { key: 'name', value: 'Ana' }, []],
    ['plain fields pass, trimmed', [{ key: 'name', value: ' Ana ' }, { key: 'favourite colour', value: 'blue' }], [{ key: 'name', value: 'Ana' }, { key: 'favourite colour', value: 'blue' }]],
    ['numbers and truth values pass', [{ key: 'age', value: 41 }, { key: 'vegan', value: true }], [{ key: 'age', value: 41 }, { key: 'vegan', value: true }]],
    ['prototype names never', [{ key: '__proto__', value: 'x' }, { key: 'Constructor', value: 'x' }, { key: 'prototype', value: 'x' }], []],
    ['names with markup or too long', [{ key: '<b>', value: 'x' }, { key: 'k'.repeat(65), value: 'x' }, { key: '', value: 'x' }], []],
    ['objects, blanks, NaN and long texts', [{ key: 'a', value: { polluted: true } }, { key: 'b', value: ' ' }, { key: 'c', value: Number.NaN }, { key: 'd', value: 'y'.repeat(1001) }], []],
    ['junk entries are skipped, later ones kept', [null, 'x', 7, { key: 'city', value: 'Lyon' }], [{ key: 'city', value: 'Lyon' }]],
  ])('%s', (_n, raw, expected) => {
    expect(checkedProfileUpdates(raw)).toEqual(expected);
  });

  it('takes a bounded number per event', () => {
    const many = Array.from({ length: 50 }, (_, i) => ({ key: `k${i}`, value: 'v' }));
    expect(checkedProfileUpdates(many)).toHaveLength(MAX_PROFILE_UPDATES_PER_EVENT);
  });
});
