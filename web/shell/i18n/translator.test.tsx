import { render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { applyLocaleToDocument, catalogFor, createTranslator, getLocale, MESSAGE_CATALOGS, useTranslator } from './index';
import type { Catalog } from './catalogs';

const catalog: Catalog = {
  documents: {
    count: '{count, plural, one {# document} other {# documents}}',
    exact: '{count, plural, =0 {No documents} one {# document} other {# documents}}',
    skills: 'You have {count, plural, one {# other {category} skill} other {# other {category} skills}}',
    twice: '{a, plural, one {one A} other {# As}} and {b, plural, one {one B} other {# Bs}}',
    nested: '{a, plural, other {{b, plural, one {x} other {y}}}}',
    unclosed: 'Count: {count, plural, one {# thing} other {# things}',
    greet: 'Hello {name}, meet {other}',
    sent: 'Link sent to {emailAddress}.',
    auto: 'Choose <b>Auto</b> for {mode}.',
    where: 'Saved in {place}.',
    bullets: ['one', 'two'],
    errors: { incorrectCode: 'Incorrect code' },
  },
};

describe('plain translation', () => {
  const en = createTranslator(catalog, 'en', 'documents');
  const ar = createTranslator(catalog, 'ar', 'documents');

  it.each([
    [en, 'count', 1, '1 document'],
    [en, 'count', 0, '0 documents'],
    [en, 'count', 1000, '1000 documents'],
    [en, 'exact', 0, 'No documents'],
    [en, 'exact', 1, '1 document'],
    [ar, 'count', 0, '0 documents'], // Arabic 0 is "zero"; no zero branch: "other"
    [ar, 'count', 1, '1 document'],
    [ar, 'count', 2, '2 documents'], // "two", falls back to "other"
    [ar, 'exact', 0, 'No documents'], // "=0" wins over the category
    [ar, 'count', 1000, '1000 documents'], // plain ASCII digits in every locale
  ])('%#: %s with count %i reads %j', (t, key, count, text) => {
    expect(t(key, { count })).toBe(text);
  });

  it('chooses Arabic categories from CLDR rules', () => {
    const t = createTranslator(
      { n: { k: '{n, plural, zero {zero} one {one} two {two} few {few} many {many} other {other}}' } },
      'ar',
      'n',
    );
    expect([0, 1, 2, 3, 11, 100].map((n) => t('k', { n }))).toEqual(['zero', 'one', 'two', 'few', 'many', 'other']);
  });

  it('fills placeholders inside the chosen branch, and expands each group once', () => {
    expect(en('skills', { count: 3, category: 'design' })).toBe('You have 3 other design skills');
    expect(en('skills', { count: 1, category: 'design' })).toBe('You have 1 other design skill');
    expect(en('twice', { a: 1, b: 5 })).toBe('one A and 5 Bs');
    expect(en('nested', { a: 2, b: 1 })).toBe('{b, plural, one {x} other {y}}');
    expect(en('unclosed', { count: 2 })).toBe('Count: 2 things');
  });

  it('leaves texts as stored without values, and groups and placeholders without their value', () => {
    expect(en('count')).toBe('{count, plural, one {# document} other {# documents}}');
    expect(en('twice', { a: 2 })).toBe('2 As and {b, plural, one {one B} other {# Bs}}');
    expect(en('greet', { name: 'Ada' })).toBe('Hello Ada, meet {other}');
    expect(en('greet', { name: 'Ada', other: null })).toBe('Hello Ada, meet {other}');
  });

  it('substitutes in one pass: a value holding a placeholder is not filled again', () => {
    expect(en('greet', { name: '{other}', other: 'Bo' })).toBe('Hello {other}, meet Bo');
    expect(en('greet', { name: 'x', other: '{name}' })).toBe('Hello x, meet {name}');
  });

  it('shows the key for missing keys, non-text entries and missing namespaces', () => {
    expect(en('errors.incorrectCode')).toBe('Incorrect code');
    expect(en('errors.missing')).toBe('errors.missing');
    expect(en('errors')).toBe('errors');
    expect(en('bullets')).toBe('bullets');
    expect(en('count.deeper')).toBe('count.deeper');
    expect(createTranslator(catalog, 'en', 'learn')('title', { x: 1 })).toBe('title');
    expect(createTranslator(catalog, 'en')('documents.sent')).toBe('Link sent to {emailAddress}.');
  });

  it('raw gives entries of any kind', () => {
    expect(en.raw('bullets')).toEqual(['one', 'two']);
    expect(en.raw('errors')).toEqual({ incorrectCode: 'Incorrect code' });
    expect(en.raw('nope')).toBeUndefined();
  });
});

describe('rich translation', () => {
  const t = createTranslator(catalog, 'en', 'documents');

  it('gives plain text when only texts fill in', () => {
    expect(t.rich('sent', { emailAddress: 'a@b.c' })).toBe('Link sent to a@b.c.');
    expect(t.rich('sent')).toBe('Link sent to {emailAddress}.');
  });

  it('renders tag pairs with the caller function and puts elements in place', () => {
    const parts = t.rich('auto', { b: (chunk) => <b>{chunk}</b>, mode: 'voice' });
    expect(Array.isArray(parts)).toBe(true);
    const [before, bold, after] = parts as unknown[];
    expect([before, after]).toEqual(['Choose ', ' for voice.']);
    const { container } = render(<p>{parts}</p>);
    expect(container.innerHTML).toBe('<p>Choose <b>Auto</b> for voice.</p>');
    expect(bold).toMatchObject({ type: 'b' });

    const withElement = render(<p>{t.rich('where', { place: <i>Drive</i> })}</p>);
    expect(withElement.container.innerHTML).toBe('<p>Saved in <i>Drive</i>.</p>');
  });

  it('leaves tags without a function and placeholders without a value as written', () => {
    expect(t.rich('auto', { mode: 1 })).toBe('Choose <b>Auto</b> for 1.');
    expect(t.rich('auto', { i: () => 'x' })).toBe('Choose <b>Auto</b> for {mode}.');
  });
});

describe('locale', () => {
  beforeEach(() => localStorage.clear());
  afterEach(() => vi.restoreAllMocks());

  const browser = (language: string) => vi.spyOn(navigator, 'language', 'get').mockReturnValue(language);

  it.each([
    ['fr', 'en-US', 'fr'],
    ['pt-BR', 'en-US', 'en'],
    [null, 'pt-BR', 'pt'],
    [null, 'sv-SE', 'en'],
    ['', 'de-DE', 'en'],
    [null, '', 'en'],
  ])('stored %j with browser %j gives %j', (stored, language, locale) => {
    if (stored !== null) localStorage.setItem('vora_locale', stored);
    browser(language);
    expect(getLocale()).toBe(locale);
  });

  it('gives English when storage access throws', () => {
    vi.spyOn(window, 'localStorage', 'get').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    browser('de-DE');
    expect(getLocale()).toBe('en');
    vi.spyOn(window, 'localStorage', 'get').mockReturnValue(undefined as unknown as Storage);
    expect(getLocale()).toBe('de'); // no local storage at all: the browser language decides
  });

  it.each([
    ['ar', 'rtl'],
    ['ar-EG', 'rtl'],
    ['de', 'ltr'],
  ])('applyLocaleToDocument(%s) sets dir %s and lang', (code, dir) => {
    applyLocaleToDocument(code);
    expect([document.documentElement.dir, document.documentElement.lang]).toEqual([dir, code]);
  });

  it('catalogFor falls back to the primary subtag, then English', () => {
    expect(catalogFor('de')).toBe(MESSAGE_CATALOGS.de);
    expect(catalogFor('de-AT')).toBe(MESSAGE_CATALOGS.de);
    expect(catalogFor('sv')).toBe(MESSAGE_CATALOGS.en);
  });

  it('useTranslator reads the current locale and keeps its translator across renders', () => {
    localStorage.setItem('vora_locale', 'de');
    const seen: unknown[] = [];
    function Nav() {
      const t = useTranslator('nav');
      seen.push(t);
      return <span>{t('signIn')}</span>;
    }
    const { container, rerender } = render(<Nav />);
    rerender(<Nav />);
    expect(container.textContent).toBe('Anmelden');
    expect(seen[0]).toBe(seen[1]);
  });
});
