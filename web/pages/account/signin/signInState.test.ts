import { afterEach, describe, expect, it } from 'vitest';
import { beginSignInRequest, takeSignInState } from './signInState';

describe('sign-in request nonces', () => {
  afterEach(() => localStorage.clear());

  it('admits a nonce this browser handed out once, and nothing else', async () => {
    const { state, client } = await beginSignInRequest(1_000);
    expect(client).toBe('web');
    expect(state).toMatch(/^[0-9a-f]{64}$/);
    expect(takeSignInState('attacker', 2_000)).toBe(false);
    expect(takeSignInState(null, 2_000)).toBe(false);
    expect(takeSignInState(state, 2_000)).toBe(true);
    expect(takeSignInState(state, 2_000)).toBe(false);
  });

  it('keeps several requests apart and lets old ones lapse after 30 minutes', async () => {
    const first = await beginSignInRequest(0);
    const second = await beginSignInRequest(1_000);
    expect(takeSignInState(second.state, 20 * 60 * 1000)).toBe(true);
    expect(takeSignInState(first.state, 31 * 60 * 1000)).toBe(false);
  });
});
