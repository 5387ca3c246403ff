// The synchronised context: profile, memory graph, persona addendum, newest embeddings, the
// profile page's lists and the forget marks, exchanged whole with the backend and merged per key
// on download.
//
// The merges are idempotent, so downloading the same entries again changes nothing:
// relationship weights take the larger of the local and downloaded weight instead of adding,
// downloaded embeddings keep the time they were made and never replace an equal or newer local
// one, and forgotten entities stay forgotten. A local change that has not reached the backend
// yet (the profile's fields and the texts differ from what the last upload or download left)
// is uploaded before the download, and when that upload fails it wins over the download.

import { apiFetch, getAccessToken } from '../../shell/api';
import { getDeviceId, getInstallId } from '../device';
import { listEmbeddings, saveEmbedding } from '../embeddings/store';
import { cleanProfile, parseProfile, readStoredProfile, saveProfile, type Profile } from '../extraction/profile';
import { addRelationship, deleteEntity, listEntities, listRelationships, relationshipKey, saveEntity } from '../graph';
import { readProfileTextOrEmpty, writeProfileText } from '../profile/pageStore';
import { getMeta, setMeta, syncPath } from '../store';
import {
  FORGOTTEN_META_KEY,
  forgetMarksText,
  forgottenIds,
  mergeMark,
  parseForgetMarks,
  readForgetMarks,
  writeForgetMarks,
} from './forgotten';
import { memoryBelongsTo } from './owner';
import { isRecord, readJson, syncHeaders, textDigest } from './requests';
import { cancelScheduledContextPush } from './schedule';

/** One kind of context on the wire: {key, value} up, with `updated_at` (set by the backend) down. */
export interface ContextEntry {
  key: string;
  value: string;
  updated_at?: string;
}

/** The profile page's lists, synchronised as stored texts. */
export const PROFILE_PAGE_KEYS = [
  'profile_skills',
  'profile_career_goals',
  'profile_health_goals',
  'profile_education',
  'profile_identity',
] as const;
/** The keys merged as "newest non-empty value". */
export const CONTEXT_TEXT_KEYS = ['persona_addendum', ...PROFILE_PAGE_KEYS] as const;
/** The uploaded keys, in upload order. */
export const CONTEXT_KEYS = [
  'profile',
  'entities',
  'relationships',
  'persona_addendum',
  'embeddings',
  ...PROFILE_PAGE_KEYS,
  FORGOTTEN_META_KEY,
] as const;
export type ContextKey = (typeof CONTEXT_KEYS)[number];

/** A context upload carries at most this many embeddings, the newest. */
export const CONTEXT_EMBEDDINGS = 100;
/** What the context was when it last agreed with the backend (digests, and the profile itself). */
export const CONTEXT_BASE_META_KEY = 'sync_context_base';

type LocalContext = Map<ContextKey, string>;

interface ContextBase {
  digests: Partial<Record<ContextKey, string>>;
  profile: string;
}

const isEmptyValue = (value: string) => value === '' || value === '[]' || value === '{}';
const digestOf = (value: string) => textDigest(isEmptyValue(value) ? '' : value);

async function orEmpty(read: () => Promise<string>): Promise<string> {
  try {
    return await read();
  } catch {
    return '';
  }
}

/** The local context as it is uploaded, every read that fails counting as empty. */
async function readLocalContext(): Promise<LocalContext> {
  const values = await Promise.all<string>([
    orEmpty(async () => JSON.stringify(await readStoredProfile())),
    orEmpty(async () => JSON.stringify(await listEntities())),
    orEmpty(async () => JSON.stringify(await listRelationships())),
    orEmpty(() => getMeta('persona_addendum')),
    orEmpty(async () => {
      // A text that did not decrypt reads as "" and must not reach other devices.
      const newest = (await listEmbeddings())
        .filter((record) => !record.decryptFailed)
        .sort((a, b) => b.createdAt - a.createdAt)
        .slice(0, CONTEXT_EMBEDDINGS)
        .map(({ id, text, vector, createdAt }) => ({ id, text, vector, createdAt }));
      return JSON.stringify(newest);
    }),
    // The page's records in the clear (some are encrypted at rest); an unreadable one reads as "".
    ...PROFILE_PAGE_KEYS.map((key) => orEmpty(() => readProfileTextOrEmpty(key))),
    orEmpty(async () => forgetMarksText(await readForgetMarks())),
  ]);
  return new Map(CONTEXT_KEYS.map((key, i) => [key, values[i] ?? '']));
}

