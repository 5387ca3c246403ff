// Profile fields a reply asks to store. They come from the model, so each one is checked: a
// plain key of bounded length (never one that reaches an object's prototype) and a bounded text.

export const MAX_PROFILE_KEY_LENGTH = 64;
export const MAX_PROFILE_VALUE_LENGTH = 500;
export const MAX_PROFILE_UPDATES_PER_EVENT = 20;

const KEY_RE = /^[A-Za-z][A-Za-z0-9_]*$/;
const FORBIDDEN_KEYS = new Set(['__proto__', 'constructor', 'prototype', 'hasOwnProperty', 'toString', 'valueOf']);

export interface ProfileUpdate {
  key: string;
  value: string;
}

/** The usable updates of a `profile_updates` value, in order; anything malformed is dropped. */
export function checkedProfileUpdates(raw: unknown): ProfileUpdate[] {
  if (!Array.isArray(raw)) return [];
  const out: ProfileUpdate[] = [];
  for (const item of raw.slice(0, MAX_PROFILE_UPDATES_PER_EVENT)) {
    if (!item || typeof item !== 'object') continue;
    const key: unknown = (item as { key?: unknown }).key;
    let value: unknown = (item as { value?: unknown }).value;
    if (typeof key !== 'string' || key.length > MAX_PROFILE_KEY_LENGTH || !KEY_RE.test(key)) continue;
    if (FORBIDDEN_KEYS.has(key)) continue;
    if (typeof value === 'number' || typeof value === 'boolean') value = String(value);
    if (typeof value !== 'string') continue;
    const text = value.trim();
    if (text === '' || text.length > MAX_PROFILE_VALUE_LENGTH) continue;
    out.push({ key, value: text });
  }
  return out;
}
