import { describe, expect, it } from 'vitest';
import {
  addInterest,
  audienceRange,
  boostProblems,
  boostRequest,
  boostState,
  facebookPostProblem,
  initialBoostForm,
  isActiveAd,
  LAUNCH_COUNTRY_CODES,
  postsFrom,
  toggleCountry,
  type BoostForm,
} from './adsLogic';

const form = (patch: Partial<BoostForm> = {}): BoostForm => ({ ...initialBoostForm(), ...patch });

describe('boost form', () => {
  it.each([
    [{}, []],
    [{ budget: '0' }, ['badBudget']],
    [{ budget: '' }, ['badBudget']],
    [{ budget: '-5' }, ['badBudget']],
    [{ budget: '1e400' }, ['badBudget']],
    [{ budget: '5000' }, ['badBudget']],
    [{ budget: '1000' }, []],
    [{ budget: '2.5' }, []],
    [{ minAge: '12' }, ['badAges']],
    [{ minAge: '40', maxAge: '30' }, ['badAges']],
    [{ maxAge: '66' }, ['badAges']],
    [{ minAge: '13', maxAge: '13' }, []],
    [{ countries: [] }, ['noCountry']],
  ] as Array<[Partial<BoostForm>, string[]]>)('%o is refused for %o', (patch, problems) => {
    expect(boostProblems(form(patch))).toEqual(problems);
  });

  it('sends the exact request: code-point cut name, countries in chosen order, ids, status', () => {
    const title = '🎬'.repeat(59) + 'abcdef'; // 59 emoji (118 UTF-16 units), then letters
    let countries = toggleCountry(LAUNCH_COUNTRY_CODES, 'US');
    countries = toggleCountry(countries, 'DE');
    countries = toggleCountry(countries, 'US');
    const interests = addInterest(addInterest([], { id: 'i1', name: 'Journaling' }), { id: 'i1', name: 'Journaling' });
    const req = boostRequest(
      { variantId: 'v1', title, fbPostId: 'fb_1' },
      form({ budget: '7', countries, interests, gender: 'female', minAge: '21', startActive: true }),
      'act_42',
    );
    expect(req).toEqual({
      variantId: 'v1',
      fbPostId: 'fb_1',
      accountId: 'act_42',
      adName: '🎬'.repeat(59) + 'a',
      budget: 7,
      goal: 'engagement',
      countries: [...LAUNCH_COUNTRY_CODES.slice(1), 'DE', 'US'],
      gender: 'female',
      minAge: 21,
      maxAge: 65,
      interests: ['i1'],
      status: 'active',
    });
  });
});

describe('posts and ads', () => {
  it.each([
    [{ audienceSizeLowerBound: 1_200_000, audienceSizeUpperBound: 3_400_000 }, '1.2M–3.4M'],
    [{ audienceSizeLowerBound: 12_500, audienceSizeUpperBound: 80_000 }, '13k–80k'],
    [{ audienceSizeLowerBound: 2_000_000, audienceSizeUpperBound: 950 }, '2M–950'],
    [{ audienceSizeLowerBound: 0, audienceSizeUpperBound: 80_000 }, null],
    [{ audienceSizeUpperBound: 80_000 }, null],
  ])('audience %o reads %s', (bounds, text) => {
    expect(audienceRange({ id: 'x', name: 'x', ...bounds })).toBe(text);
  });

  it.each([
    ['ACTIVE', true],
    ['active', true],
    ['PAUSED', false],
    ['', false],
    [undefined, false],
  ])('an ad with status %s is active: %s', (status, active) => {
    expect(isActiveAd({ variantId: 'v', adId: 'a', status: status as string })).toBe(active);
  });

  it('derives boost states and posts from the publishes map', () => {
    expect(boostState([])).toBe('none');
    expect(boostState([{ variantId: 'v', adId: 'a', status: 'PAUSED' }, { variantId: 'v', adId: 'b', status: 'ACTIVE' }])).toBe('active');
    const posts = postsFrom([{ id: 'v1', script: 's', title: 'One' }], {
      v1: { platforms: ['tiktok', 'facebook'], postIds: [{ platform: 'facebook', id: 'fb_9' }] },
      gone: { platforms: ['instagram'], postIds: [{ platform: 'instagram', id: 'ig' }] },
    });
    expect(posts.map((p) => [p.variantId, p.title, p.fbPostId, !!p.variant])).toEqual([
      ['v1', 'One', 'fb_9', true],
      ['gone', 'gone', undefined, false],
    ]);
  });

  it('posts to Facebook only a public video, the horizontal one first', () => {
    expect(facebookPostProblem(undefined)).toBe('notInManifest');
    expect(facebookPostProblem({ id: 'v', script: 's' })).toBe('notInManifest');
    expect(facebookPostProblem({ id: 'v', script: 's', mp4: { vertical: 'https://x/v.mp4', horizontal: '/runner/h.mp4' } })).toBe(
      'localOnlyVideo',
    );
    expect(facebookPostProblem({ id: 'v', script: 's', mp4: { horizontal: 'https://x/h.mp4' } })).toBeNull();
  });
});
