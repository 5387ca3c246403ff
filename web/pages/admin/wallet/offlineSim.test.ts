// @vitest-environment node
import { beforeAll, describe, expect, it } from 'vitest';
import {
  doubleSpend,
  generateSigningKeys,
  initialState,
  loadPurse,
  pay,
  paymentPayload,
  reconcile,
  signText,
  toggleOnline,
  verifyText,
  type SimState,
} from './offlineSim';

const YOU = 0;
const RINA = 1;
const JULES = 2;

let keys: CryptoKeyPair[];
beforeAll(async () => {
  keys = await Promise.all([generateSigningKeys(), generateSigningKeys(), generateSigningKeys()]);
});

const fresh = () => initialState(keys);
const loaded = (times = 1) => {
  let s = fresh();
  for (let i = 0; i < times; i++) s = loadPurse(s, YOU);
  return s;
};
const money = (s: SimState, i: number) => ({ balance: s.people[i]!.balance, purse: s.people[i]!.earmarked });

describe('signatures', () => {
  it('signs in the raw 64-byte form and verifies only the signed text with the signer key', async () => {
    const sig = await signText(keys[0]!.privateKey, 'You|Rina|50|1|AAAAAAAA|1');
    expect(sig).toHaveLength(88);
    expect(atob(sig)).toHaveLength(64);
    expect(await verifyText(keys[0]!.publicKey, 'You|Rina|50|1|AAAAAAAA|1', sig)).toBe(true);
    expect(await verifyText(keys[0]!.publicKey, 'You|Rina|50|2|AAAAAAAA|1', sig)).toBe(false);
    expect(await verifyText(keys[1]!.publicKey, 'You|Rina|50|1|AAAAAAAA|1', sig)).toBe(false);
    expect(await verifyText(keys[0]!.publicKey, 'x', 'not base64 !')).toBe(false);
  });

  it('builds the payload from plain decimal numbers', () => {
    expect(paymentPayload({ from: 'You', to: 'Rina', amount: 50, counter: 3, nonce: 'q83vEjRW', ts: 1_700_000_000_123 })).toBe(
      'You|Rina|50|3|q83vEjRW|1700000000123',
    );
    expect(paymentPayload({ from: 'a', to: 'b', amount: 1e21, counter: 1, nonce: 'n', ts: 0 })).toBe('a|b|1000000000000000000000|1|n|0');
  });
});

describe('purse and payment', () => {
  it('loads the purse twice and pays Rina one note with counter 1', async () => {
    const s = await pay(loaded(2), YOU, RINA);
    expect(money(s, YOU)).toEqual({ balance: 300, purse: 150 });
    const [note, ...rest] = s.people[RINA]!.held;
    expect(rest).toEqual([]);
    expect(note).toMatchObject({ from: 'You', to: 'Rina', amount: 50, counter: 1, verified: true });
    expect(note!.nonce).toMatch(/^[A-Za-z0-9+/]{8}$/);
    expect(s.log[0]).toMatchObject({ key: 'signedOffline', counter: 1, reused: false, valid: true });
  });

  it('refuses a payment above the purse and changes nothing else', async () => {
    const s = await pay(fresh(), YOU, RINA);
    expect(money(s, YOU)).toEqual({ balance: 500, purse: 0 });
    expect(s.people[RINA]!.held).toEqual([]);
    expect(s.log).toEqual([{ key: 'amountExceeds', name: 'You', amount: 50 }]);
  });

  it('loads nothing while offline or below 100', () => {
    const offline = toggleOnline(fresh(), YOU);
    expect(loadPurse(offline, YOU)).toBe(offline);
    const poor = fresh();
    expect(loadPurse(poor, RINA)).toBe(poor);
  });
});

describe('reconciliation', () => {
  it('settles an honest note once Rina is back online', async () => {
    let s = toggleOnline(await pay(loaded(), YOU, RINA), RINA);
    s = await reconcile(s, RINA);
    expect(s.log[0]).toEqual({ key: 'mustBeOnline', name: 'Rina' });
    expect(s.people[RINA]!.held).toHaveLength(1);
    s = await reconcile(toggleOnline(s, RINA), RINA);
    expect(money(s, RINA)).toEqual({ balance: 50, purse: 0 });
    expect(s.people[RINA]!.held).toEqual([]);
    expect(s.log[0]).toEqual({ key: 'settled', from: 'You', amount: 50, counter: 1 });
  });

  it.each([
    ['Rina first', [RINA, JULES]],
    ['Jules first', [JULES, RINA]],
  ])('a double spend settles once and is rejected once (%s)', async (_, order) => {
    let s = await pay(loaded(2), YOU, RINA);
    s = await reconcile(s, RINA);
    s = await doubleSpend(s, YOU);
    expect(s.people[RINA]!.held[0]!.counter).toBe(2);
    expect(s.people[JULES]!.held[0]!.counter).toBe(2);
    expect(s.log[0]).toMatchObject({ key: 'signedOffline', to: 'Jules', counter: 2, reused: true });
    const [first, second] = order as [number, number];
    s = await reconcile(s, first);
    s = await reconcile(s, second);
    expect(s.log[1]).toEqual({ key: 'settled', from: 'You', amount: 50, counter: 2 });
    expect(s.log[0]).toEqual({ key: 'rejectedDoubleSpend', from: 'You', amount: 50, counter: 2 });
    expect(s.people[second]!.held).toEqual([]);
    expect(s.people[second]!.balance).toBe(second === RINA ? 50 : 0);
    // the next honest payment takes the next counter and settles
    s = await pay(s, YOU, RINA);
    expect(s.people[RINA]!.held[0]!.counter).toBe(3);
    s = await reconcile(s, RINA);
    expect(s.log[0]).toEqual({ key: 'settled', from: 'You', amount: 50, counter: 3 });
  });

  it('a double spend from a purse of exactly 50 leaves it at -50', async () => {
    const s = await doubleSpend(await pay(loaded(), YOU, RINA), YOU);
    expect(money(s, YOU).purse).toBe(-50);
  });

  it.each([
    ['signature of another note', (sig: string, other: string) => ({ sig: other })],
    ['raised amount', () => ({ amount: 500 })],
    ['garbage signature', () => ({ sig: '%%%' })],
  ])('the ledger rejects a tampered note (%s) even when it was marked verified', async (_, tamper) => {
    let s = await pay(await pay(loaded(), YOU, RINA), YOU, RINA);
    const [newest, older] = s.people[RINA]!.held as [NonNullable<SimState['people'][0]['held'][0]>, NonNullable<SimState['people'][0]['held'][0]>];
    const forged = { ...newest, ...tamper(newest.sig, older.sig), verified: true };
    s = { ...s, people: s.people.map((p, i) => (i === RINA ? { ...p, held: [forged, older] } : p)) };
    s = await reconcile(s, RINA);
    expect(s.log.slice(0, 2)).toEqual([
      { key: 'settled', from: 'You', amount: 50, counter: 1 },
      { key: 'rejectedBadSig', from: 'You', amount: forged.amount },
    ]);
    expect(s.people[RINA]!.balance).toBe(50);
  });
});

it('the log keeps the 12 newest lines', () => {
  let s = fresh();
  for (let i = 0; i < 13; i++) s = toggleOnline(s, RINA);
  expect(s.log).toHaveLength(12);
  expect(s.log[0]).toEqual({ key: 'wentOffline', name: 'Rina' });
  expect(s.log[11]).toEqual({ key: 'wentOnline', name: 'Rina' });
});
