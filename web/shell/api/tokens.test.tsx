import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { jwtExpiry, storeTokens, tokenNeedsRefresh } from './tokens';
import { useLocalStorageValue } from './storage';
import { randomUuid } from './uuid';
import { jwt, tokenExpiringIn } from './test-fixtures';

beforeEach(() => localStorage.clear());
afterEach(() => vi.unstubAllGlobals());

describe('token expiry', () => {
  it.each([
    [jwt({ exp: 1700000000 }), 1700000000],
    [jwt({ exp: 1.5, sub: 'é' }), 1.5],
    [jwt({ exp: '1700000000' }), null],
    [jwt({ sub: 'x' }), null],
    ['not-a-jwt', null],
    ['a.!!!.c', null],
    [`a.${btoa('not json')}.c`, null],
    [`a.${btoa('null')}.c`, null],
  ])('jwtExpiry(%s) is %s', (token, exp) => {
    expect(jwtExpiry(token)).toBe(exp);
  });

  // One fixed clock for the tokens and the check, so the margin's boundary is exact however
  // long the table waits before its case runs.
  const NOW_MS = 1_700_000_000_000;
  it.each([
    ['no token', null, false],
    ['expiring in 299 s', tokenExpiringIn(299, 'u1', NOW_MS), true],
    ['expiring in exactly 300 s', tokenExpiringIn(300, 'u1', NOW_MS), false],
    ['expiring in 301 s', tokenExpiringIn(301, 'u1', NOW_MS), false],
    ['already expired', tokenExpiringIn(-5, 'u1', NOW_MS), true],
    ['exp 0', jwt({ exp: 0 }), true],
    ['no exp', jwt({ sub: 'x' }), true],
    ['not a JWT', 'opaque', true],
  ])('tokenNeedsRefresh with %s is %s', (_name, token, expected) => {
    if (token) localStorage.setItem('vora_token', token);
    expect(tokenNeedsRefresh(NOW_MS)).toBe(expected);
  });
});

describe('local-storage hooks', () => {
  it('a component following vora_token shows a new token without a reload', () => {
    function Probe() {
      return <span data-testid="t">{useLocalStorageValue('vora_token') ?? 'none'}</span>;
    }
    render(<Probe />);
    expect(screen.getByTestId('t').textContent).toBe('none');
    act(() => storeTokens('abc', 'r'));
    expect(screen.getByTestId('t').textContent).toBe('abc');
  });

  it('reads null when local storage is refused', () => {
    vi.spyOn(window, 'localStorage', 'get').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    function Probe() {
      return <span data-testid="t">{useLocalStorageValue('vora_token') ?? 'none'}</span>;
    }
    render(<Probe />);
    expect(screen.getByTestId('t').textContent).toBe('none');
    expect(tokenNeedsRefresh()).toBe(false);
  });
});

describe('randomUuid', () => {
  it('builds a version-4 UUID from random bytes when the platform has no generator', () => {
    vi.stubGlobal('crypto', { getRandomValues: (a: Uint8Array) => a.fill(0xff) });
    expect(randomUuid()).toBe('ffffffff-ffff-4fff-bfff-ffffffffffff');
  });
});
