import { describe, expect, it } from 'vitest';
import { PRERENDERED_PATHS, renderPage } from './render';

describe('the public pages rendered at build time', () => {
  it('are the site pages that are the same for every visitor', () => {
    expect([...PRERENDERED_PATHS].sort()).toEqual([
      '/download',
      '/faq',
      '/features/memory',
      '/features/tools',
      '/legal/privacy',
      '/legal/terms',
      '/support',
    ]);
  });

  it.each([
    ['/faq', 'faq', 'all', 'FAQ — Vora'],
    ['/support', 'support', 'title', 'Support — Vora'],
    ['/legal/terms', 'terms', 'all', 'Terms of Service | Vora'],
  ])('%s renders whole, as a signed-out visitor reading English sees it', async (path, page, scope, title) => {
    const rendered = await renderPage(path);
    expect(rendered.scope).toBe(scope);
    expect(rendered.html).toContain(`<title>${title}</title>`);
    expect(rendered.html).toContain(`<main data-page="${page}"`);
    // The navigation bar of a signed-out visitor, and no part left for the browser to render.
    expect(rendered.html).toContain('href="/signin"');
    expect(rendered.html).not.toContain('<!--$!-->');
    expect(rendered.html).not.toContain('page-spinner');
  });
});
