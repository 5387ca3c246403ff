// The records the ad studio exchanges with the backend's /ad-studio/ endpoints.

export const PLATFORMS = ['tiktok', 'instagram', 'facebook'] as const;
export type Platform = (typeof PLATFORMS)[number];

export type Decision = 'approved' | 'rejected';

export interface Caption {
  text: string;
  startSec: number;
  endSec: number;
}

export interface AdVariant {
  id: string;
  title?: string;
  script: string;
  captions?: Caption[];
  durationSec?: number;
  hookType?: string;
  emotion?: string;
  animation?: string;
  mp4?: { vertical?: string; square?: string; horizontal?: string };
  postCaptions?: Partial<Record<Platform, string>>;
}

export type Approvals = Record<string, Decision>;

export interface PostId {
  platform: string;
  id: string;
  ayrshareId?: string;
}

export interface PublishedEntry {
  platforms: string[];
  postIds: PostId[];
}

export type Publishes = Record<string, PublishedEntry>;
export type Settings = Record<string, string>;

export interface PlatformStats {
  platform: string;
  views: number;
  reach: number;
  likes: number;
  comments?: number;
}

export interface VariantStatsEntry {
  organic?: { perPlatform?: PlatformStats[] };
  paid?: { ads?: number; spend?: number; impressions?: number; clicks?: number };
}

export type StatsMap = Record<string, VariantStatsEntry>;

export interface LeaderboardRow {
  variantId: string;
  score: number;
  fetchedAt?: string;
  perPlatform: Array<{ platform: string; views: number; reach: number; likes: number }>;
  views: number;
  reach: number;
  engagementRate: number;
  spend: number;
}

export interface LeverLift {
  value: string;
  lift: number;
  count: number;
}

export interface LeverStats {
  sampleSize: number;
  levers: Record<string, LeverLift[]>;
}

export type JobStatus = 'running' | 'done' | 'error';

export interface GenerationJob {
  id: string;
  status: JobStatus | string;
  total?: number;
  completed?: number;
  message?: string;
  error?: string;
}

export interface AdAccount {
  accountId: string;
  name?: string;
  fundingSource?: { displayName?: string };
}

export interface BoostAd {
  variantId: string;
  adId: string;
  adName?: string;
  status: string;
  dailyBudget?: number;
}

export interface InterestOption {
  id: string;
  name: string;
  topic?: string;
  audienceSizeLowerBound?: number;
  audienceSizeUpperBound?: number;
}

export interface MetaBreakdownRow {
  key: string;
  installs: number;
  cpi?: number;
  spend?: number;
  ctr: number;
}

export interface MetaSummary {
  configured: boolean;
  message?: string;
  totals?: { installs?: number; cpi?: number; spend?: number; ctr?: number; adRows?: number };
  byCountry?: MetaBreakdownRow[];
  byOs?: MetaBreakdownRow[];
  byCreative?: MetaBreakdownRow[];
  fetchedAt?: string;
}

export type LeverMode = 'auto' | 'fix' | 'vary';

export interface LeverSetting {
  mode: LeverMode;
  values: string[];
}

export type AdFormat = 'vertical' | 'square' | 'horizontal';

export interface GenerationBrief {
  count: number;
  theme?: string;
  formats: AdFormat[];
  biasToWinners: boolean;
  mode: 'explore' | 'sample';
  levers: Record<string, LeverSetting>;
  voice?: LeverSetting;
  music?: LeverSetting;
  background?: LeverSetting;
}

export interface PublishRequest {
  variantId: string;
  caption: string;
  platforms: [string];
  mediaUrl: string;
}

export type BoostGoal = 'engagement' | 'interactions' | 'awareness_views' | 'awareness_audience';

export interface BoostRequest {
  variantId: string;
  fbPostId: string;
  accountId: string;
  adName: string;
  budget: number;
  goal: BoostGoal;
  countries: string[];
  gender: 'all' | 'female' | 'male';
  minAge: number;
  maxAge: number;
  interests: string[];
  status: 'active' | 'paused';
}

/** The posting service's part of a posting answer. */
export interface AyrshareAnswer {
  postIds?: Array<{ platform?: string; postUrl?: string }>;
  message?: string;
}

export interface PostingResult {
  ok: boolean;
  data?: unknown;
}

export interface PublishResult extends PostingResult {
  status: number;
}

export interface AccountsResult {
  ok: boolean;
  accounts?: AdAccount[];
  error?: string;
}
