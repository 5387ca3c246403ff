// Money typed into a wallet's amount field. The text stays as the user typed it; this reads it
// as exactly one amount in the language's own marks or refuses it with the reason, so that a
// mistyped amount is never read as another one (no character is dropped, no float rounds it).

/** Decimals a USDC amount carries: it moves in millionths. */
export const AMOUNT_DECIMALS = 6;
/** The largest count of millionths that still travels exactly as a JSON number. */
export const MAX_MICROS = BigInt(Number.MAX_SAFE_INTEGER);

/** Why a text is not an amount; 'tooSmall' comes only from a conversion that leaves less than a millionth. */
export type AmountProblem = 'sign' | 'exponent' | 'grouping' | 'marks' | 'characters' | 'decimals' | 'tooLarge' | 'zero' | 'tooSmall';

export type AmountReading =
  | { state: 'empty' }
  | { state: 'ok'; /** plain decimal text: "1000.5" */ amount: string; micros: bigint }
  | { state: 'refused'; problem: AmountProblem };

interface Marks {
  decimal: string;
  group: string;
  /** Digits of the last group and of the groups before it (3 and 3; 3 and 2 in Hindi). */
  primary: number;
  secondary: number;
}

const SPACES = new Set([' ', '\u00a0', '\u202f', '\u2009', '\u3000']);
const ARABIC_DECIMAL = '\u066b';
const ARABIC_GROUP = '\u066c';
// The first code point of each run of ten decimal digits a keyboard may give (ASCII, Arabic-Indic,
// Persian, Devanagari, Bengali, Gurmukhi, Gujarati, Oriya, Tamil, Telugu, Kannada, Malayalam,
// Thai, Lao, full-width).
const DIGIT_ZEROS = [0x30, 0x660, 0x6f0, 0x966, 0x9e6, 0xa66, 0xae6, 0xb66, 0xbe6, 0xc66, 0xce6, 0xd66, 0xe50, 0xed0, 0xff10];
// Full-width marks as a Japanese or Chinese keyboard types them.
const WIDE_MARKS: Readonly<Record<string, string>> = { '\uff0e': '.', '\uff0c': ',', '\uff0b': '+', '\uff0d': '-', '\uff45': 'e', '\uff25': 'E' };
const SIGNS = new Set(['+', '-', '\u2212', '\u2012', '\u2013', '\ufe63']);

const marksCache = new Map<string, Marks>();

function marksOf(locale: string): Marks {
  const known = marksCache.get(locale);
  if (known) return known;
  let marks: Marks = { decimal: '.', group: ',', primary: 3, secondary: 3 };
  try {
    const parts = new Intl.NumberFormat(locale, { numberingSystem: 'latn' }).formatToParts(123456789.5);
    const integers = parts.filter((p) => p.type === 'integer').map((p) => p.value.length);
    marks = {
      decimal: parts.find((p) => p.type === 'decimal')?.value ?? '.',
      group: parts.find((p) => p.type === 'group')?.value ?? ',',
      primary: integers.at(-1) ?? 3,
      secondary: integers.length > 2 ? integers.at(-2)! : (integers.at(-1) ?? 3),
    };
  } catch {
    // an unknown locale reads as English
  }
  marksCache.set(locale, marks);
  return marks;
}

function digitValue(ch: string): number | null {
  const cp = ch.codePointAt(0)!;
  for (const zero of DIGIT_ZEROS) if (cp >= zero && cp < zero + 10) return cp - zero;
  return null;
}

/** True when the groups of the whole part stand where the language puts them. */
function groupsInPlace(groups: readonly string[], { primary, secondary }: Marks): boolean {
  if (groups.length === 1) return true;
  const [first, ...rest] = groups;
  const last = rest.pop()!;
  const fits = (inner: number) => first!.length >= 1 && first!.length <= inner && rest.every((g) => g.length === inner) && last.length === primary;
  // Thousands are accepted everywhere; a language with its own inner groups (Hindi's lakh) also.
  return fits(primary) || (secondary !== primary && fits(secondary));
}

