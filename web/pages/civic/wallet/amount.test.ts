import { describe, expect, it } from 'vitest';
import { amountFieldText, formatDecimal, readAmount } from './amount';

const read = (locale: string, typed: string) => {
  const r = readAmount(typed, locale);
  return r.state === 'ok' ? r.amount : r.state === 'refused' ? r.problem : r.state;
};

describe('readAmount', () => {
  it.each<[string, string, string]>([
    // English: "," groups thousands, "." is the decimal mark.
    ['en', '12.50', '12.5'],
    ['en', ' 1,000.50 ', '1000.5'],
    ['en', '1,234,567', '1234567'],
    ['en', '.5', '0.5'],
    ['en', '3.', '3'],
    ['en', '007', '7'],
    ['en', '1.0000000', '1'],
    ['en', '0.000001', '0.000001'],
    ['en', '12,50', 'grouping'],
    ['en', '1,0000', 'grouping'],
    ['en', ',5', 'grouping'],
    ['en', '1,,000', 'grouping'],
    ['en', '1.000,5', 'grouping'],
    ['en', '1.2.3', 'marks'],
    ['en', '-5', 'sign'],
    ['en', '+5', 'sign'],
    ['en', '−5', 'sign'],
    ['en', '1e400', 'exponent'],
    ['en', '1E5', 'exponent'],
    ['en', '$12', 'characters'],
    ['en', '1 000', 'characters'],
    ['en', 'Infinity', 'characters'],
    ['en', '.', 'characters'],
    ['en', '1.1234567', 'decimals'],
    ['en', '0', 'zero'],
    ['en', '0.000', 'zero'],
    ['en', '', 'empty'],
    ['en', '   ', 'empty'],
    // The most that travels exactly in millionths, and one millionth more; forty nines.
    ['en', '9,007,199,254.740991', '9007199254.740991'],
    ['en', '9007199254.740992', 'tooLarge'],
    ['en', '9'.repeat(40), 'tooLarge'],
    // German: "." groups, "," is the decimal mark; a point is never read as a decimal.
    ['de', '1.000', '1000'],
    ['de', '1.000,50', '1000.5'],
    ['de', '12,50', '12.5'],
    ['de', '12.50', 'grouping'],
    ['de', '12,50 €', 'characters'],
    // French groups with spaces, typed as a plain, no-break or narrow no-break space.
    ['fr', '1 000,5', '1000.5'],
    ['fr', '1\u00a0000,5', '1000.5'],
    ['fr', '1\u202f000,5', '1000.5'],
    ['fr', '0,000001', '0.000001'],
    ['fr', '12.50', 'characters'],
    ['es', '1.234,56', '1234.56'],
    // Japanese: full-width digits and marks as the keyboard types them.
    ['ja', '12.5', '12.5'],
    ['ja', '１，２３４．５', '1234.5'],
    // Arabic: its own digits and marks, or the Latin ones.
    ['ar', '١٢٫٥', '12.5'],
    ['ar', '١٬٠٠٠٫٥', '1000.5'],
    ['ar', '1,000.5', '1000.5'],
    ['ar', '12,50', 'grouping'],
    // Hindi: Devanagari digits, and groups of lakhs as well as of thousands.
    ['hi', '१२.५०', '12.5'],
    ['hi', '1,00,000', '100000'],
    ['hi', '100,000', '100000'],
    ['hi', '1,0,000', 'grouping'],
  ])('%s reads %j as %s', (locale, typed, expected) => {
    expect(read(locale, typed)).toBe(expected);
  });

  it('counts the millionths exactly', () => {
    const r = readAmount('9,007,199,254.740991', 'en');
    expect(r.state === 'ok' && r.micros).toBe(9_007_199_254_740_991n);
  });
});

describe('written amounts', () => {
  it.each<[string, string, string]>([
    ['en', '1000.5', '1,000.50'],
    ['de', '1000.5', '1.000,50'],
    ['en', '9007199254.740991', '9,007,199,254.740991'],
    ['hi', '100000', '1,00,000.00'],
  ])('%s writes %s as %s, every digit kept', (locale, amount, shown) => {
    expect(formatDecimal(amount, locale)).toBe(shown);
  });

  it.each(['en', 'de', 'fr', 'es', 'ja', 'ar', 'hi'])('the balance filled into the field in %s reads back as itself, never rounded up', (locale) => {
    for (const [balance, amount] of [
      [22.5, '22.5'],
      [1234567.25, '1234567.25'],
      [0.1 + 0.2, '0.3'],
      [1.0000009, '1'],
    ] as const) {
      expect(read(locale, amountFieldText(balance, locale))).toBe(amount);
    }
  });
});
