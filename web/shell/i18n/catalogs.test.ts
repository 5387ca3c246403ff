// Catalog parity: every locale holds exactly the English namespaces and keys, with the same
// placeholders, plural variables and tags. Namespaces added anywhere under web/ are covered.
import { describe, expect, it } from 'vitest';
import { CATALOG_FILES, EN_MESSAGES, MESSAGE_CATALOGS } from './catalogs';
import { LOCALES } from './locales';
import { catalogDrift } from './parity';

describe('message catalogs', () => {
  it('has one file per locale and namespace, in the eleven locale folders only', () => {
    const seen = new Map<string, string>();
    const problems: string[] = [];
    for (const f of CATALOG_FILES) {
      if (!(LOCALES as readonly string[]).includes(f.locale)) problems.push(`${f.file}: unknown locale folder`);
      const id = `${f.locale}/${f.namespace}`;
      if (seen.has(id)) problems.push(`${f.file}: ${id} is already defined by ${seen.get(id)}`);
      seen.set(id, f.file);
      if (typeof f.entries !== 'object' || f.entries === null || Array.isArray(f.entries)) {
        problems.push(`${f.file}: a namespace file holds one JSON object`);
      }
    }
    expect(problems).toEqual([]);
  });

  it('holds the shell frame namespaces', () => {
    expect(Object.keys(EN_MESSAGES)).toEqual(expect.arrayContaining(['nav', 'dropdown', 'keyboardShortcuts', 'appError']));
    expect(EN_MESSAGES.appError).toMatchObject({
      title: 'Something went wrong',
      body: 'An unexpected error occurred. Please restart the app.',
    });
  });

  it.each(LOCALES.filter((l) => l !== 'en'))('%s matches English', (locale) => {
    expect(catalogDrift(EN_MESSAGES, MESSAGE_CATALOGS[locale])).toEqual([]);
  });

  it('reports each kind of drift', () => {
    const en = {
      ns: {
        count: '{count, plural, one {# file in {folder}} other {# files in {folder}}}',
        hint: 'Press <b>{key}</b>',
        list: ['a', 'b'],
        brand: 'Vora',
        group: { x: 'x' },
      },
      gone: { a: 'a' },
    };
    const drifted = {
      ns: {
        count: '{n, plural, other {# Dateien}}',
        hint: 'Drücke <i>{taste}</i>',
        list: ['a'],
        brand: 'ヴォラ',
        group: 'x',
        extra: 'e',
      },
      added: {},
    };
    expect(catalogDrift(en, drifted)).toEqual([
      'ns.count: placeholders [] differ from English [folder]',
      'ns.count: plurals [n] differ from English [count]',
      'ns.hint: placeholders [taste] differ from English [key]',
      'ns.hint: tags [/i, i] differ from English [/b, b]',
      'ns.list: 1 items, English has 2',
      'ns.brand: "Vora" must stay in Latin letters',
      'ns.group: is a text, English has a record',
      'ns.extra: not in English',
      'gone: namespace missing',
      'added: namespace not in English',
    ]);
  });
});
