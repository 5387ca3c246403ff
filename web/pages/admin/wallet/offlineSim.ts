// The offline payment simulator's model: three people with real ECDSA P-256 device keys, signed
// payment notes, and a shared ledger that settles each payer's counter once. Every action is a
// function from one state to the next, so the component can run them strictly one after another.

export interface OfflineNote {
  from: string;
  to: string;
  amount: number;
  counter: number;
  nonce: string;
  ts: number;
  sig: string;
  /** The recipient's check of the signature when the note was handed over. */
  verified: boolean;
}

export interface SimPerson {
  name: string;
  keys: CryptoKeyPair;
  balance: number;
  earmarked: number;
  counter: number;
  online: boolean;
  /** Received notes not yet reconciled, newest first. */
  held: OfflineNote[];
}

/** One line of the event log; the page renders it through the catalog. */
export type SimLogEntry =
  | { key: 'wentOnline' | 'wentOffline' | 'mustBeOnline'; name: string }
  | { key: 'loadedPurse' | 'amountExceeds'; name: string; amount: number }
  | { key: 'signedOffline'; from: string; to: string; amount: number; counter: number; reused: boolean; valid: boolean }
  | { key: 'rejectedBadSig'; from: string; amount: number }
  | { key: 'rejectedDoubleSpend' | 'settled'; from: string; amount: number; counter: number };

export interface SimState {
  people: SimPerson[];
  /** The ledger: "payer#counter" of every settled note. */
  settled: ReadonlySet<string>;
  /** Newest first, at most LOG_CAP lines. */
  log: SimLogEntry[];
}

export const SIM_NAMES = ['You', 'Rina', 'Jules'] as const;
export const START_BALANCE = 500;
export const PURSE_LOAD = 100;
export const NOTE_AMOUNT = 50;
export const LOG_CAP = 12;

const ECDSA: EcKeyGenParams = { name: 'ECDSA', namedCurve: 'P-256' };
const SIGN: EcdsaParams = { name: 'ECDSA', hash: 'SHA-256' };

export function generateSigningKeys(): Promise<CryptoKeyPair> {
  return crypto.subtle.generateKey(ECDSA, true, ['sign', 'verify']);
}

function toBase64(bytes: Uint8Array): string {
  let binary = '';
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary);
}

