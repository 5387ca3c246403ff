// Build step for the city lists of country-state-city. The library keeps every city of the world
// in one 8 MB module; imported as it is, that module would have to load before any page that
// offers a city. Here the library's lists are cut at build time into one chunk per country,
// {state code: [city name, ...]} in the library's order, which `citiesOfState` loads only when a
// state is chosen:
//   "virtual:city-lists"              `cityLoaders`, {country code: () => import(its chunk)}
//   "virtual:city-lists/cities-<CC>"  that country's lists (default export), built into the
//                                     chunk "cities-<CC>-<hash>.js"

import { createRequire } from 'node:module';
import type { Plugin } from 'vite';

const INDEX = 'virtual:city-lists';
const COUNTRY = `${INDEX}/cities-`;

type StateCities = Record<string, string[]>;

const byName = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

/**
 * {country code: {state code: city names}}: the library's cities taken in its own order and
 * sorted by name (a stable sort), so each list is the one getCitiesOfState gives.
 */
function readLists(): Map<string, StateCities> {
  const { City } = createRequire(import.meta.url)('country-state-city') as typeof import('country-state-city');
  const lists = new Map<string, StateCities>();
  for (const city of City.getAllCities()) {
    let byState = lists.get(city.countryCode);
    if (!byState) lists.set(city.countryCode, (byState = {}));
    (byState[city.stateCode] ??= []).push(city.name);
  }
  for (const byState of lists.values()) for (const names of Object.values(byState)) names.sort(byName);
  return lists;
}

export function cityListsPlugin(): Plugin {
  let lists: Map<string, StateCities> | undefined;
  const all = () => (lists ??= readLists());
  return {
    name: 'vora-city-lists',
    resolveId(id) {
      if (id === INDEX || (id.startsWith(COUNTRY) && all().has(id.slice(COUNTRY.length)))) return `\0${id}`;
      return null;
    },
    load(id) {
      if (!id.startsWith('\0')) return null;
      const name = id.slice(1);
      if (name === INDEX) {
        const rows = [...all().keys()].map((code) => `  ${JSON.stringify(code)}: () => import(${JSON.stringify(COUNTRY + code)}),`);
        return `export const cityLoaders = {\n${rows.join('\n')}\n};\n`;
      }
      const country = name.startsWith(COUNTRY) ? all().get(name.slice(COUNTRY.length)) : undefined;
      // JSON.parse of a string literal is faster to load than the same object written as code.
      return country ? `export default JSON.parse(${JSON.stringify(JSON.stringify(country))});\n` : null;
    },
  };
}
