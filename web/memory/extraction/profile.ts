// The profile: facts about the user that chat replies set one field at a time, kept as JSON
// text under the metadata key "profile". Field names come from model output, so only plain,
// bounded names and short scalar values are kept, and prototype names never become fields.

import { getMeta, setMeta } from '../store';
import { memoryVisible } from '../sync/owner';
import { scheduleSyncContextPush } from '../sync/schedule';

export const PROFILE_META_KEY = 'profile';
/** The most fields a profile keeps; further new fields are refused. */
export const PROFILE_MAX_FIELDS = 100;
export const PROFILE_KEY_MAX_LENGTH = 64;
export const PROFILE_VALUE_MAX_LENGTH = 1000;

export type ProfileValue = string | number | boolean;
export type Profile = Record<string, ProfileValue>;

const PROTOTYPE_NAMES = new Set(['__proto__', 'constructor', 'prototype']);
// Letters, digits and "_" first; then also blanks, ".", "-" and "'".
const KEY_PATTERN = /^[\p{L}\p{N}_][\p{L}\p{N}_ .'-]*$/u;

/** A field name the profile accepts. */
export function isProfileKey(key: unknown): key is string {
  return (
    typeof key === 'string' &&
    key.length <= PROFILE_KEY_MAX_LENGTH &&
    KEY_PATTERN.test(key) &&
    !PROTOTYPE_NAMES.has(key.toLowerCase())
  );
}

/** A field value the profile accepts: a text up to 1,000 characters, a finite number or a boolean. */
export function isProfileValue(value: unknown): value is ProfileValue {
  if (typeof value === 'string') return value.length <= PROFILE_VALUE_MAX_LENGTH;
  if (typeof value === 'number') return Number.isFinite(value);
  return typeof value === 'boolean';
}

/**
 * The acceptable fields of a parsed value, in order, at most 100; anything that is not a plain
 * object gives the empty profile.
 */
export function cleanProfile(value: unknown): Profile {
  const profile: Profile = {};
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return profile;
  let count = 0;
  for (const [key, field] of Object.entries(value)) {
    if (count >= PROFILE_MAX_FIELDS) break;
    if (!isProfileKey(key) || !isProfileValue(field)) continue;
    profile[key] = field;
    count++;
  }
  return profile;
}

/** Parses profile JSON text; absent, empty or unreadable text gives {}. */
export function parseProfile(text: string): Profile {
  if (!text) return {};
  try {
    return cleanProfile(JSON.parse(text));
  } catch {
    return {};
  }
}

/** The stored profile as it is (not gated by who is signed in). */
export async function readStoredProfile(): Promise<Profile> {
  try {
    return parseProfile(await getMeta(PROFILE_META_KEY));
  } catch {
    return {};
  }
}

/**
 * The profile; {} when absent, unreadable, not an object, on any failure, and for a signed-in
 * user who does not own the local store. Never rejects.
 */
export async function getProfile(): Promise<Profile> {
  try {
    if (!(await memoryVisible())) return {};
    return await readStoredProfile();
  } catch {
    return {};
  }
}

/** Stores the profile's acceptable fields as JSON under "profile", replacing what was there. */
export async function saveProfile(profile: object): Promise<void> {
  await setMeta(PROFILE_META_KEY, JSON.stringify(cleanProfile(profile)));
}

/**
 * Sets one field (adding or replacing it) and schedules a context upload. A name or value the
 * profile does not accept, a new field beyond the limit, a store owned by another user and
 * storage failures change nothing; it never rejects, so a turn is never held up by it.
 */
export async function setProfileField(key: string, value: unknown): Promise<void> {
  try {
    if (!isProfileKey(key) || !isProfileValue(value)) return;
    if (!(await memoryVisible())) return;
    const profile = await readStoredProfile();
    if (!(key in profile) && Object.keys(profile).length >= PROFILE_MAX_FIELDS) return;
    profile[key] = value;
    await saveProfile(profile);
  } catch {
    return;
  }
  await scheduleSyncContextPush().catch(() => undefined);
}
