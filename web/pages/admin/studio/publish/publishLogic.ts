// The publish tab's rules: captions per platform, the link checks, the Facebook fold hint and the
// order of a re-post (the old post is forgotten only once the new one is live).

export const PLATFORMS = ['tiktok', 'instagram', 'facebook'] as const;
export type Platform = (typeof PLATFORMS)[number];

export const PLATFORM_LABELS: Record<Platform, string> = {
  tiktok: 'TikTok (private)',
  instagram: 'Instagram (public)',
  facebook: 'Facebook (public)',
};

/** Caption, separator and link together above this many characters fall under Facebook's "See more". */
export const FB_FOLD_LIMIT = 125;

export interface CaptionSource {
  id: string;
  title?: string;
  script: string;
  postCaptions?: Partial<Record<Platform, string>>;
}

export interface PostRef {
  platform: string;
  id?: string;
  ayrshareId?: string;
}

export interface PublishedLike {
  platforms?: string[];
  postIds?: PostRef[];
}

/** "variantId:platform", the key of every per-row value of the page. */
export const rowKey = (variantId: string, platform: string) => `${variantId}:${platform}`;

/** A URL that may go into a link or a post: an absolute http or https address, nothing else. */
export function isHttpUrl(value: unknown): value is string {
  if (typeof value !== 'string' || !/^https?:\/\//i.test(value)) return false;
  try {
    const url = new URL(value);
    return (url.protocol === 'http:' || url.protocol === 'https:') && url.hostname !== '';
  } catch {
    return false;
  }
}

/** The user's edit wins, even when empty; then the platform's written caption, the title, the script. */
export function captionFor(variant: CaptionSource, platform: Platform, edits: Readonly<Record<string, string>>): string {
  const key = rowKey(variant.id, platform);
  if (Object.prototype.hasOwnProperty.call(edits, key)) return edits[key] ?? '';
  return variant.postCaptions?.[platform] || variant.title || variant.script;
}

export interface FoldHint {
  total: number;
  tight: boolean;
}

/** Caption + blank + link, counted in UTF-16 units as the browser counts them; null without a link. */
export function foldHint(caption: string, link: string): FoldHint | null {
  const trimmed = link.trim();
  if (!trimmed) return null;
  const total = caption.length + 1 + trimmed.length;
  return { total, tight: total > FB_FOLD_LIMIT };
}

/** The destination link to save: "" clears it; otherwise it must be an http(s) address. */
export function destinationLinkToSave(text: string): { ok: true; value: string } | { ok: false } {
  const value = text.trim();
  if (value === '') return { ok: true, value };
  return isHttpUrl(value) ? { ok: true, value } : { ok: false };
}

export const isLive = (entry: PublishedLike | undefined, platform: string) =>
  !!entry?.platforms?.includes(platform);

/** The distinct, non-empty posting-service ids of a variant's posts, optionally on one platform. */
export function ayrshareIds(entry: PublishedLike | undefined, platform?: string): string[] {
  const ids: string[] = [];
  for (const p of entry?.postIds ?? []) {
    if (platform !== undefined && p.platform !== platform) continue;
    if (p.ayrshareId && !ids.includes(p.ayrshareId)) ids.push(p.ayrshareId);
  }
  return ids;
}

export type ConfirmKind = 'confirmPost' | 'confirmRepublishCantDelete' | 'confirmRepublish';

export function confirmKind(entry: PublishedLike | undefined, platform: Platform): ConfirmKind {
  if (!isLive(entry, platform)) return 'confirmPost';
  return platform === 'facebook' ? 'confirmRepublish' : 'confirmRepublishCantDelete';
}

/** The `postUrl` an answer's `ayrshare.postIds` holds for a platform, when it is a web address. */
export function postUrlFrom(data: unknown, platform: string): string | undefined {
  const ids = (data as { ayrshare?: { postIds?: unknown } } | null | undefined)?.ayrshare?.postIds;
  if (!Array.isArray(ids)) return undefined;
  for (const entry of ids as Array<{ platform?: unknown; postUrl?: unknown }>) {
    if (entry && entry.platform === platform && isHttpUrl(entry.postUrl)) return entry.postUrl;
  }
  return undefined;
}

export interface RepostCalls {
  publish: () => Promise<{ ok: boolean; status: number; data?: unknown }>;
  forget: (oldAyrshareIds: string[]) => Promise<void>;
}

/**
 * Posts, and on a re-post forgets the platform's earlier post only after the new one succeeded:
 * a failed re-post leaves the old post tracked (it can still be unpublished and counted).
 */
export async function postOrRepost(
  entry: PublishedLike | undefined,
  platform: Platform,
  calls: RepostCalls,
): Promise<{ ok: boolean; status: number; data?: unknown }> {
  const wasLive = isLive(entry, platform);
  const oldIds = ayrshareIds(entry, platform);
  const result = await calls.publish();
  if (result.ok && wasLive) await calls.forget(oldIds);
  return result;
}
