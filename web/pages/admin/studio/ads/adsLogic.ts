// The ads tab's rules: the boost form's choices and checks, the request it sends, the posts
// built from the publishes map and their boost states, and the short audience sizes.

import { isHttpUrl } from '../publish/publishLogic';

export const AD_GOALS = [
  { value: 'engagement', label: 'Engagement' },
  { value: 'interactions', label: 'Interactions' },
  { value: 'awareness_views', label: 'Video views' },
  { value: 'awareness_audience', label: 'Awareness / reach' },
] as const;
export type AdGoal = (typeof AD_GOALS)[number]['value'];

export const AUDIENCE_GENDERS = [
  { value: 'all', label: 'All' },
  { value: 'female', label: 'Women' },
  { value: 'male', label: 'Men' },
] as const;
export type AudienceGender = (typeof AUDIENCE_GENDERS)[number]['value'];

export const TARGET_COUNTRIES = [
  { code: 'US', name: 'United States', launch: true },
  { code: 'JM', name: 'Jamaica', launch: true },
  { code: 'TT', name: 'Trinidad & Tobago', launch: true },
  { code: 'BB', name: 'Barbados', launch: true },
  { code: 'GY', name: 'Guyana', launch: true },
  { code: 'AG', name: 'Antigua & Barbuda', launch: true },
  { code: 'GD', name: 'Grenada', launch: true },
  { code: 'LC', name: 'St. Lucia', launch: true },
  { code: 'VC', name: 'St. Vincent & the Grenadines', launch: true },
  { code: 'GB', name: 'United Kingdom', launch: false },
  { code: 'CA', name: 'Canada', launch: false },
  { code: 'AU', name: 'Australia', launch: false },
  { code: 'IE', name: 'Ireland', launch: false },
  { code: 'NZ', name: 'New Zealand', launch: false },
  { code: 'DE', name: 'Germany', launch: false },
  { code: 'FR', name: 'France', launch: false },
  { code: 'NL', name: 'Netherlands', launch: false },
  { code: 'SE', name: 'Sweden', launch: false },
  { code: 'DK', name: 'Denmark', launch: false },
  { code: 'NO', name: 'Norway', launch: false },
  { code: 'CH', name: 'Switzerland', launch: false },
  { code: 'SG', name: 'Singapore', launch: false },
  { code: 'JP', name: 'Japan', launch: false },
  { code: 'IN', name: 'India', launch: false },
] as const;

export const LAUNCH_COUNTRY_CODES: string[] = TARGET_COUNTRIES.filter((c) => c.launch).map((c) => c.code);

/** Limits of a boost: the stand-in backend refuses the same values. */
export const MIN_DAILY_BUDGET = 1;
export const MAX_DAILY_BUDGET = 1000;
export const MIN_AGE = 13;
export const MAX_AGE = 65;
export const AD_NAME_LENGTH = 60;

export interface BoostForm {
  budget: string;
  goal: AdGoal;
  countries: string[];
  gender: AudienceGender;
  minAge: string;
  maxAge: string;
  interests: InterestOption[];
  startActive: boolean;
}

export interface InterestOption {
  id: string;
  name: string;
  topic?: string;
  audienceSizeLowerBound?: number;
  audienceSizeUpperBound?: number;
}

export const initialBoostForm = (): BoostForm => ({
  budget: '5',
  goal: 'engagement',
  countries: [...LAUNCH_COUNTRY_CODES],
  gender: 'all',
  minAge: '18',
  maxAge: '65',
  interests: [],
  startActive: false,
});

/** A number field's value: what is typed, an empty field counting as 0. */
export const fieldNumber = (text: string) => (text.trim() === '' ? 0 : Number(text));

export type BoostProblem = 'noCountry' | 'badBudget' | 'badAges';

/** What stops a boost from being sent; empty when the form may go out. */
export function boostProblems(form: BoostForm): BoostProblem[] {
  const problems: BoostProblem[] = [];
  if (form.countries.length === 0) problems.push('noCountry');
  const budget = fieldNumber(form.budget);
  if (!Number.isFinite(budget) || budget < MIN_DAILY_BUDGET || budget > MAX_DAILY_BUDGET) problems.push('badBudget');
  const min = fieldNumber(form.minAge);
  const max = fieldNumber(form.maxAge);
  const age = (n: number) => Number.isInteger(n) && n >= MIN_AGE && n <= MAX_AGE;
  if (!age(min) || !age(max) || min > max) problems.push('badAges');
  return problems;
}

/** The first `n` characters of a text, counted by code points so an emoji is never split. */
export const cutCodePoints = (text: string, n: number) => Array.from(text).slice(0, n).join('');

/** Removes a chosen country, or appends it: the chosen order is kept. */
export const toggleCountry = (countries: readonly string[], code: string) =>
  countries.includes(code) ? countries.filter((c) => c !== code) : [...countries, code];

