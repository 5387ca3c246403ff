import { describe, expect, it } from 'vitest';
import { isProtectedPath, PROTECTED_PATHS } from './paths';

describe('isProtectedPath', () => {
  it.each([
    ['/documents', true],
    ['/documents/42', true],
    ['/admin/ads/meta', true],
    ['/admin/missions', true],
    ['/connect/google', true],
    ['/documentsx', false],
    ['/administrator', false],
    ['/talk', false],
    ['/', false],
    ['/learn', false],
    ['/wallet', false],
    ['/c/jm', false],
    ['/signin', false],
    ['/Documents', false],
  ])('%s → %s', (path, expected) => {
    expect(isProtectedPath(path)).toBe(expected);
  });

  it('guards the twelve signed-in areas in their order', () => {
    expect(PROTECTED_PATHS).toEqual([
      '/account', '/profile', '/brief', '/documents', '/explore', '/health',
      '/insights', '/missions', '/permits', '/feedback', '/connect', '/admin',
    ]);
  });
});
