import { afterEach, describe, expect, it } from 'vitest';
import { beginSignInRequest, takeSignInState } from './signInState';

const MINUTE = 60 * 1000;
const DAY = 24 * 60 * MINUTE;

describe('sign-in request nonces', () => {
  afterEach(() => localStorage.clear());

  it('admits a nonce this browser handed out once; a second use is told apart from a stranger', async () => {
    const { state, client } = await beginSignInRequest(1_000);
    expect(client).toBe('web');
    expect(state).toMatch(/^[0-9a-f]{64}$/);
    expect(takeSignInState('attacker', 2_000)).toBe('unknown');
    expect(takeSignInState(null, 2_000)).toBe('unknown');
    expect(takeSignInState(state, 2_000)).toBe('fresh');
    expect(takeSignInState(state, 3_000)).toBe('spent');
    expect(takeSignInState('attacker', 3_000)).toBe('unknown');
  });

  it('keeps several requests apart; one older than 30 minutes has lapsed, and is remembered for a month', async () => {
    const first = await beginSignInRequest(0);
    const second = await beginSignInRequest(1_000);
    expect(takeSignInState(second.state, 20 * MINUTE)).toBe('fresh');
    expect(takeSignInState(first.state, 31 * MINUTE)).toBe('spent');
    // A later request does not forget the lapsed one.
    const third = await beginSignInRequest(40 * MINUTE);
    expect(takeSignInState(third.state, 41 * MINUTE)).toBe('fresh');
    expect(takeSignInState(first.state, 29 * DAY)).toBe('spent');
    expect(takeSignInState(second.state, 31 * DAY)).toBe('unknown');
  });
});
