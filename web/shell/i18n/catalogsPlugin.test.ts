import { readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { compactCatalogModule, compactCatalogsPlugin } from './catalogsPlugin';

/** The default export of a generated module's source. */
const exported = (code: string): unknown => JSON.parse(code.replace(/^export default /, '').replace(/;$/, ''));

describe('compact catalog texts', () => {
  it('a catalog becomes its JSON without layout, the same entries once parsed', () => {
    const text = readFileSync(path.join(import.meta.dirname, '../../site/catalogs/ar/home.json'), 'utf8');
    const compact = exported(compactCatalogModule(text)) as string;
    expect(JSON.parse(compact)).toEqual(JSON.parse(text));
    expect(compact.length).toBeLessThan(text.length);
    expect(compact).not.toMatch(/\n|": /);
  });

  it('a catalog that is not JSON is refused; other files are left to Vite', async () => {
    expect(() => compactCatalogModule('{"title": "Vora",}')).toThrow(SyntaxError);
    const load = compactCatalogsPlugin().load as (id: string) => Promise<unknown>;
    expect(await load.call({}, '/x/web/site/catalogs/en/home.json')).toBeNull();
    expect(await load.call({}, '/x/web/shell/public/manifest.json?raw')).toBeNull();
  });
});
