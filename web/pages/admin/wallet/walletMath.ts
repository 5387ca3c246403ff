// The operator wallet's conversions and detections: amounts typed in the display currency to
// USDC base units, card brands, demo bank detection and the payment QR text.

import type { AmountReading } from '../../civic/wallet/amount';

export const CURRENCY_SYMBOLS: Readonly<Record<string, string>> = { EUR: '€', GBP: '£', JPY: '¥', NGN: '₦' };

export const symbolFor = (currency: string) => (Object.hasOwn(CURRENCY_SYMBOLS, currency) ? CURRENCY_SYMBOLS[currency]! : '$');

export interface DemoBank {
  prefix: string;
  name: string;
  routing: string;
}

export const BANKS_BY_CURRENCY: Readonly<Record<string, readonly DemoBank[]>> = {
  XCD: [
    { prefix: '01', name: 'Island First Bank', routing: '0213-0001' },
    { prefix: '02', name: 'Harbour Commercial Bank', routing: '0213-0002' },
    { prefix: '03', name: 'Windward Savings Bank', routing: '0213-0003' },
    { prefix: '04', name: 'Leeward Credit Union', routing: '0213-0004' },
    { prefix: '05', name: 'Coral Bay Bank', routing: '0213-0005' },
  ],
  USD: [
    { prefix: '1', name: 'Bank of America', routing: '026009593' },
    { prefix: '2', name: 'JPMorgan Chase', routing: '021000021' },
    { prefix: '3', name: 'Wells Fargo', routing: '121000248' },
  ],
};

export const banksFor = (currency: string): readonly DemoBank[] =>
  Object.hasOwn(BANKS_BY_CURRENCY, currency) ? BANKS_BY_CURRENCY[currency]! : BANKS_BY_CURRENCY.XCD!;

export const digitsOf = (text: string) => text.replace(/\D/g, '');

/** The detected bank of an account number; none below 2 digits; the first row when no prefix matches. */
export function bankForAccount(account: string, currency: string): DemoBank | null {
  const digits = digitsOf(account);
  if (digits.length < 2) return null;
  const rows = banksFor(currency);
  return rows.find((b) => digits.startsWith(b.prefix)) ?? rows[0] ?? null;
}

export function cardBrand(card: string): string | null {
  const d = digitsOf(card);
  const two = Number(d.slice(0, 2));
  if (d.startsWith('4')) return 'Visa';
  if ((two >= 51 && two <= 55) || (two >= 22 && two <= 27)) return 'Mastercard';
  if (two === 34 || two === 37) return 'Amex';
  if (d.startsWith('6')) return 'Discover';
  return null;
}

/** The digits (at most 19) in groups of four. */
export function formatCardNumber(text: string): string {
  return digitsOf(text)
    .slice(0, 19)
    .replace(/(\d{4})(?=\d)/g, '$1 ');
}

/**
 * Display-currency amount to millionths of a USDC, halves rounded up. Null for anything that
 * could not be posted as a whole, positive, exactly representable count: an amount that is not
 * finite or not above 0, a rate that is not a finite number above 0, or a result of 0 or beyond
 * the integers a JSON number carries exactly.
 */
export function toUsdcMicros(amount: number, rate: number): number | null {
  if (!Number.isFinite(amount) || !(amount > 0) || !Number.isFinite(rate) || !(rate > 0)) return null;
  const micros = Math.round((amount / rate) * 1_000_000);
  return micros >= 1 && Number.isSafeInteger(micros) ? micros : null;
}

/**
 * A typed display-currency amount carried over to micro-USDC at `rate`: the micros to post, or
 * the reading refused because the converted amount is below one millionth or too large.
 */
export function atRate(reading: AmountReading, rate: number): { reading: AmountReading; micros: number | null } {
  if (reading.state !== 'ok') return { reading, micros: null };
  const micros = toUsdcMicros(Number(reading.amount), rate);
  if (micros !== null) return { reading, micros };
  const tooSmall = Math.round((Number(reading.amount) / rate) * 1_000_000) < 1;
  return { reading: { state: 'refused', problem: tooSmall ? 'tooSmall' : 'tooLarge' }, micros: null };
}

/** A wallet's rate: 1 when absent; null (a load error) when present but not a finite number above 0. */
export function walletRate(rate: unknown): number | null {
  if (rate === undefined || rate === null) return 1;
  return typeof rate === 'number' && Number.isFinite(rate) && rate > 0 ? rate : null;
}

const PAYMENT_QR = /^vora:user:([\s\S]+)$/i;

export const paymentQrText = (userId: string) => `vora:user:${userId}`;

/** The user id a payment QR text carries, or null for any other text. */
export function userIdFromQr(text: string): string | null {
  const id = PAYMENT_QR.exec(text)?.[1]?.trim();
  return id ? id : null;
}

/** The kind as words: underscores to spaces, each word capitalised. */
export function kindLabel(kind: string): string {
  return kind
    .split('_')
    .join(' ')
    .replace(/(^|\s)(\S)/g, (_, space: string, c: string) => space + c.toUpperCase());
}
