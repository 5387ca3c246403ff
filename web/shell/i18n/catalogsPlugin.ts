// Build step for the message catalogs. catalogs.ts imports every catalogs/<locale>/<namespace>.json
// as its text (`?raw`) and parses a namespace the first time it is read. Here that text is the
// file's JSON written again without its layout, and a locale file with exactly the English keys
// as the array of its values (packing.ts): about a third less for the entry module to carry and
// for the engine to scan at start, the same entries once read. A catalog that is not JSON fails
// the build.

import { readFile } from 'node:fs/promises';
import type { Plugin } from 'vite';
import { englishSibling, packNamespace } from './packing';

const CATALOG_TEXT = /\/catalogs\/[^/]+\/[^/]+\.json\?raw$/;

/** The module for a catalog file's text: its JSON without whitespace (packed against the English keys when given), as a string. */
export function compactCatalogModule(text: string, englishText: string | null = null): string {
  const entries: unknown = JSON.parse(text);
  if (typeof entries !== 'object' || entries === null || Array.isArray(entries)) throw new Error('a catalog file holds one JSON object');
  const englishKeys = englishText === null ? null : Object.keys(JSON.parse(englishText) as object);
  const packed = packNamespace(entries as Record<string, unknown>, englishKeys);
  return `export default ${JSON.stringify(JSON.stringify(packed))};`;
}

export function compactCatalogsPlugin(): Plugin {
  return {
    name: 'vora-compact-catalogs',
    // Before Vite's own `?raw` loader, which would give the text as it is.
    enforce: 'pre',
    async load(id) {
      if (!CATALOG_TEXT.test(id)) return null;
      const file = id.slice(0, -'?raw'.length);
      const english = englishSibling(file);
      this.addWatchFile(file);
      if (english) this.addWatchFile(english);
      try {
        const englishText = english ? await readFile(english, 'utf8').catch(() => null) : null;
        return { code: compactCatalogModule(await readFile(file, 'utf8'), englishText), map: null };
      } catch (error) {
        this.error(`${file}: ${(error as Error).message}`);
      }
    },
  };
}
