// Reading a typed phone number against a calling region, with the full numbering-plan metadata
// (the smaller sets check only the length, or know only mobile numbers), so what is sent is
// the E.164 form of what the user meant and a number that cannot exist is caught before a
// code is sent to it.

import { isSupportedCountry, parsePhoneNumberFromString, type CountryCode, type PhoneNumber } from 'libphonenumber-js/max';

export interface PhoneReading {
  /** The E.164 form ("+" and digits); for text that does not parse, "+" and what was typed. */
  e164: string;
  /** True when the number is valid in its region's numbering plan. */
  valid: boolean;
  /** The region the number belongs to or was read in; "" for an international number of none. */
  region: string;
}

/**
 * Reads `text` as the user typed it: an international number ("+...", the region's own
 * international prefix, such as "00" or "011", or "00" on any row) stands for itself; anything else is a national
 * number of `region` (ISO 3166-1 alpha-2), written with or without its trunk prefix. `dial`
 * ("+" and the calling code) covers regions the metadata does not list.
 */
export function readPhoneNumber(text: string, region: string, dial = ''): PhoneReading {
  const known = isSupportedCountry(region);
  const callingCode = dial.replace(/\D/g, '');
  let parsed: PhoneNumber | undefined;
  try {
    parsed = parsePhoneNumberFromString(text, {
      ...(known ? { defaultCountry: region as CountryCode } : {}),
      ...(!known && callingCode ? { defaultCallingCode: callingCode } : {}),
    });
  } catch {
    // a calling code the metadata does not know
  }
  // "00" is the international prefix of most of the world: typed on a row whose own prefix
  // differs ("011" in the +1 plan), it still starts an international number.
  const trimmed = text.trim();
  if (!parsed?.isValid() && trimmed.startsWith('00')) {
    const international = readPhoneNumber(`+${trimmed.slice(2)}`, region, dial);
    if (international.valid) return international;
  }
  if (!parsed) {
    const digits = text.replace(/\D/g, '');
    const international = text.trim().startsWith('+');
    return { e164: `+${international ? digits : callingCode + digits}`, valid: false, region: international ? '' : region };
  }
  return { e164: parsed.number, valid: parsed.isValid(), region: parsed.country ?? region };
}

/** The region of a stored E.164 number, or "" when it names none. */
export function regionOfNumber(e164: string): string {
  return parsePhoneNumberFromString(e164)?.country ?? '';
}
