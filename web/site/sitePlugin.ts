// The build step that writes the site files from the site settings; the development server
// answers the same paths. A release build (VORA_RELEASE=1) stops when a setting would ship a
// file that does not work, such as the placeholder signing-certificate fingerprint.

import type { Plugin } from 'vite';
import { releaseProblems, siteSettingsFrom, type SiteSettings } from './settings';
import { siteFiles } from './siteFiles';

/** Media type of a generated file (the association file has no extension but is JSON). */
export function siteFileType(name: string): string {
  if (name.endsWith('.html')) return 'text/html; charset=utf-8';
  if (name.endsWith('.xml')) return 'application/xml; charset=utf-8';
  if (name.endsWith('.txt')) return 'text/plain; charset=utf-8';
  return 'application/json';
}

export function isReleaseBuild(env: Readonly<Record<string, string | undefined>>): boolean {
  return env.VORA_RELEASE === '1' || env.VORA_RELEASE === 'true';
}

export function siteFilesPlugin(env: Readonly<Record<string, string | undefined>>): Plugin {
  const settings: SiteSettings = siteSettingsFrom(env);
  const files = siteFiles(settings);
  return {
    name: 'vora-site-files',
    buildStart() {
      if (!isReleaseBuild(env)) return;
      const problems = releaseProblems(settings);
      if (problems.length) this.error(`release build refused:\n  ${problems.join('\n  ')}`);
    },
    generateBundle() {
      for (const [fileName, source] of Object.entries(files)) this.emitFile({ type: 'asset', fileName, source });
    },
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        const name = (req.url ?? '').split('?')[0]?.replace(/^\//, '') ?? '';
        const body = Object.hasOwn(files, name) ? files[name] : undefined;
        if (body === undefined) {
          next();
          return;
        }
        res.setHeader('Content-Type', siteFileType(name));
        res.end(body);
      });
    },
  };
}
