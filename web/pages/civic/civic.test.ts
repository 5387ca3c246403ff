import { describe, expect, it } from 'vitest';
import { countryForRoute } from './dashboard/CountryDashboard';
import { formatIndicator, shownIndicators, sparklineGeometry, type MacroIndicator } from './dashboard/indicators';
import { guessLocation, parseHistory, parseLocation, toIso2 } from './feedback/feedbackData';
import { enrolledMissionIds, listIn, programPoints, signedUpMission } from './missions/records';
import { applicationIdPrefix, applicationsIn, formDataFor, PERMIT_TYPES, requiredFilled, type PermitApplication } from './permits/permitData';

const indicator = (over: Partial<MacroIndicator>): MacroIndicator => ({
  code: 'NY.GDP.MKTP.CD',
  label: 'GDP',
  unit: 'US$',
  latest: 1,
  latest_year: 2023,
  series: [],
  ...over,
});

describe('indicator cards', () => {
  it.each([
    [null, 'US$', '—'],
    [undefined, '%', '—'],
    [999_999, 'US$', '$ 999,999'],
    [1_000_000, 'US$', '$ 1.0M'],
    [1_234_567, 'US$', '$ 1.2M'],
    [2.46e12, 'US$', '$ 2.5T'],
    [1e12, 'US$', '$ 1.0T'],
    [1e9, 'US$', '$ 1.0B'],
    [-3.4e9, 'US$', '$ -3.4B'],
    [4.56, '% of GDP', '4.6%'],
    [1234.5, 'people', '1,234.5'],
  ])('formats %s %s as %s', (value, unit, text) => {
    expect(formatIndicator(value, unit)).toBe(text);
  });

  it('draws nothing below two values and a flat line at the bottom for equal values', () => {
    expect(sparklineGeometry(indicator({ series: [{ year: 2020, value: 3 }, { year: 2021, value: null }] }))).toBeNull();
    const flat = sparklineGeometry(indicator({ series: [{ year: 2020, value: 5 }, { year: 2021, value: 5 }] }))!;
    expect(flat.line).toBe('0.0,37.0 100.0,37.0');
    expect(flat.area).toBe('0,40 0.0,37.0 100.0,37.0 100.0,40');
    expect(flat.projection).toBeNull();
  });

  it('reaches one year past the series with a projection, and keeps the values in their band', () => {
    const g = sparklineGeometry(
      indicator({
        code: 'FP.CPI.TOTL.ZG',
        series: [
          { year: 2020, value: 1 },
          { year: 2021, value: 3 },
        ],
        projection: 5,
      }),
    )!;
    expect(g.line).toBe('0.0,37.0 50.0,20.0');
    expect(g.projection).toEqual({ x1: 50, y1: 20, x2: 100, y2: 3 });
    expect(g.gradientId).toBe('spark-FPCPITOTLZG');
  });

  it('shows only indicators with a latest value', () => {
    expect(shownIndicators([indicator({ code: 'a' }), indicator({ code: 'b', latest: null })]).map((i) => i.code)).toEqual(['a']);
  });
});

describe('dashboard routes and mission answers', () => {
  it.each([
    ['jm', 'Jamaica'],
    ['JM', 'Jamaica'],
    ['jam', undefined],
    ['xx', undefined],
    [undefined, undefined],
  ])('route key %s is %s', (key, name) => {
    expect(countryForRoute(key)?.name).toBe(name);
  });

  it('reads the answer shapes', () => {
    expect(listIn({ data: [1] }, ['missions', 'data'])).toEqual([1]);
    expect(listIn({ missions: 'x' }, ['missions'])).toBeUndefined();
    expect(programPoints('50')).toBe(50);
    expect(programPoints(undefined)).toBe(0);
    expect(programPoints('many')).toBe(0);
    expect(signedUpMission({ ok: true }, 'm1')).toBeUndefined();
    expect(signedUpMission({ mission: { id: 'm1', title: 't' } }, 'm1')?.title).toBe('t');
    expect(enrolledMissionIds({ data: [{ missionId: 'g1' }, { id: 'x' }] })).toEqual(['g1']);
  });
});

describe('feedback location', () => {
  it.each([
    ['JAM', 'JM'],
    [' usa ', 'US'],
    ['FRA', ''],
    ['fr', 'FR'],
    ['', ''],
    [undefined, ''],
  ])('toIso2(%j) is %j', (value, code) => {
    expect(toIso2(value)).toBe(code);
  });

  it('prefers the query country, uses the stored state only for its own country, and lets the guess fill only its own country', async () => {
    const stored = parseLocation('{"country":"USA","state":"NY","city":"New York"}');
    expect(stored).toEqual({ country: 'US', state: 'NY', city: 'New York' });
    const geoJm = async () => ({ country: 'JAM', state: 'Kingston', city: 'Kingston' });
    expect(await guessLocation('JAM', stored, geoJm)).toEqual({ country: 'JM', state: 'Kingston', city: 'Kingston' });
    const geoUs = async () => ({ country: 'US', state: 'CA', city: 'Los Angeles' });
    expect(await guessLocation('JAM', stored, geoUs)).toEqual({ country: 'JM', state: '', city: '' });
    let asked = false;
    expect(await guessLocation('FRA', stored, async () => ((asked = true), null))).toEqual({ country: 'US', state: 'NY', city: 'New York' });
    expect(asked).toBe(false);
    expect(await guessLocation(null, null, async () => Promise.reject(new Error('offline')))).toEqual({ country: '', state: '', city: '' });
    expect(parseLocation('{"country":"JM","state":4}')).toEqual({ country: 'JM', state: '', city: '' });
    expect(parseLocation('nope')).toBeNull();
  });

  it('reads a stored history that is not a list as empty', () => {
    expect(parseHistory('{"a":1}')).toEqual([]);
    expect(parseHistory('oops')).toEqual([]);
    expect(parseHistory('[{"id":"1"}]')).toHaveLength(1);
  });
});

describe('permits', () => {
  const business = PERMIT_TYPES.find((p) => p.id === 'business')!;
  const health = PERMIT_TYPES.find((p) => p.id === 'health')!;

  it('reads the list under data, else applications, else none', () => {
    expect(applicationsIn({ data: [{ id: 'a' }] })).toHaveLength(1);
    expect(applicationsIn({ applications: [{ id: 'b' }] })).toHaveLength(1);
    expect(applicationsIn({ data: 'x' })).toEqual([]);
    expect(applicationsIn(null)).toEqual([]);
  });

  it('titles an unnumbered application by the first eight characters of its id', () => {
    expect(applicationIdPrefix({ id: 'abcdefghijk' } as PermitApplication)).toBe('abcdefgh');
    expect(applicationIdPrefix({ id: 42 } as unknown as PermitApplication)).toBe('42');
  });

  it('sends only the chosen type’s fields and needs every required one filled', () => {
    const values = { business_name: 'Ann’s', address: '1 Main St', facility_name: 'Clinic A', capacity: '' };
    expect(formDataFor(health, values)).toEqual({ address: '1 Main St', facility_name: 'Clinic A', capacity: '' });
    expect(requiredFilled(health, { ...values, facility_type: 'Clinic' })).toBe(true);
    expect(requiredFilled(health, { ...values, facility_type: '   ' })).toBe(false);
    expect(requiredFilled(business, values)).toBe(false);
  });
});
