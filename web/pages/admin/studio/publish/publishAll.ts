// Publishing one variant to several platforms at once, remembering each platform's outcome so
// that a retry posts again only where it failed (a second post elsewhere would be a duplicate,
// and TikTok and Instagram posts cannot be deleted through the posting service).

import { PLATFORMS, type Platform } from './publishLogic';

export interface PlatformResult {
  ok: boolean;
  status: number;
  data?: unknown;
}

export type PlatformResults = Partial<Record<Platform, PlatformResult>>;

/** The platforms still to post to: those without a successful result so far. */
export function platformsToPost(
  previous: PlatformResults | undefined,
  platforms: readonly Platform[] = PLATFORMS,
): Platform[] {
  return platforms.filter((p) => !previous?.[p]?.ok);
}

/**
 * Posts to every platform not yet posted (all in parallel) and merges the outcomes into the
 * earlier ones; ok when every platform now has a successful post.
 */
export async function publishToPlatforms(
  post: (platform: Platform) => Promise<PlatformResult>,
  previous: PlatformResults | undefined,
  platforms: readonly Platform[] = PLATFORMS,
): Promise<{ ok: boolean; results: PlatformResults }> {
  const todo = platformsToPost(previous, platforms);
  const outcomes = await Promise.all(
    todo.map((p) => post(p).catch((e: unknown) => ({ ok: false, status: 0, data: { error: String(e) } }))),
  );
  const results: PlatformResults = { ...previous };
  todo.forEach((p, i) => {
    results[p] = outcomes[i];
  });
  return { ok: platforms.every((p) => results[p]?.ok), results };
}