/** Reads the typed text as one amount of at most six decimals, in the marks of `locale`. */
export function readAmount(typed: string, locale: string): AmountReading {
  const marks = marksOf(locale);
  const spaceGroups = SPACES.has(marks.group);
  const chars = [...typed.trim()].map((ch) => WIDE_MARKS[ch] ?? ch);
  if (chars.length === 0) return { state: 'empty' };

  // Each character becomes a digit, a decimal mark "d" or a grouping mark "g".
  let shape = '';
  let digits = '';
  let exponent = false;
  let sign = false;
  let other = false;
  for (const ch of chars) {
    const value = digitValue(ch);
    if (value !== null) {
      shape += '0';
      digits += String(value);
    } else if (ch === marks.decimal || ch === ARABIC_DECIMAL) shape += 'd';
    else if (ch === marks.group || ch === ARABIC_GROUP || (spaceGroups && SPACES.has(ch))) shape += 'g';
    else if (ch === 'e' || ch === 'E') exponent = true;
    else if (SIGNS.has(ch)) sign = true;
    else other = true;
  }
  if (exponent && !other) return { state: 'refused', problem: 'exponent' };
  if (sign && !other) return { state: 'refused', problem: 'sign' };
  if (other || exponent || sign || digits === '') return { state: 'refused', problem: 'characters' };

  const [whole = '', fraction, ...more] = shape.split('d');
  if (more.length > 0) return { state: 'refused', problem: 'marks' };
  if (fraction?.includes('g')) return { state: 'refused', problem: 'grouping' };
  const groups = whole.split('g');
  if (groups.length > 1 && (groups.some((g) => g === '') || !groupsInPlace(groups, marks))) return { state: 'refused', problem: 'grouping' };

  const wholeCount = whole.length - (groups.length - 1);
  const wholeDigits = digits.slice(0, wholeCount) || '0';
  const fractionDigits = digits.slice(wholeCount).replace(/0+$/, '');
  if (fractionDigits.length > AMOUNT_DECIMALS) return { state: 'refused', problem: 'decimals' };
  const micros = BigInt(wholeDigits) * 10n ** BigInt(AMOUNT_DECIMALS) + BigInt(fractionDigits.padEnd(AMOUNT_DECIMALS, '0') || '0');
  if (micros > MAX_MICROS) return { state: 'refused', problem: 'tooLarge' };
  if (micros === 0n) return { state: 'refused', problem: 'zero' };
  return { state: 'ok', amount: microsToDecimal(micros), micros };
}

/** A count of millionths as plain decimal text ("1000.5"). */
export function microsToDecimal(micros: bigint): string {
  const scale = 10n ** BigInt(AMOUNT_DECIMALS);
  const whole = micros / scale;
  const fraction = (micros % scale).toString().padStart(AMOUNT_DECIMALS, '0').replace(/0+$/, '');
  return fraction ? `${whole}.${fraction}` : String(whole);
}

/** Plain decimal text written exactly for the user, with at least two decimals. */
export function formatDecimal(amount: string, locale: string): string {
  const options = { minimumFractionDigits: 2, maximumFractionDigits: AMOUNT_DECIMALS } as const;
  try {
    return new Intl.NumberFormat(locale, options).format(amount as `${number}`);
  } catch {
    return new Intl.NumberFormat('en', options).format(amount as `${number}`);
  }
}

/** A number as the amount field takes it in `locale`: no grouping, cut (never rounded up) to six decimals. */
export function amountFieldText(value: number, locale: string): string {
  const n = Number.isFinite(value) && value > 0 ? value : 0;
  const options = { useGrouping: false, maximumFractionDigits: AMOUNT_DECIMALS, roundingMode: 'trunc' } as const;
  try {
    return new Intl.NumberFormat(locale, options).format(n);
  } catch {
    return new Intl.NumberFormat('en', options).format(n);
  }
}
