// The civic dashboards: one per country, at "/c/" + slug.

import { flagEmoji } from '../platform';

export interface CivicCountry {
  slug: string;
  code3: string;
  name: string;
}

export const CIVIC_COUNTRIES: readonly CivicCountry[] = [
  { slug: 'us', code3: 'USA', name: 'United States' },
  { slug: 'jm', code3: 'JAM', name: 'Jamaica' },
  { slug: 'tt', code3: 'TTO', name: 'Trinidad & Tobago' },
  { slug: 'bb', code3: 'BRB', name: 'Barbados' },
  { slug: 'gy', code3: 'GUY', name: 'Guyana' },
  { slug: 'ag', code3: 'ATG', name: 'Antigua & Barbuda' },
  { slug: 'gd', code3: 'GRD', name: 'Grenada' },
  { slug: 'lc', code3: 'LCA', name: 'St. Lucia' },
  { slug: 'vc', code3: 'VCT', name: 'St. Vincent & the Grenadines' },
];

export interface ResolvedCivicCountry {
  slug: string;
  name: string;
  flag: string;
}

/** The civic country a region names (its code3, slug or name, any case), or null. */
export function resolveCivicCountry(value: string | null | undefined): ResolvedCivicCountry | null {
  const wanted = (value ?? '').trim().toUpperCase();
  if (wanted === '') return null;
  const row = CIVIC_COUNTRIES.find(
    (c) => c.code3 === wanted || c.slug.toUpperCase() === wanted || c.name.toUpperCase() === wanted,
  );
  return row ? { slug: row.slug, name: row.name, flag: flagEmoji(row.slug) } : null;
}
