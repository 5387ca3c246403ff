import { renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useOnboardingActive } from './onboarding';

describe('useOnboardingActive', () => {
  beforeEach(() => {
    vi.stubGlobal('fetch', vi.fn(() => Promise.resolve(new Response('{}', { status: 500 }))));
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    localStorage.clear();
  });

  // The e-mail link's callback runs its own add-phone and name steps: no wizard over them.
  it.each([
    ['/talk', true],
    ['/account', true],
    ['/signin', false],
    ['/auth/callback', false],
    ['/legal/terms', false],
  ])('signed in, not onboarded, on %s: active %s', (path, active) => {
    localStorage.setItem('vora_token', 'token');
    const { result } = renderHook(() => useOnboardingActive(true, path));
    expect(result.current.active).toBe(active);
  });
});
