import { describe, expect, it } from 'vitest';
import { readAmount } from '../../civic/wallet/amount';
import { atRate, bankForAccount, cardBrand, formatCardNumber, kindLabel, symbolFor, toUsdcMicros, userIdFromQr, walletRate } from './walletMath';

describe('toUsdcMicros', () => {
  it.each([
    ['10 at rate 2.7', 10, 2.7, 3_703_704],
    ['12.5 at rate 1', 12.5, 1, 12_500_000],
    ['a half micro rounds up', 0.0000005, 1, 1],
    ['Infinity', Number.POSITIVE_INFINITY, 1, null],
    ['beyond the exact integers', 1e10, 1, null],
    ['rate 0', 10, 0, null],
    ['negative rate', 10, -2.7, null],
    ['NaN rate', 10, Number.NaN, null],
    ['0', 0, 1, null],
    ['below half a micro', 0.0000001, 1, null],
  ])('%s', (_, amount, rate, micros) => {
    expect(toUsdcMicros(amount, rate)).toBe(micros);
  });

  it.each<[string, number, number | string]>([
    ['10', 2.7, 3_703_704],
    ['1.000,5', 1, 'grouping'],
    ['0.000001', 2.7, 'tooSmall'],
    ['0.000002', 2.7, 1],
    ['9,000,000,000', 0.5, 'tooLarge'],
  ])('%s typed at rate %s posts %s', (typed, rate, expected) => {
    const { reading, micros } = atRate(readAmount(typed, 'en'), rate);
    expect(micros ?? (reading.state === 'refused' ? reading.problem : reading.state)).toBe(expected);
  });

  it('takes a rate only when it is a finite number above 0', () => {
    expect([undefined, null, 2.7, 0, -1, Number.POSITIVE_INFINITY, '2.7'].map(walletRate)).toEqual([1, 1, 2.7, null, null, null, null]);
  });
});

describe('detection', () => {
  it.each([
    ['4111 1111 1111 1111', 'Visa'],
    ['2221000000000009', 'Mastercard'],
    ['5500000000000004', 'Mastercard'],
    ['5600000000000004', null],
    ['371449635398431', 'Amex'],
    ['6011000000000004', 'Discover'],
    ['', null],
  ])('card %s is %s', (card, brand) => {
    expect(cardBrand(card)).toBe(brand);
  });

  it('formats card numbers in fours, at most 19 digits, no trailing space', () => {
    expect(formatCardNumber('4111-1111 1111')).toBe('4111 1111 1111');
    expect(formatCardNumber('12345678901234567890123')).toBe('1234 5678 9012 3456 789');
    expect(formatCardNumber('abc')).toBe('');
  });

  it.each([
    ['02 4455', undefined, '0213-0002'],
    ['9999', 'XCD', '0213-0001'],
    ['2', 'XCD', null],
    ['05123', 'EUR', '0213-0005'],
    ['2000', 'USD', '021000021'],
    ['9000', 'USD', '026009593'],
  ])('account %s in %s detects routing %s', (account, currency, routing) => {
    expect(bankForAccount(account, currency ?? 'XCD')?.routing ?? null).toBe(routing);
  });

  it.each([
    ['XCD', '$'],
    ['EUR', '€'],
    ['USD', '$'],
    ['NGN', '₦'],
    ['toString', '$'],
  ])('currency %s shows %s', (currency, symbol) => {
    expect(symbolFor(currency)).toBe(symbol);
  });

  it.each([
    ['VORA:USER:abc', 'abc'],
    ['vora:user:  u-1 ', 'u-1'],
    ['vora:user:', null],
    ['vora:user:   ', null],
    ['vora:vc:abc', null],
    ['https://example.com', null],
  ])('payment QR %s carries %s', (text, id) => {
    expect(userIdFromQr(text)).toBe(id);
  });

  it('titles transaction kinds', () => {
    expect(kindLabel('government_disbursement')).toBe('Government Disbursement');
    expect(kindLabel('deposit')).toBe('Deposit');
  });
});
