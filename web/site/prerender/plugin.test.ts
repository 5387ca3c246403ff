import { describe, expect, it } from 'vitest';
import type { ResolvedConfig, Rollup } from 'vite';
import { chunkPreloads, prerenderPlugin } from './plugin';

/** A chunk of the client bundle, as much of it as the page files read. */
function chunk(fileName: string, moduleIds: string[], imports: string[] = [], css: string[] = [], isEntry = false): Rollup.OutputChunk {
  return { type: 'chunk', fileName, moduleIds, imports, isEntry, viteMetadata: { importedCss: new Set(css), importedAssets: new Set() } } as unknown as Rollup.OutputChunk;
}

const BUNDLE = [
  chunk('assets/index.js', ['/web/shell/main.tsx', '/web/site/home/HomePage.tsx'], ['assets/vendor.js'], [], true),
  chunk('assets/vendor.js', ['/node_modules/react/index.js']),
  chunk('assets/Faq.js', ['/web/site/pages/Faq.tsx'], ['assets/PageHead.js', 'assets/vendor.js']),
  chunk('assets/PageHead.js', ['/web/site/pages/PageHead.tsx'], [], ['assets/PageHead.css']),
  chunk('assets/Terms.js', ['/web/site/pages/Terms.tsx'], ['assets/PageHead.js']),
];

describe('the modules a page written at build time names', () => {
  it.each([
    ['its route module and what it imports, less what the entry loads', ['/web/site/pages/Faq.tsx'], ['/assets/Faq.js', '/assets/PageHead.js'], ['/assets/PageHead.css']],
    ['a module first loaded with the page, shared with another route', ['/web/site/pages/PageHead.tsx'], ['/assets/PageHead.js'], ['/assets/PageHead.css']],
    ['nothing for modules of the entry', ['/web/site/home/HomePage.tsx', '/node_modules/react/index.js'], [], []],
    ['nothing for modules no chunk holds', ['/web/site/routes.tsx'], [], []],
  ])('%s', (_name, modules, scripts, styles) => {
    expect(chunkPreloads(modules, BUNDLE, '/')).toEqual({ scripts, styles });
  });
});

describe('the build step that writes the pages', () => {
  // The step reads the build's index.html first: a build it takes on fails there (no such folder).
  const run = async (root: string) => {
    const plugin = prerenderPlugin('/nowhere/web');
    (plugin.configResolved as (config: ResolvedConfig) => void)({ root, build: { outDir: 'out' } } as ResolvedConfig);
    await (plugin.closeBundle as { handler: () => Promise<void> }).handler();
  };

  it('takes on a build of the front end and leaves a page built from another root as it is', async () => {
    await expect(run('/nowhere/web')).rejects.toThrow(/index\.html/);
    await expect(run('/nowhere/tests/page')).resolves.toBeUndefined();
  });
});
