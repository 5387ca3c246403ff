// Build step for the message catalogs. catalogs.ts imports every catalogs/<locale>/<namespace>.json
// as its text (`?raw`) and parses a namespace the first time it is read. Here that text is the
// file's JSON written again without its layout: about a tenth less for the entry module to carry
// and for the engine to scan at start, the same entries once parsed. A catalog that is not JSON
// fails the build.

import { readFile } from 'node:fs/promises';
import type { Plugin } from 'vite';

const CATALOG_TEXT = /\/catalogs\/[^/]+\/[^/]+\.json\?raw$/;

/** The module for a catalog file's text: its JSON without whitespace, as a string. */
export function compactCatalogModule(text: string): string {
  return `export default ${JSON.stringify(JSON.stringify(JSON.parse(text)))};`;
}

export function compactCatalogsPlugin(): Plugin {
  return {
    name: 'vora-compact-catalogs',
    // Before Vite's own `?raw` loader, which would give the text as it is.
    enforce: 'pre',
    async load(id) {
      if (!CATALOG_TEXT.test(id)) return null;
      const file = id.slice(0, -'?raw'.length);
      this.addWatchFile(file);
      try {
        return { code: compactCatalogModule(await readFile(file, 'utf8')), map: null };
      } catch (error) {
        this.error(`${file}: ${(error as Error).message}`);
      }
    },
  };
}
