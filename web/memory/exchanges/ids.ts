// Pieces shared by the record modules.

/** The fraction digits of a uniform random number written in base 36 (never empty). */
export function randomBase36Run(): string {
  return Math.random().toString(36).slice(2) || '0';
}

/** Rejects a value that is not a text (and, unless allowed, the empty text). */
export function requireText(name: string, value: unknown, allowEmpty = true): asserts value is string {
  if (typeof value !== 'string') throw new TypeError(`${name} must be a text`);
  if (!allowEmpty && value === '') throw new TypeError(`${name} must not be empty`);
}

/** A list length: a whole number from 0 up. */
export function requireCount(name: string, value: unknown): asserts value is number {
  if (typeof value !== 'number' || !Number.isInteger(value) || value < 0) {
    throw new RangeError(`${name} must be a whole number from 0 up`);
  }
}

/** Reads an integer column that the SQL service may hand over as a number or a decimal text. */
export function integerOf(value: unknown): number {
  const number = typeof value === 'string' ? Number(value) : value;
  return typeof number === 'number' && Number.isFinite(number) ? number : 0;
}
