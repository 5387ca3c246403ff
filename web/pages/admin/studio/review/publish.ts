// Posting a variant to every platform from the Review tab. Each platform's outcome is kept, so
// a retry after a partial failure posts only to the platforms that failed.

import { publishVariant } from '../api';
import { PLATFORMS, type AdVariant, type Platform, type PublishResult } from '../types';

export function captionFor(variant: AdVariant, platform: Platform): string {
  return variant.postCaptions?.[platform] || variant.title || variant.script;
}

export async function publishToAll(
  variant: AdVariant,
  mediaUrl: string,
  platforms: readonly Platform[] = PLATFORMS,
): Promise<{ ok: boolean; results: Partial<Record<Platform, PublishResult>> }> {
  const answers = await Promise.all(
    platforms.map((platform) =>
      publishVariant({ variantId: variant.id, caption: captionFor(variant, platform), platforms: [platform], mediaUrl }),
    ),
  );
  const results: Partial<Record<Platform, PublishResult>> = {};
  platforms.forEach((platform, i) => (results[platform] = answers[i]));
  return { ok: answers.every((a) => a.ok), results };
}

/** The platforms still to post to: those without a post on record and not posted in this visit. */
export function platformsToPost(livePlatforms: readonly string[], postedNow: ReadonlySet<string>): Platform[] {
  return PLATFORMS.filter((p) => !livePlatforms.includes(p) && !postedNow.has(p));
}
