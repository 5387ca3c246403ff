// The cities of a state, from country-state-city's lists. Each country's lists are a chunk of
// their own (see cityListsPlugin.ts), fetched the first time one of its states is asked for.

import { cityLoaders } from 'virtual:city-lists';

type StateCities = Record<string, string[]>;

const loaded = new Map<string, Promise<StateCities>>();

/**
 * The city names of `state` (an ISO state code) in `country` (ISO-2), in the library's order;
 * empty when either is unknown. Rejects when the country's chunk cannot be loaded (it is
 * fetched again on the next call).
 */
export function citiesOfState(country: string, state: string): Promise<string[]> {
  const load = Object.hasOwn(cityLoaders, country) ? cityLoaders[country] : undefined;
  if (!load || !state) return Promise.resolve([]);
  let lists = loaded.get(country);
  if (!lists) {
    lists = load().then(
      (module) => module.default,
      (error: unknown) => {
        loaded.delete(country);
        throw error;
      },
    );
    loaded.set(country, lists);
  }
  return lists.then((byState) => (Object.hasOwn(byState, state) ? (byState[state] ?? []) : []));
}