async function readBase(): Promise<ContextBase> {
  try {
    const parsed: unknown = JSON.parse(await getMeta(CONTEXT_BASE_META_KEY));
    if (isRecord(parsed) && isRecord(parsed.digests) && typeof parsed.profile === 'string') {
      return { digests: parsed.digests as ContextBase['digests'], profile: parsed.profile };
    }
  } catch {
    // no base yet
  }
  return { digests: {}, profile: '{}' };
}

async function writeBase(base: ContextBase): Promise<void> {
  await setMeta(CONTEXT_BASE_META_KEY, JSON.stringify(base));
}

function baseOf(local: LocalContext): ContextBase {
  const digests: ContextBase['digests'] = {};
  for (const [key, value] of local) digests[key] = digestOf(value);
  return { digests, profile: local.get('profile') || '{}' };
}

/** The keys whose local value differs from what last agreed with the backend. */
function changedKeys(local: LocalContext, base: ContextBase): Set<ContextKey> {
  const changed = new Set<ContextKey>();
  for (const [key, value] of local) {
    if (digestOf(value) !== (base.digests[key] ?? digestOf(''))) changed.add(key);
  }
  return changed;
}

function hasLocalStorage(): boolean {
  try {
    return typeof window !== 'undefined' && !!window.localStorage;
  } catch {
    return false;
  }
}

/**
 * Uploads the whole context (signed in as the local store's owner): every non-empty entry,
 * tagged with this installation's id. Nothing is sent when no entry has a value. Resolves true
 * when the backend took the upload or there was nothing to send, false when it could not be
 * made (signed out, another account's store, a failed request); never rejects.
 */
export async function uploadContext(): Promise<boolean> {
  if (!hasLocalStorage()) return false;
  const token = getAccessToken();
  if (!token) return false;
  try {
    if (!(await memoryBelongsTo(token))) return false;
    const local = await readLocalContext();
    const entries: ContextEntry[] = [];
    for (const [key, value] of local) if (!isEmptyValue(value)) entries.push({ key, value });
    if (entries.length === 0) return true;
    const response = await apiFetch(syncPath('/context'), {
      method: 'POST',
      headers: syncHeaders(token, true),
      body: JSON.stringify({ device_id: getInstallId(), entries }),
    });
    if (!response.ok) return false;
    await writeBase(baseOf(local));
    return true;
  } catch {
    // the next change or trigger uploads again
    return false;
  }
}

/** The upload as the debounced trigger runs it: its outcome is not needed. */
export async function pushSyncContext(): Promise<void> {
  await uploadContext();
}

interface Downloaded {
  key: string;
  value: string;
  time: number;
  order: number;
}

function timeOf(updatedAt: unknown): number {
  if (typeof updatedAt === 'number' && Number.isFinite(updatedAt)) return updatedAt;
  if (typeof updatedAt === 'string') {
    const parsed = Date.parse(updatedAt);
    if (Number.isFinite(parsed)) return parsed;
  }
  return Number.NEGATIVE_INFINITY;
}

function parseList(value: string): unknown[] | null {
  try {
    const parsed: unknown = JSON.parse(value);
    return Array.isArray(parsed) ? parsed : null;
  } catch {
    return null;
  }
}

const oldestFirst = (a: Downloaded, b: Downloaded) => a.time - b.time || a.order - b.order;

/** Stores one downloaded item; an item the store refuses as invalid is skipped, a failing write rejects. */
async function storeItem(write: () => Promise<void>): Promise<void> {
  try {
    await write();
  } catch (error) {
    if (error instanceof TypeError || error instanceof RangeError) return;
    throw error;
  }
}

/** The downloaded profiles' union, oldest to newest, so the newest value of each field wins. */
function profileUnion(entries: readonly Downloaded[]): Profile | null {
  if (entries.length === 0) return null;
  const union: Profile = {};
  for (const entry of [...entries].sort(oldestFirst)) {
    let parsed: unknown;
    try {
      parsed = JSON.parse(entry.value);
    } catch {
      continue;
    }
    Object.assign(union, cleanProfile(parsed));
  }
  return cleanProfile(union);
}

