import { describe, expect, it } from 'vitest';
import { readExtraction } from '../extraction/extraction';
import { modalHour, partOfDay } from '../extraction/pattern';
import { cleanProfile, isProfileKey } from '../extraction/profile';
import { readSyncTurn } from './conversations';
import { readDocumentId } from './documents';
import { mergeMark, type ForgetMarks } from './forgotten';

describe('what comes from the backend is read defensively', () => {
  const turn = { device_id: 'phone', turn_at: '2026-01-02T03:04:05.678Z', user_message: 'hi', assistant_message: 'hello' };

  it.each([
    ['a whole turn', turn, Date.UTC(2026, 0, 2, 3, 4, 5, 678)],
    ['no device', { ...turn, device_id: '' }, null],
    ['a time that does not parse', { ...turn, turn_at: 'yesterday' }, null],
    ['a number for a time', { ...turn, turn_at: 1767323045678 }, null],
    ['a missing reply', { ...turn, assistant_message: undefined }, null],
    ['not an object', ['phone'], null],
  ])('turn: %s', (_, value, createdAt) => {
    expect(readSyncTurn(value)?.createdAt ?? null).toBe(createdAt);
  });

  it.each([
    ['d12', 'd12'],
    [42, '42'],
    ['a/b?c#d', 'a/b?c#d'],
    ['..', null],
    ['.', null],
    ['', null],
    ['line\nbreak', null],
    ['x'.repeat(201), null],
    [{ id: 1 }, null],
    [1.5, null],
  ])('document id %j', (value, id) => {
    expect(readDocumentId(value)).toBe(id);
  });

  it('extraction answers: lists required, unusable items left out, a missing weight is 1', () => {
    expect(readExtraction({ entities: [] })).toBeNull();
    expect(readExtraction('{"entities":[],"relationships":[]}')).toBeNull();
    expect(
      readExtraction({
        entities: [
          { id: 'ana', type: 'person', name: 'Ana', confidence: 0.9, extra: 'kept' },
          { id: '', type: 'person', name: 'x', confidence: 1 },
          { id: 'b', type: 'person', name: 'B', confidence: '1' },
        ],
        relationships: [
          { fromId: 'ana', toId: 'b', type: 'knows' },
          { fromId: 'ana', toId: 'b', type: 'knows', weight: Number.POSITIVE_INFINITY },
          { fromId: 'ana', toId: '', type: 'knows', weight: 1 },
        ],
        deletions: ['old', 3, ''],
      }),
    ).toEqual({
      entities: [{ id: 'ana', type: 'person', name: 'Ana', confidence: 0.9, extra: 'kept' }],
      relationships: [{ fromId: 'ana', toId: 'b', type: 'knows', weight: 1 }],
      deletions: ['old'],
    });
  });

  it('profile names are plain and bounded; prototype names never pass', () => {
    expect(['name', 'home_city', 'Lieblingsessen', 'date of birth', '名前'].every(isProfileKey)).toBe(true);
    expect(['__proto__', 'constructor', 'Prototype', '', ' lead', 'a\nb', 'k'.repeat(65), '{x}'].some(isProfileKey)).toBe(false);
    const parsed = JSON.parse('{"__proto__":{"admin":true},"name":"Ana","age":30,"tags":["a"],"ok":true}') as unknown;
    const profile = cleanProfile(parsed);
    expect(profile).toEqual({ name: 'Ana', age: 30, ok: true });
    expect(Object.getPrototypeOf(profile)).toBe(Object.prototype);
    expect(cleanProfile([1, 2])).toEqual({});
    expect(cleanProfile(null)).toEqual({});
  });

  it('forget marks: the newest wins and a forget wins a tie', () => {
    const marks: ForgetMarks = new Map();
    expect(mergeMark(marks, { id: 'a', state: 'known', at: 5 })).toBe(true);
    expect(mergeMark(marks, { id: 'a', state: 'forgotten', at: 5 })).toBe(true);
    expect(mergeMark(marks, { id: 'a', state: 'known', at: 5 })).toBe(false);
    expect(mergeMark(marks, { id: 'a', state: 'known', at: 4 })).toBe(false);
    expect(mergeMark(marks, { id: 'a', state: 'known', at: 6 })).toBe(true);
    expect(marks.get('a')?.state).toBe('known');
  });
});

describe('part of the day and the usual hour', () => {
  it.each([
    [4, 'night'],
    [5, 'morning'],
    [11, 'morning'],
    [12, 'afternoon'],
    [16, 'afternoon'],
    [17, 'evening'],
    [20, 'evening'],
    [21, 'night'],
    [0, 'night'],
  ])('%i h is %s', (hour, part) => {
    expect(partOfDay(hour)).toBe(part);
  });

  it('takes the most frequent local hour, the earliest on a tie', () => {
    const at = (day: number, hour: number) => new Date(2025, 11, day, hour, 30).getTime();
    expect(modalHour([at(1, 19), at(2, 19), at(3, 19), at(1, 9), at(2, 9), at(3, 9)])).toBe(9);
    expect(modalHour([at(1, 23), at(2, 4), at(3, 4)])).toBe(4);
    expect(modalHour([])).toBeNull();
  });
});
