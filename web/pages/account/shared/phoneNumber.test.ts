import { describe, expect, it } from 'vitest';
import { getCountryCallingCode, isSupportedCountry, type CountryCode } from 'libphonenumber-js/max';
import { PHONE_COUNTRIES } from '../signin/phoneCountries';
import { readPhoneNumber, regionOfNumber } from './phoneNumber';

const row = (code: string) => PHONE_COUNTRIES.find((c) => c.code === code)!;

describe('readPhoneNumber', () => {
  it.each([
    // Trunk prefixes: "(0)" and "0" in the UK, "8" in Russia, "1" in the +1 plan.
    ['GB', '+44 (0)7911 123456', '+447911123456'],
    ['GB', '07911 123456', '+447911123456'],
    ['GB', '020 7946 0958', '+442079460958'],
    ['US', '1 415 555 2671', '+14155552671'],
    ['US', '(415) 555-2671', '+14155552671'],
    ['RU', '8 (912) 345-67-89', '+79123456789'],
    ['RU', '8 (495) 123-45-67', '+74951234567'],
    // A +1 area row: its area code is part of the national number, not added again.
    ['JM', '876-555-1234', '+18765551234'],
    ['BS', '242 359 1234', '+12423591234'],
    ['IT', '06 1234 5678', '+390612345678'],
    ['DE', '030 123456', '+4930123456'],
    ['JP', '090-1234-5678', '+819012345678'],
    ['FR', ' +33 6.12.34.56.78 ', '+33612345678'],
    // International forms stand for themselves, whatever the row.
    ['US', '+44 20 7946 0958', '+442079460958'],
    ['GB', '00 1 415 555 2671', '+14155552671'],
    ['US', '011 44 7911 123456', '+447911123456'],
    ['US', '0044 20 7946 0958', '+442079460958'],
  ])('%s row, %j: sends %s', (code, typed, sent) => {
    expect(readPhoneNumber(typed, code, row(code).dial)).toEqual(expect.objectContaining({ e164: sent, valid: true }));
  });

  it.each([
    // Reserved for drama: the right form, but no such number can exist.
    ['GB', '+44 (0)7700 900123', '+447700900123'],
    ['US', '555 010 1234', '+15550101234'],
    // A mobile prefix that is not in use, and a Russian area code that is not one.
    ['AE', '051 271 7944', '+971512717944'],
    ['RU', '8 (012) 345-67-89', '+70123456789'],
    ['US', '415 555 26711', '+141555526711'],
    ['JM', '555-1234', '+15551234'],
  ])('%s row, %j: %s cannot be valid', (code, typed, read) => {
    expect(readPhoneNumber(typed, code, row(code).dial)).toEqual(expect.objectContaining({ e164: read, valid: false }));
  });

  it('names the region a number belongs to, and reads regions the metadata lacks by their dial code', () => {
    expect(readPhoneNumber('+44 20 7946 0958', 'US').region).toBe('GB');
    expect(readPhoneNumber('555', 'GB', '+44')).toEqual({ e164: '+44555', valid: false, region: 'GB' });
    expect(readPhoneNumber('12345', 'ZZ', '+999').valid).toBe(false);
    expect(readPhoneNumber('+999 1234 5678', 'US', '+1')).toEqual({ e164: '+99912345678', valid: false, region: '' });
    expect(readPhoneNumber('', 'US', '+1')).toEqual({ e164: '+1', valid: false, region: 'US' });
  });

  it('every row of the select is a region the metadata knows, under the same calling code', () => {
    const unknown = PHONE_COUNTRIES.filter((c) => !isSupportedCountry(c.code) || !c.dial.startsWith(`+${getCountryCallingCode(c.code as CountryCode)}`));
    expect(unknown.map((c) => c.code)).toEqual([]);
  });

  it('regionOfNumber', () => {
    expect(regionOfNumber('+442079460958')).toBe('GB');
    expect(regionOfNumber('+18765551234')).toBe('JM');
    expect(regionOfNumber('not a number')).toBe('');
  });
});