async function mergeProfile(entries: Downloaded[], changed: boolean, base: ContextBase): Promise<string | null> {
  const union = profileUnion(entries);
  if (!union) return null;
  const agreed = JSON.stringify(union);
  const merged: Profile = { ...union };
  if (changed) {
    // Fields changed here since the last agreement, and fields only this device has, stay.
    const local = await readStoredProfile();
    const before = parseProfile(base.profile);
    for (const [field, value] of Object.entries(local)) {
      if (!Object.hasOwn(merged, field) || !Object.hasOwn(before, field) || before[field] !== value) merged[field] = value;
    }
  }
  if (Object.keys(merged).length > 0) {
    const text = JSON.stringify(cleanProfile(merged));
    if (text !== JSON.stringify(await readStoredProfile())) await saveProfile(merged);
  }
  return agreed;
}

async function mergeTexts(byKey: Map<string, Downloaded[]>, local: LocalContext, changed: Set<ContextKey>): Promise<void> {
  for (const key of CONTEXT_TEXT_KEYS) {
    let newest: Downloaded | null = null;
    for (const entry of byKey.get(key) ?? []) {
      if (entry.value !== '' && (!newest || entry.time >= newest.time)) newest = entry;
    }
    if (!newest || changed.has(key)) continue;
    if (newest.value === local.get(key)) continue;
    if ((PROFILE_PAGE_KEYS as readonly string[]).includes(key)) await writeProfileText(key, newest.value);
    else await setMeta(key, newest.value);
  }
}

async function mergeForgets(entries: readonly Downloaded[]): Promise<Set<string>> {
  const marks = await readForgetMarks();
  let changed = false;
  for (const entry of entries) {
    for (const mark of parseForgetMarks(entry.value)) changed = mergeMark(marks, mark) || changed;
  }
  if (changed) await writeForgetMarks(marks);
  const forgotten = forgottenIds(marks);
  for (const entity of await listEntities()) {
    if (forgotten.has(entity.id)) await deleteEntity(entity.id);
  }
  return forgotten;
}

interface DownloadedEntity extends Record<string, unknown> {
  id: string;
  type: string;
  name: string;
  confidence: number;
}

async function mergeEntities(entries: readonly Downloaded[], forgotten: Set<string>): Promise<void> {
  const kept = new Map<string, DownloadedEntity>();
  for (const entry of entries) {
    for (const item of parseList(entry.value) ?? []) {
      if (!isRecord(item) || typeof item.id !== 'string' || item.id === '' || forgotten.has(item.id)) continue;
      if (typeof item.type !== 'string' || typeof item.name !== 'string') continue;
      if (typeof item.confidence !== 'number' || !Number.isFinite(item.confidence)) continue;
      const current = kept.get(item.id);
      if (!current || item.confidence > current.confidence) kept.set(item.id, item as DownloadedEntity);
    }
  }
  const local = new Map((await listEntities()).map((e) => [e.id, e]));
  for (const entity of kept.values()) {
    const mine = local.get(entity.id);
    if (mine && mine.type === entity.type && mine.name === entity.name && mine.confidence === entity.confidence) continue;
    await storeItem(() => saveEntity(entity));
  }
}

async function mergeRelationships(entries: readonly Downloaded[]): Promise<void> {
  const highest = new Map<string, { fromId: string; toId: string; type: string; weight: number }>();
  for (const entry of entries) {
    for (const item of parseList(entry.value) ?? []) {
      if (!isRecord(item)) continue;
      const { fromId, toId, type, weight } = item;
      if (typeof fromId !== 'string' || fromId === '' || typeof toId !== 'string' || toId === '') continue;
      if (typeof type !== 'string' || typeof weight !== 'number' || !Number.isFinite(weight) || weight < 0) continue;
      const key = relationshipKey(fromId, toId, type);
      const current = highest.get(key);
      if (!current || weight > current.weight) highest.set(key, { fromId, toId, type, weight });
    }
  }
  const local = new Map((await listRelationships()).map((r) => [r.key, r.weight]));
  for (const [key, r] of highest) {
    const mine = local.get(key);
    if (mine === undefined) await storeItem(() => addRelationship(r.fromId, r.toId, r.type, r.weight));
    else if (r.weight > mine) await storeItem(() => addRelationship(r.fromId, r.toId, r.type, r.weight - mine));
  }
}

