import { useEffect, useState } from 'react';
import { citiesOfState } from './cities';

/**
 * The cities of the chosen state: null while its country's lists load, empty without a state
 * (or when the lists cannot be loaded: the page then offers no city, as for a state without any).
 */
export function useCitiesOfState(country: string, state: string): string[] | null {
  const key = `${country}/${state}`;
  const [answer, setAnswer] = useState<{ key: string; cities: string[] } | null>(null);
  useEffect(() => {
    if (!country || !state) return;
    let live = true;
    void citiesOfState(country, state)
      .catch(() => [])
      .then((cities) => {
        if (live) setAnswer({ key, cities });
      });
    return () => {
      live = false;
    };
  }, [country, state, key]);
  if (!country || !state) return [];
  return answer?.key === key ? answer.cities : null;
}
