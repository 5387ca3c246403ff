// The build step that writes the public site's static pages as HTML files ("/faq" as faq.html),
// so that a visitor sees a page before its scripts arrive and the front end hydrates it. Each
// page is rendered in Node through Vite's server-side module loading, with the build's own
// configuration; the modules first loaded for a page tell which of the bundle's chunks its
// route needs, and the file names those for early loading. The web server answers a page's
// address with its file when there is one (else index.html, as for every other route).

import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { createServer, type Plugin, type ResolvedConfig, type Rollup, type ViteDevServer } from 'vite';
import { pageFileName, prerenderedDocument, type PagePreloads } from './document';

/** The page renderer, as the module loader sees it from the front end's root (web/). */
const RENDER_MODULE = '/site/prerender/render.tsx';
type RenderModule = typeof import('./render');
type OutputChunk = Rollup.OutputChunk;

/** Ids of the modules the server has evaluated so far. */
function evaluated(server: ViteDevServer): Set<string> {
  const ids = new Set<string>();
  for (const [id, node] of server.moduleGraph.idToModuleMap) if (node.ssrModule) ids.add(id);
  return ids;
}

/**
 * The chunks that hold `modules` and the chunks they import in turn, less the entry chunks and
 * what those import (the document loads them anyway), as addresses below `base`.
 */
export function chunkPreloads(modules: Iterable<string>, chunks: readonly OutputChunk[], base: string): PagePreloads {
  const byFile = new Map(chunks.map((chunk) => [chunk.fileName, chunk]));
  const loaded = new Set<string>();
  const walk = (file: string, into: Set<string>) => {
    if (into.has(file)) return;
    into.add(file);
    for (const next of byFile.get(file)?.imports ?? []) walk(next, into);
  };
  for (const chunk of chunks) if (chunk.isEntry) walk(chunk.fileName, loaded);
  const wanted = new Set(modules);
  const files = new Set<string>();
  for (const chunk of chunks) {
    if (!loaded.has(chunk.fileName) && chunk.moduleIds.some((id) => wanted.has(id))) walk(chunk.fileName, files);
  }
  const scripts = [...files].filter((file) => !loaded.has(file));
  const styles = scripts.flatMap((file) => [...(byFile.get(file)?.viteMetadata?.importedCss ?? [])]);
  return { scripts: scripts.map((file) => base + file), styles: [...new Set(styles)].map((file) => base + file) };
}

/**
 * Writes the static pages of a build of the front end whose root is `frontRoot`; a build of
 * another page with the same configuration (a test page with its own root) is left as it is.
 */
export function prerenderPlugin(frontRoot: string): Plugin {
  let config: ResolvedConfig;
  let chunks: OutputChunk[] = [];
  let enabled = false;
  return {
    name: 'vora-prerender',
    apply: 'build',
    configResolved(resolved) {
      config = resolved;
      enabled = path.resolve(resolved.root) === path.resolve(frontRoot);
    },
    writeBundle(_options, bundle) {
      chunks = Object.values(bundle).filter((item): item is OutputChunk => item.type === 'chunk');
    },
    // After the bundle and the public files are written, before their compressed copies.
    closeBundle: {
      order: 'post',
      sequential: true,
      async handler() {
        if (!enabled) return;
        const outDir = path.resolve(config.root, config.build.outDir);
        const template = await readFile(path.join(outDir, 'index.html'), 'utf8');
        const server = await createServer({
          configFile: config.configFile,
          mode: config.mode,
          logLevel: 'error',
          appType: 'custom',
          server: { middlewareMode: true, hmr: false, ws: false, preTransformRequests: false },
          optimizeDeps: { noDiscovery: true, include: [] },
        });
        try {
          const render = (await server.ssrLoadModule(RENDER_MODULE)) as RenderModule;
          // One page after another: what a page's render loads first is what its route needs.
          for (const route of render.PRERENDERED_PATHS) {
            const before = evaluated(server);
            const page = await render.renderPage(route);
            const fresh = [...evaluated(server)].filter((id) => !before.has(id));
            const html = prerenderedDocument(
              template,
              { path: route, ...page },
              chunkPreloads(fresh, chunks, config.base),
              render.VISITOR_FACTS,
            );
            const file = path.join(outDir, pageFileName(route));
            await mkdir(path.dirname(file), { recursive: true });
            await writeFile(file, html);
          }
        } finally {
          await server.close();
        }
      },
    },
  };
}