async function mergeEmbeddings(entries: readonly Downloaded[]): Promise<void> {
  const kept = new Map<string, { text: string; vector: number[]; createdAt: number }>();
  for (const entry of entries) {
    for (const item of parseList(entry.value) ?? []) {
      if (!isRecord(item) || typeof item.id !== 'string' || item.id === '' || kept.has(item.id)) continue;
      const { text, vector, createdAt } = item;
      if (typeof text !== 'string' || !Number.isSafeInteger(createdAt) || (createdAt as number) < 0) continue;
      if (!Array.isArray(vector) || !vector.every((x) => typeof x === 'number' && Number.isFinite(x))) continue;
      kept.set(item.id, { text, vector: vector as number[], createdAt: createdAt as number });
    }
  }
  if (kept.size === 0) return;
  const local = new Map((await listEmbeddings()).map((e) => [e.id, e.createdAt]));
  const now = Date.now();
  for (const [id, e] of kept) {
    const createdAt = Math.min(e.createdAt, now);
    const mine = local.get(id);
    if (mine !== undefined && mine >= createdAt) continue;
    await storeItem(() => saveEmbedding(id, e.text, e.vector, createdAt));
  }
}

/** One download and merge; false when the download could not be made or was refused. */
async function pullOnce(token: string): Promise<boolean> {
  if (!(await memoryBelongsTo(token))) return false;
  let local = await readLocalContext();
  let base = await readBase();
  if (changedKeys(local, base).size > 0) {
    // Local changes go up first, so the download that follows already holds them.
    cancelScheduledContextPush();
    await uploadContext();
    [local, base] = await Promise.all([readLocalContext(), readBase()]);
  }
  const changed = changedKeys(local, base);

  const headers = syncHeaders(token);
  const deviceId = getDeviceId();
  if (deviceId) headers['x-device-fingerprint'] = deviceId;
  let response: Response;
  try {
    response = await apiFetch(syncPath('/context'), { headers });
  } catch {
    return false;
  }
  if (!response.ok) return false;
  const answer = await readJson(response);
  if (answer === undefined) return false;
  if (!isRecord(answer) || !Array.isArray(answer.entries)) throw new Error('the context answer has no entries list');

  const byKey = new Map<string, Downloaded[]>();
  answer.entries.forEach((item: unknown, order) => {
    if (!isRecord(item) || typeof item.key !== 'string' || typeof item.value !== 'string') return;
    const list = byKey.get(item.key) ?? [];
    list.push({ key: item.key, value: item.value, time: timeOf(item.updated_at), order });
    byKey.set(item.key, list);
  });

  const agreedProfile = await mergeProfile(byKey.get('profile') ?? [], changed.has('profile'), base);
  await mergeTexts(byKey, local, changed);
  const forgotten = await mergeForgets(byKey.get(FORGOTTEN_META_KEY) ?? []);
  await mergeEntities(byKey.get('entities') ?? [], forgotten);
  await mergeRelationships(byKey.get('relationships') ?? []);
  await mergeEmbeddings(byKey.get('embeddings') ?? []);

  // What now agrees with the backend: everything merged, except the local changes kept above.
  const after = baseOf(await readLocalContext());
  for (const key of changed) {
    if (key === 'profile' || (CONTEXT_TEXT_KEYS as readonly string[]).includes(key)) {
      const previous = base.digests[key];
      if (previous === undefined) delete after.digests[key];
      else after.digests[key] = previous;
    }
  }
  if (agreedProfile !== null) {
    after.profile = agreedProfile;
    if (changed.has('profile')) after.digests.profile = digestOf(agreedProfile);
  } else if (changed.has('profile')) {
    after.profile = base.profile;
  }
  await writeBase(after);
  return true;
}

let pulling: { token: string; run: Promise<boolean> } | null = null;

/**
 * Downloads the context and merges it into local memory (signed in as the local store's owner).
 * Resolves true once merged and false when the request failed or its answer was not a success
 * or not JSON (then nothing changes); an answer without an `entries` list rejects, as does a
 * failing local write. Calls that overlap with a running download of the same token share it.
 */
export function downloadContext(accessToken: string): Promise<boolean> {
  if (pulling && pulling.token === accessToken) return pulling.run;
  const previous = pulling?.run.catch(() => false) ?? Promise.resolve(false);
  const run = previous.then(() => pullOnce(accessToken));
  const current = { token: accessToken, run };
  pulling = current;
  void run.then(
    () => {
      if (pulling === current) pulling = null;
    },
    () => {
      if (pulling === current) pulling = null;
    },
  );
  return run;
}

/** The download as the triggers run it: a refused or failed request changes nothing and resolves. */
export async function pullSyncContext(accessToken: string): Promise<void> {
  await downloadContext(accessToken);
}
