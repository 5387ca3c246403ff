import { describe, expect, it, vi } from 'vitest';
import {
  MAX_SHAPE_CACHE_CHARS,
  SHAPE_CACHE_PREFIX,
  getShapeCatalogFrom,
  readCachedShape,
  refreshShapeCatalogWith,
  requestNamedShape,
  validPositions,
  writeCachedShape,
  type ListableStorage,
} from './shapes';

function memoryStorage(): ListableStorage & { map: Map<string, string> } {
  const map = new Map<string, string>();
  return {
    map,
    getItem: (k) => map.get(k) ?? null,
    setItem: (k, v) => void map.set(k, v),
    removeItem: (k) => void map.delete(k),
    keys: () => [...map.keys()],
  };
}

const json = (body: unknown, status = 200) =>
  new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });

describe('validPositions', () => {
  it.each<[string, unknown, boolean]>([
    ['three numbers', [0, 1, 2], true],
    ['an object', {}, false],
    ['a text', 'x', false],
    ['empty', [], false],
    ['not a multiple of 3', [1, 2, 3, 4], false],
    ['a text inside', [1, '2', 3], false],
    ['NaN inside', [1, Number.NaN, 3], false],
    ['too many points', new Array(60_003).fill(0), false],
  ])('%s → %s', (_n, value, ok) => {
    expect(validPositions(value) !== null).toBe(ok);
  });
});

describe('the shape position cache', () => {
  it('drops an unusable entry and reads it as a miss', () => {
    const s = memoryStorage();
    s.setItem(SHAPE_CACHE_PREFIX + 'cat', '{}');
    s.setItem(SHAPE_CACHE_PREFIX + 'dog', 'not json');
    expect(readCachedShape(s, 'cat')).toBeNull();
    expect(readCachedShape(s, 'dog')).toBeNull();
    expect(s.map.size).toBe(0);
  });

  it('keeps the shapes within their budget and leaves other keys alone', () => {
    const s = memoryStorage();
    s.setItem('vora_token', 'tok');
    const big = new Array(30_000).fill(0.123456); // ~ 270,000 characters
    for (const name of ['a', 'b', 'c', 'd', 'e', 'f']) writeCachedShape(s, name, big);
    const shapeChars = [...s.map].filter(([k]) => k.startsWith(SHAPE_CACHE_PREFIX)).reduce((n, [, v]) => n + v.length, 0);
    expect(shapeChars).toBeLessThanOrEqual(MAX_SHAPE_CACHE_CHARS);
    expect(s.getItem('vora_token')).toBe('tok');
    expect(readCachedShape(s, 'f')).toHaveLength(30_000);
  });

  it('survives a full store', () => {
    const s = memoryStorage();
    s.setItem = () => {
      throw new DOMException('full', 'QuotaExceededError');
    };
    expect(() => writeCachedShape(s, 'x', [1, 2, 3])).not.toThrow();
  });
});

describe('requestNamedShape', () => {
  it('asks the catalog for a catalog name, then the generator, and caches good positions', async () => {
    const s = memoryStorage();
    const authFetch = vi.fn(async (path: string) =>
      path.startsWith('/api/shapes/catalog') ? json({ positions: [1, 2] }) : json({ positions: [1, 2, 3] }),
    );
    const got = await requestNamedShape({ storage: s, authFetch, catalog: () => [{ name: 'cat face' }] }, 'cat face');
    expect(authFetch.mock.calls.map((c) => c[0])).toEqual([
      '/api/shapes/catalog?name=cat%20face',
      '/api/shapes/generate?name=cat%20face',
    ]);
    expect(got).toEqual([1, 2, 3]);
    expect(s.getItem(SHAPE_CACHE_PREFIX + 'cat face')).toBe('[1,2,3]');
  });

  it.each<[string, () => Promise<Response>]>([
    ['a 500', async () => new Response('boom', { status: 500 })],
    ['positions of the wrong length', async () => json({ positions: [1, 2, 3, 4] })],
    ['a network failure', async () => Promise.reject(new TypeError('Failed to fetch'))],
    ['a body that is not JSON', async () => new Response('<html>')],
  ])('gives nothing and caches nothing on %s', async (_n, answer) => {
    const s = memoryStorage();
    expect(await requestNamedShape({ storage: s, authFetch: answer, catalog: () => [] }, 'x')).toBeNull();
    expect(s.map.size).toBe(0);
  });
});

describe('the shape catalog', () => {
  function meta(initial: Record<string, string> = {}) {
    const m = new Map(Object.entries(initial));
    return {
      m,
      get: async (k: string) => m.get(k) ?? '',
      set: async (k: string, v: string) => void m.set(k, v),
    };
  }

  it('is fetched with the bearer when stale and stored with its time', async () => {
    const store = meta({ shape_catalog_ts: String(1_000) });
    const apiFetch = vi.fn(async () => json({ shapes: [{ name: 'cat', extra: 1 }, { nope: true }] }));
    await refreshShapeCatalogWith({ apiFetch, meta: store, now: () => 1_000 + 3_600_000 }, 'tok');
    expect(apiFetch).toHaveBeenCalledWith('/api/shapes/catalog', { headers: { authorization: 'Bearer tok' } });
    expect(store.m.get('shape_catalog_ts')).toBe(String(1_000 + 3_600_000));
    expect(await getShapeCatalogFrom({ meta: store })).toEqual([{ name: 'cat', extra: 1 }]);
  });

  it('is not fetched within the hour, and a failed fetch keeps the old one', async () => {
    const store = meta({ shape_catalog: '[{"name":"a"}]', shape_catalog_ts: '5000' });
    const apiFetch = vi.fn(async () => json({ shapes: 'no' }));
    await refreshShapeCatalogWith({ apiFetch, meta: store, now: () => 6_000 }, 't');
    expect(apiFetch).not.toHaveBeenCalled();
    await refreshShapeCatalogWith({ apiFetch, meta: store, now: () => 10_000_000 }, 't');
    expect(store.m.get('shape_catalog')).toBe('[{"name":"a"}]');
    expect(store.m.get('shape_catalog_ts')).toBe('5000');
  });
});