/** Adds an interest unless one with the same id is chosen already. */
export const addInterest = (chosen: readonly InterestOption[], option: InterestOption) =>
  chosen.some((i) => i.id === option.id) ? [...chosen] : [...chosen, option];

export interface BoostRequest {
  variantId: string;
  fbPostId: string;
  accountId: string;
  adName: string;
  budget: number;
  goal: AdGoal;
  countries: string[];
  gender: AudienceGender;
  minAge: number;
  maxAge: number;
  interests: string[];
  status: 'active' | 'paused';
}

export function boostRequest(
  post: { variantId: string; title: string; fbPostId: string },
  form: BoostForm,
  accountId: string,
): BoostRequest {
  return {
    variantId: post.variantId,
    fbPostId: post.fbPostId,
    accountId,
    adName: cutCodePoints(post.title, AD_NAME_LENGTH),
    budget: fieldNumber(form.budget),
    goal: form.goal,
    countries: [...form.countries],
    gender: form.gender,
    minAge: fieldNumber(form.minAge),
    maxAge: fieldNumber(form.maxAge),
    interests: form.interests.map((i) => i.id),
    status: form.startActive ? 'active' : 'paused',
  };
}

/** An audience bound written short: 1.2M, 13k, 950. */
export function shortAudience(n: number): string {
  if (n >= 1_000_000) return `${(n / 1_000_000).toFixed(1).replace(/\.0$/, '')}M`;
  if (n >= 1_000) return `${Math.round(n / 1_000)}k`;
  return String(n);
}

/** "1.2M–3.4M" when both bounds are given and not 0, else null. */
export function audienceRange(option: InterestOption): string | null {
  const lo = option.audienceSizeLowerBound;
  const hi = option.audienceSizeUpperBound;
  if (!lo || !hi) return null;
  return `${shortAudience(lo)}–${shortAudience(hi)}`;
}

export interface AdVariantLike {
  id: string;
  title?: string;
  script: string;
  emotion?: string;
  mp4?: { vertical?: string; square?: string; horizontal?: string };
  postCaptions?: { tiktok?: string; instagram?: string; facebook?: string };
}

export interface BoostAd {
  variantId: string;
  adId: string;
  adName?: string;
  status: string;
  dailyBudget?: number;
}

export interface AdsPost {
  variantId: string;
  title: string;
  platforms: string[];
  fbPostId?: string;
  variant?: AdVariantLike;
}

export function postsFrom(
  variants: readonly AdVariantLike[],
  published: Readonly<Record<string, { platforms?: string[]; postIds?: Array<{ platform: string; id?: string }> }>>,
): AdsPost[] {
  return Object.entries(published).map(([variantId, entry]) => {
    const variant = variants.find((v) => v.id === variantId);
    const fb = (entry.postIds ?? []).find((p) => p.platform === 'facebook');
    return {
      variantId,
      title: variant?.title || variantId,
      platforms: entry.platforms ?? [],
      fbPostId: fb?.id || undefined,
      variant,
    };
  });
}

export const isActiveAd = (ad: BoostAd) => typeof ad.status === 'string' && ad.status.toLowerCase() === 'active';

export type BoostState = 'none' | 'active' | 'paused';

export function boostState(ads: readonly BoostAd[]): BoostState {
  if (ads.length === 0) return 'none';
  return ads.some(isActiveAd) ? 'active' : 'paused';
}

/** The video posted to Facebook: the horizontal one first, then square, then vertical. */
export const facebookVideo = (v: AdVariantLike | undefined) => v?.mp4?.horizontal || v?.mp4?.square || v?.mp4?.vertical;

/** Why a post to Facebook cannot go out, or null: no record or no video, or a local-only video. */
export function facebookPostProblem(v: AdVariantLike | undefined): 'notInManifest' | 'localOnlyVideo' | null {
  const url = facebookVideo(v);
  if (!v || !url) return 'notInManifest';
  return isHttpUrl(url) ? null : 'localOnlyVideo';
}

export const facebookCaption = (v: AdVariantLike) => v.postCaptions?.facebook || v.title || v.script;

export interface AdsFilters {
  platform: string;
  emotion: string;
  boost: string;
}

export function postPasses(post: AdsPost, ads: readonly BoostAd[], f: AdsFilters): boolean {
  if (f.platform && !post.platforms.includes(f.platform)) return false;
  if (f.emotion && post.variant?.emotion !== f.emotion) return false;
  if (f.boost && boostState(ads) !== f.boost) return false;
  return true;
}

/** The failure text of a refused boost: the posting service's reason, when it gave one. */
export function boostFailureReason(data: unknown): string | undefined {
  const msg = (data as { ayrshare?: { message?: unknown }; error?: unknown } | null | undefined)?.ayrshare?.message;
  return typeof msg === 'string' && msg ? msg : undefined;
}
