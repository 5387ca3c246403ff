import { describe, expect, it } from 'vitest';
import { ADMIN_NAV_ITEMS, isNavItemActive } from './AdminLayout';
import { ADMIN_PAGE_HREFS } from './pages';

describe('admin navigation', () => {
  it.each([
    ['/admin', '/admin', true],
    ['/admin', '/admin/users', false],
    ['/admin', '/admin/ads/review', false],
    ['/admin/ads', '/admin/ads/review', true],
    ['/admin/ab', '/admin/abc', false],
    ['/admin/users', '/admin/users', true],
  ])('%s is active on %s: %s', (href, path, active) => {
    expect(isNavItemActive(href, path)).toBe(active);
  });

  it('offers only entries whose page exists', () => {
    const offered = ADMIN_NAV_ITEMS.filter((i) => ADMIN_PAGE_HREFS.has(i.href)).map((i) => i.key);
    expect(offered).toEqual(['overview', 'sessions', 'users', 'events', 'ab', 'models', 'shapes', 'ads']);
  });
});
