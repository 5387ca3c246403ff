import { City } from 'country-state-city';
import { describe, expect, it } from 'vitest';
import { citiesOfState } from './cities';

describe('cities of a state', () => {
  it.each([
    ['US', 'CA'],
    ['DE', 'BE'],
    ['JM', '01'],
    ['IN', 'MH'],
    ['AD', '07'],
  ])('%s %s: the library list, in its order, from the country chunk', async (country, state) => {
    const expected = City.getCitiesOfState(country, state).map((c) => c.name);
    expect(expected.length).toBeGreaterThan(0);
    expect(await citiesOfState(country, state)).toEqual(expected);
  });

  it.each([
    ['ZZ', '01'],
    ['DE', ''],
    ['DE', 'ZZ'],
    ['', 'BE'],
    ['DE', 'constructor'],
  ])('%j %j has none', async (country, state) => {
    expect(await citiesOfState(country, state)).toEqual([]);
  });
});
