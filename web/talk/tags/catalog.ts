// The shape catalog as the talk page loads it at start: through the plain API call with the
// access token, kept in the local store's metadata.

import { apiFetch } from '../../shell/api';
import { getMeta, setMeta } from '../../memory/store';
import type { ShapeCatalogEntry } from '../turn/types';
import { getShapeCatalogFrom, refreshShapeCatalogWith } from './shapes';

const ports = { apiFetch, meta: { get: getMeta, set: setMeta }, now: () => Date.now() };

/** Fetches the catalog when the stored one is missing or an hour old. Never rejects. */
export function refreshShapeCatalog(accessToken: string): Promise<void> {
  return refreshShapeCatalogWith(ports, accessToken);
}

/** The stored catalog, or an empty list. */
export function getShapeCatalog(): Promise<ShapeCatalogEntry[]> {
  return getShapeCatalogFrom(ports);
}
