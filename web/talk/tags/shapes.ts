// Named shapes outside the built-in set: the position cache, the backend's catalog and its
// generator. Positions are checked before they are used or cached, the cache stays within a
// fixed share of local storage, and only the latest request may set the body.

import type { KeyValueStorage, ShapeCatalogEntry } from '../turn/types';

export const SHAPE_CACHE_PREFIX = 'vora_shape_v1_';
export const SHAPE_CATALOG_TTL_MS = 3_600_000;
/** Most points a position list may hold. */
export const MAX_SHAPE_POINTS = 20_000;
/** Largest cached entry, in characters of its JSON text. */
export const MAX_SHAPE_ENTRY_CHARS = 400_000;
/** All cached shapes together, in characters; the rest of local storage stays free for tokens. */
export const MAX_SHAPE_CACHE_CHARS = 1_000_000;

/** The positions as a flat list of x, y, z triples, or null when they are not usable. */
export function validPositions(value: unknown): number[] | null {
  if (!Array.isArray(value)) return null;
  const n = value.length;
  if (n < 3 || n % 3 !== 0 || n > MAX_SHAPE_POINTS * 3) return null;
  for (let i = 0; i < n; i++) {
    const v: unknown = value[i];
    if (typeof v !== 'number' || !Number.isFinite(v)) return null;
  }
  return value as number[];
}

/** Storage that can also list its keys (local storage can). */
export interface ListableStorage extends KeyValueStorage {
  keys(): string[];
}

export function readCachedShape(storage: KeyValueStorage, name: string): number[] | null {
  let raw: string | null;
  try {
    raw = storage.getItem(SHAPE_CACHE_PREFIX + name);
  } catch {
    return null;
  }
  if (raw == null) return null;
  try {
    const positions = validPositions(JSON.parse(raw));
    if (positions) return positions;
  } catch {
    // not JSON: a miss
  }
  try {
    storage.removeItem(SHAPE_CACHE_PREFIX + name);
  } catch {
    // an unreadable entry that cannot be removed is simply a miss again next time
  }
  return null;
}

/**
 * Caches checked positions under the shape's key. An entry larger than its cap is not kept;
 * when the shapes together would pass their budget, earlier shape entries are removed first.
 */
export function writeCachedShape(storage: ListableStorage, name: string, positions: readonly number[]): void {
  const key = SHAPE_CACHE_PREFIX + name;
  const text = JSON.stringify(positions);
  if (text.length > MAX_SHAPE_ENTRY_CHARS) return;
  try {
    const others = storage
      .keys()
      .filter((k) => k.startsWith(SHAPE_CACHE_PREFIX) && k !== key)
      .map((k) => ({ k, size: storage.getItem(k)?.length ?? 0 }));
    let total = others.reduce((sum, e) => sum + e.size, 0) + text.length;
    for (const e of others) {
      if (total <= MAX_SHAPE_CACHE_CHARS) break;
      storage.removeItem(e.k);
      total -= e.size;
    }
    storage.setItem(key, text);
  } catch {
    // a full or refused store: the shape is fetched again next time
  }
}

export interface ShapeRequestPorts {
  storage: ListableStorage;
  authFetch(path: string, init?: RequestInit): Promise<Response>;
  catalog(): readonly ShapeCatalogEntry[];
}

export interface ShapeResult {
  name: string;
  positions: number[];
}

async function fetchPositions(ports: ShapeRequestPorts, path: string): Promise<number[] | null> {
  try {
    const res = await ports.authFetch(path);
    if (!res.ok) return null;
    const body: unknown = await res.json();
    if (!body || typeof body !== 'object') return null;
    return validPositions((body as { positions?: unknown }).positions);
  } catch {
    return null;
  }
}

/**
 * Positions of a named shape from the backend: the catalog entry when the catalog has the name,
 * else (or when that gave nothing usable) the generator. Caches what it found. Never rejects.
 */
export async function requestNamedShape(ports: ShapeRequestPorts, name: string): Promise<number[] | null> {
  const encoded = encodeURIComponent(name);
  let positions: number[] | null = null;
  if (ports.catalog().some((entry) => entry.name === name)) {
    positions = await fetchPositions(ports, `/api/shapes/catalog?name=${encoded}`);
  }
  positions ??= await fetchPositions(ports, `/api/shapes/generate?name=${encoded}`);
  if (positions) writeCachedShape(ports.storage, name, positions);
  return positions;
}

export interface CatalogPorts {
  apiFetch(path: string, init?: RequestInit): Promise<Response>;
  meta: { get(key: string): Promise<string>; set(key: string, value: string): Promise<void> };
  now(): number;
}

/** Fetches the catalog when the stored one is missing or older than an hour. Never rejects. */
export async function refreshShapeCatalogWith(ports: CatalogPorts, accessToken: string): Promise<void> {
  try {
    let stamp = '';
    try {
      stamp = await ports.meta.get('shape_catalog_ts');
    } catch {
      stamp = '';
    }
    const at = stamp ? Number(stamp) : NaN;
    if (Number.isFinite(at) && ports.now() - at < SHAPE_CATALOG_TTL_MS) return;
    const res = await ports.apiFetch('/api/shapes/catalog', { headers: { authorization: `Bearer ${accessToken}` } });
    if (!res.ok) return;
    const body: unknown = await res.json();
    const shapes = body && typeof body === 'object' ? (body as { shapes?: unknown }).shapes : undefined;
    if (!Array.isArray(shapes)) return;
    await ports.meta.set('shape_catalog', JSON.stringify(shapes));
    await ports.meta.set('shape_catalog_ts', String(ports.now()));
  } catch {
    // the previous catalog and its stamp stay
  }
}

/** The stored catalog; entries without a text name are left out. */
export async function getShapeCatalogFrom(ports: Pick<CatalogPorts, 'meta'>): Promise<ShapeCatalogEntry[]> {
  try {
    const parsed: unknown = JSON.parse(await ports.meta.get('shape_catalog'));
    if (!Array.isArray(parsed)) return [];
    return parsed.filter(
      (e): e is ShapeCatalogEntry => !!e && typeof e === 'object' && typeof (e as { name?: unknown }).name === 'string',
    );
  } catch {
    return [];
  }
}
