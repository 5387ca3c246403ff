import { readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { compactCatalogModule, compactCatalogsPlugin } from './catalogsPlugin';
import { englishSibling, unpackNamespace, type PackedNamespace } from './packing';

/** The default export of a generated module's source. */
const exported = (code: string): unknown => JSON.parse(code.replace(/^export default /, '').replace(/;$/, ''));

const webRoot = path.join(import.meta.dirname, '../..');
const catalogFiles = Object.keys(import.meta.glob('../../**/catalogs/*/*.json')).map((f) => path.join(import.meta.dirname, f));

describe('compact catalog texts', () => {
  it('every catalog file, as built and then read, gives back its entries; a locale with the English keys is packed', () => {
    const problems: string[] = [];
    let packed = 0;
    for (const file of catalogFiles) {
      const text = readFileSync(file, 'utf8');
      const english = englishSibling(file);
      const englishText = english ? readFileSync(english, 'utf8') : null;
      const built = JSON.parse(exported(compactCatalogModule(text, englishText)) as string) as PackedNamespace;
      if (Array.isArray(built)) packed++;
      const read = unpackNamespace(built, () => Object.keys(JSON.parse(englishText ?? '{}') as object));
      try {
        expect(read).toStrictEqual(JSON.parse(text));
      } catch {
        problems.push(path.relative(webRoot, file));
      }
    }
    expect(problems).toEqual([]);
    // Ten of the eleven locales of nearly every namespace.
    expect(packed).toBeGreaterThan(catalogFiles.length * 0.8);
  });

  it('a catalog is written without layout; with other keys than English it stays an object', () => {
    const text = readFileSync(path.join(webRoot, 'site/catalogs/ar/home.json'), 'utf8');
    const compact = exported(compactCatalogModule(text)) as string;
    expect(JSON.parse(compact)).toEqual(JSON.parse(text));
    expect(compact).not.toMatch(/\n|": /);

    const english = '{"title":"Vora","lead":"Hi","list":["a","b"]}';
    expect(exported(compactCatalogModule('{"lead":"Salut","title":"Vora","list":["a"]}', english))).toBe('["Vora","Salut",["a"]]');
    for (const other of ['{"title":"Vora","lead":"Salut"}', '{"title":"Vora","lead":"Salut","list":[],"extra":"x"}']) {
      expect(JSON.parse(exported(compactCatalogModule(other, english)) as string)).toEqual(JSON.parse(other));
    }
    expect(() => unpackNamespace(['Vora'], () => ['title', 'lead'])).toThrow(/English keys/);
  });

  it('a catalog that is not one JSON object is refused; other files are left to Vite', async () => {
    expect(() => compactCatalogModule('{"title": "Vora",}')).toThrow(SyntaxError);
    expect(() => compactCatalogModule('["Vora"]')).toThrow(/one JSON object/);
    const load = compactCatalogsPlugin().load as (id: string) => Promise<unknown>;
    expect(await load.call({}, '/x/web/site/catalogs/en/home.json')).toBeNull();
    expect(await load.call({}, '/x/web/shell/public/manifest.json?raw')).toBeNull();
  });
});