function fromBase64(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/** The signature (raw r then s, 64 bytes) of the UTF-8 text, in standard base64. */
export async function signText(key: CryptoKey, text: string): Promise<string> {
  const sig = await crypto.subtle.sign(SIGN, key, new TextEncoder().encode(text));
  return toBase64(new Uint8Array(sig));
}

/** Whether `sig` is a valid signature of the text; false for anything undecodable. */
export async function verifyText(key: CryptoKey, text: string, sig: string): Promise<boolean> {
  try {
    return await crypto.subtle.verify(SIGN, key, fromBase64(sig), new TextEncoder().encode(text));
  } catch {
    return false;
  }
}

/** A number in plain decimal form (no exponent, no trailing zeros). */
function plain(n: number): string {
  if (Number.isInteger(n)) return BigInt(n).toString();
  return n.toFixed(20).replace(/0+$/, '').replace(/\.$/, '');
}

export function paymentPayload(note: Pick<OfflineNote, 'from' | 'to' | 'amount' | 'counter' | 'nonce' | 'ts'>): string {
  return [note.from, note.to, plain(note.amount), plain(note.counter), note.nonce, plain(note.ts)].join('|');
}

function freshNonce(): string {
  return toBase64(crypto.getRandomValues(new Uint8Array(6)));
}

export function initialState(keys: readonly CryptoKeyPair[]): SimState {
  return {
    people: SIM_NAMES.map((name, i) => ({
      name,
      keys: keys[i]!,
      balance: i === 0 ? START_BALANCE : 0,
      earmarked: 0,
      counter: 0,
      online: true,
      held: [],
    })),
    settled: new Set(),
    log: [],
  };
}

/** Generates the three people's keys together. */
export async function provisionSim(): Promise<SimState> {
  return initialState(await Promise.all(SIM_NAMES.map(() => generateSigningKeys())));
}

function logged(state: SimState, ...entries: SimLogEntry[]): SimState {
  let log = state.log;
  for (const e of entries) log = [e, ...log].slice(0, LOG_CAP);
  return { ...state, log };
}

function withPerson(state: SimState, index: number, change: Partial<SimPerson>): SimState {
  return { ...state, people: state.people.map((p, i) => (i === index ? { ...p, ...change } : p)) };
}

export function toggleOnline(state: SimState, who: number): SimState {
  const p = state.people[who]!;
  const next = withPerson(state, who, { online: !p.online });
  return logged(next, { key: p.online ? 'wentOffline' : 'wentOnline', name: p.name });
}

export const canLoadPurse = (p: SimPerson) => p.online && p.balance >= PURSE_LOAD;
export const canPay = (p: SimPerson) => p.earmarked >= NOTE_AMOUNT;

export function loadPurse(state: SimState, who: number): SimState {
  const p = state.people[who]!;
  if (!canLoadPurse(p)) return state;
  const next = withPerson(state, who, { balance: p.balance - PURSE_LOAD, earmarked: p.earmarked + PURSE_LOAD });
  return logged(next, { key: 'loadedPurse', name: p.name, amount: PURSE_LOAD });
}

/**
 * Signs a note from `payer` to `payee` and hands it over. `reuse` signs with the payer's current
 * counter instead of the next one (the second note of a double spend) and skips the purse check,
 * which the double spend made once at the press.
 */
export async function pay(state: SimState, payer: number, payee: number, reuse = false): Promise<SimState> {
  const p = state.people[payer]!;
  const r = state.people[payee]!;
  const amount = NOTE_AMOUNT;
  if (!reuse && (!(amount > 0) || amount > p.earmarked)) return logged(state, { key: 'amountExceeds', name: p.name, amount });
  const counter = reuse ? p.counter : p.counter + 1;
  const fields = { from: p.name, to: r.name, amount, counter, nonce: freshNonce(), ts: Date.now() };
  const payload = paymentPayload(fields);
  const sig = await signText(p.keys.privateKey, payload);
  const verified = await verifyText(p.keys.publicKey, payload, sig);
  const note: OfflineNote = { ...fields, sig, verified };
  const people = state.people.map((person, i) => {
    if (i === payer) return { ...person, earmarked: person.earmarked - amount, counter };
    if (i === payee) return { ...person, held: [note, ...person.held] };
    return person;
  });
  return logged({ ...state, people }, { key: 'signedOffline', from: p.name, to: r.name, amount, counter, reused: reuse, valid: verified });
}

/** The people other than `who`, in list order. */
export function othersOf(state: SimState, who: number): number[] {
  return state.people.map((_, i) => i).filter((i) => i !== who);
}

/** Two notes with the same counter to the first two other people; the purse is checked once. */
export async function doubleSpend(state: SimState, payer: number): Promise<SimState> {
  const [first, second] = othersOf(state, payer);
  if (first === undefined || second === undefined || !canPay(state.people[payer]!)) return state;
  const once = await pay(state, payer, first);
  return pay(once, payer, second, true);
}

/**
 * Settles the person's held notes, newest first, against the shared ledger. The ledger checks
 * each signature itself against the payer's public key: what the recipient's device recorded in
 * `verified` is not trusted. A note whose payer and counter were settled before is a double spend.
 */
export async function reconcile(state: SimState, who: number): Promise<SimState> {
  const h = state.people[who]!;
  if (!h.online) return logged(state, { key: 'mustBeOnline', name: h.name });
  const settled = new Set(state.settled);
  const entries: SimLogEntry[] = [];
  let credit = 0;
  for (const note of h.held) {
    const payer = state.people.find((p) => p.name === note.from);
    const valid = payer !== undefined && (await verifyText(payer.keys.publicKey, paymentPayload(note), note.sig));
    const key = `${note.from}#${note.counter}`;
    if (!valid) {
      entries.push({ key: 'rejectedBadSig', from: note.from, amount: note.amount });
    } else if (settled.has(key)) {
      entries.push({ key: 'rejectedDoubleSpend', from: note.from, amount: note.amount, counter: note.counter });
    } else {
      settled.add(key);
      credit += note.amount;
      entries.push({ key: 'settled', from: note.from, amount: note.amount, counter: note.counter });
    }
  }
  const next = withPerson({ ...state, settled }, who, { balance: h.balance + credit, held: [] });
  return logged(next, ...entries);
}
