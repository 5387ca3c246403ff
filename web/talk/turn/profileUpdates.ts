// Profile fields a reply asks to store. They come from the model, so each one is checked before
// it reaches the profile: a plain, bounded name that never reaches an object's prototype, and a
// short text, number or truth value. The same rules as the profile module's own.

export const MAX_PROFILE_KEY_LENGTH = 64;
export const MAX_PROFILE_VALUE_LENGTH = 1000;
export const MAX_PROFILE_UPDATES_PER_EVENT = 20;

const KEY_RE = /^[\p{L}\p{N}_][\p{L}\p{N}_ .'-]*$/u;
const PROTOTYPE_NAMES = new Set(['__proto__', 'constructor', 'prototype']);

export type ProfileFieldValue = string | number | boolean;

export interface ProfileUpdate {
  key: string;
  value: ProfileFieldValue;
}

function usableValue(value: unknown): value is ProfileFieldValue {
  if (typeof value === 'string') return value.trim() !== '' && value.length <= MAX_PROFILE_VALUE_LENGTH;
  if (typeof value === 'number') return Number.isFinite(value);
  return typeof value === 'boolean';
}

/** The usable updates of a `profile_updates` value, in order; anything malformed is dropped. */
export function checkedProfileUpdates(raw: unknown): ProfileUpdate[] {
  if (!Array.isArray(raw)) return [];
  const out: ProfileUpdate[] = [];
  for (const item of raw.slice(0, MAX_PROFILE_UPDATES_PER_EVENT)) {
    if (!item || typeof item !== 'object') continue;
    const key: unknown = (item as { key?: unknown }).key;
    const value: unknown = (item as { value?: unknown }).value;
    if (typeof key !== 'string' || key.length > MAX_PROFILE_KEY_LENGTH || !KEY_RE.test(key)) continue;
    if (PROTOTYPE_NAMES.has(key.toLowerCase())) continue;
    if (!usableValue(value)) continue;
    out.push({ key, value: typeof value === 'string' ? value.trim() : value });
  }
  return out;
}
