import { describe, expect, it } from 'vitest';
import { resolveCivicCountry } from './civicCountries';
import { isEntryActive, isMarketingPath, KEYBOARD_SHORTCUTS, menuLabel, shortcutLabel, shortcutTarget } from './menu';

describe('isMarketingPath', () => {
  it.each([
    ['/', true],
    ['/support', true],
    ['/legal/terms', true],
    ['/signin', true],
    ['/signin?ref=x', true],
    ['/features/memory', true],
    ['/support/more', false],
    ['/talk', false],
    ['/faq', false],
  ])('%s → %s', (path, expected) => expect(isMarketingPath(path)).toBe(expected));
});

describe('menu entries', () => {
  it('highlights by prefix, or exactly for Talk', () => {
    expect(isEntryActive({ href: '/documents', exact: false }, '/documents/42')).toBe(true);
    expect(isEntryActive({ href: '/talk', exact: true }, '/talk/x')).toBe(false);
    expect(isEntryActive({ href: '/talk', exact: true }, '/talk')).toBe(true);
  });

  it('labels from the namespace, then the English fallback, then the key', () => {
    const t = (key: string) => ({ talk: 'Parler' })[key] ?? key;
    expect(menuLabel('talk', t)).toBe('Parler');
    expect(menuLabel('see', t)).toBe('Vora sees');
    expect(menuLabel('integrations', t)).toBe('Integrations');
    expect(menuLabel('unknown', t)).toBe('unknown');
  });
});

describe('keyboard shortcuts', () => {
  it('labels keys as ⌘T on Apple platforms and Ctrl+T elsewhere; "?" stays', () => {
    const [talk] = KEYBOARD_SHORTCUTS;
    const help = KEYBOARD_SHORTCUTS[4]!;
    expect(shortcutLabel(talk!, true)).toBe('⌘T');
    expect(shortcutLabel(talk!, false)).toBe('Ctrl+T');
    expect(shortcutLabel(help, true)).toBe('?');
  });

  it.each([
    [{ key: 't', metaKey: false, ctrlKey: true }, '/talk'],
    [{ key: 'e', metaKey: true, ctrlKey: false }, '/explore'],
    [{ key: 'd', metaKey: false, ctrlKey: true }, '/documents'],
    [{ key: 'p', metaKey: true, ctrlKey: true }, '/profile'],
    [{ key: 'T', metaKey: false, ctrlKey: true }, null],
    [{ key: 't', metaKey: false, ctrlKey: false }, null],
    [{ key: '?', metaKey: false, ctrlKey: true }, null],
    [{ key: 'x', metaKey: true, ctrlKey: false }, null],
  ])('%o → %s', (event, target) => expect(shortcutTarget(event)).toBe(target));
});

describe('resolveCivicCountry', () => {
  it.each([
    ['JAM', { slug: 'jm', name: 'Jamaica', flag: '🇯🇲' }],
    [' usa ', { slug: 'us', name: 'United States', flag: '🇺🇸' }],
    ['tt', { slug: 'tt', name: 'Trinidad & Tobago', flag: '🇹🇹' }],
    ['st. lucia', { slug: 'lc', name: 'St. Lucia', flag: '🇱🇨' }],
    ['FRA', null],
    ['', null],
    [null, null],
  ])('%s', (value, expected) => expect(resolveCivicCountry(value)).toEqual(expected));
});
