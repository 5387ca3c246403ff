// The ad studio's backend calls, one per /ad-studio/ endpoint. None of them throws: a failed
// request or a non-success answer becomes the operation's empty value or its result form.

import { authFetch } from '../../../shell/api';
import type {
  AccountsResult,
  AdAccount,
  AdVariant,
  Approvals,
  BoostAd,
  BoostRequest,
  Decision,
  GenerationBrief,
  GenerationJob,
  InterestOption,
  LeaderboardRow,
  LeverStats,
  MetaSummary,
  PostingResult,
  PublishRequest,
  PublishResult,
  Publishes,
  Settings,
  StatsMap,
} from './types';

const JSON_HEADERS = { 'content-type': 'application/json' };

function failureText(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** GET `path` and its JSON body, or undefined on a failed request, a non-success or an unreadable body. */
async function getJson(path: string, init?: RequestInit): Promise<unknown> {
  try {
    const res = await authFetch(path, init);
    if (!res.ok) return undefined;
    return (await res.json()) as unknown;
  } catch {
    return undefined;
  }
}

function post(path: string, body: unknown): Promise<Response> {
  return authFetch(path, { method: 'POST', headers: JSON_HEADERS, body: JSON.stringify(body) });
}

/** The field `key` of an object answer when it is an object; else an empty object. */
function objectField<T>(answer: unknown, key: string): T {
  const value = isObject(answer) ? answer[key] : undefined;
  return (isObject(value) ? value : {}) as T;
}

function arrayField<T>(answer: unknown, key: string): T[] {
  const value = isObject(answer) ? answer[key] : undefined;
  return Array.isArray(value) ? (value as T[]) : [];
}

async function readJsonOrNothing(res: Response): Promise<unknown> {
  try {
    return (await res.json()) as unknown;
  } catch {
    return undefined;
  }
}

/** Sends a request and ignores its answer and any failure. */
async function fireAndForget(send: () => Promise<Response>): Promise<void> {
  try {
    const res = await send();
    await res.body?.cancel().catch(() => undefined);
  } catch {
    // the caller reloads the store to see what the backend holds
  }
}

export async function fetchVariants(): Promise<AdVariant[] | undefined> {
  const answer = await getJson('/ad-studio/variants', { cache: 'no-store' });
  if (answer === undefined) return undefined;
  return arrayField<AdVariant>(answer, 'variants');
}

export async function deleteVariant(id: string): Promise<boolean> {
  try {
    const res = await authFetch(`/ad-studio/variants/${encodeURIComponent(id)}`, { method: 'DELETE' });
    return res.ok;
  } catch {
    return false;
  }
}

export async function fetchApprovals(): Promise<Approvals> {
  return objectField<Approvals>(await getJson('/ad-studio/approvals'), 'approvals');
}

export function setApproval(variantId: string, decision: Decision | null): Promise<void> {
  return fireAndForget(() => post('/ad-studio/approvals', { variantId, decision }));
}

export async function fetchPublishes(): Promise<Publishes> {
  return objectField<Publishes>(await getJson('/ad-studio/publishes'), 'published');
}

export async function fetchStats(): Promise<StatsMap> {
  return objectField<StatsMap>(await getJson('/ad-studio/stats'), 'stats');
}

export async function fetchLeverStats(): Promise<LeverStats | undefined> {
  const answer = await getJson('/ad-studio/lever-stats');
  return isObject(answer) ? (answer as unknown as LeverStats) : undefined;
}

export async function fetchLeaderboard(refresh = false): Promise<LeaderboardRow[]> {
  return arrayField<LeaderboardRow>(await getJson(`/ad-studio/leaderboard${refresh ? '?refresh=true' : ''}`), 'variants');
}

export const META_UNAVAILABLE: MetaSummary = { configured: false, message: 'Meta performance unavailable.' };

export async function fetchMetaSummary(refresh = false, datePreset = 'last_7d'): Promise<MetaSummary> {
  const query = new URLSearchParams({ datePreset });
  if (refresh) query.set('refresh', 'true');
  const answer = await getJson(`/ad-studio/meta/summary?${query.toString()}`);
  return isObject(answer) ? (answer as unknown as MetaSummary) : { ...META_UNAVAILABLE };
}

export async function searchInterests(text: string): Promise<InterestOption[]> {
  return arrayField<InterestOption>(
    await getJson(`/ad-studio/ads/interests?search=${encodeURIComponent(text)}&limit=10`),
    'interests',
  );
}

/** The body is read as JSON before the status is looked at, so an HTML error page reports the reader's error. */
export async function fetchAdAccounts(): Promise<AccountsResult> {
  try {
    const res = await authFetch('/ad-studio/ads/accounts');
    const answer = (await res.json()) as unknown;
    if (!res.ok) return { ok: false, error: `status ${res.status}` };
    return { ok: true, accounts: arrayField<AdAccount>(answer, 'adAccounts') };
  } catch (err) {
    return { ok: false, error: failureText(err) };
  }
}

export async function createBoost(request: BoostRequest): Promise<PostingResult> {
  try {
    const res = await post('/ad-studio/ads/boost', request);
    return { ok: res.ok, data: await readJsonOrNothing(res) };
  } catch (err) {
    return { ok: false, data: { ayrshare: { message: failureText(err) } } };
  }
}

export async function fetchBoosts(): Promise<BoostAd[]> {
  return arrayField<BoostAd>(await getJson('/ad-studio/ads/boosts'), 'boosts');
}

async function postForResult(path: string, body: unknown): Promise<PostingResult> {
  try {
    const res = await post(path, body);
    return { ok: res.ok, data: await readJsonOrNothing(res) };
  } catch (err) {
    return { ok: false, data: { error: failureText(err) } };
  }
}

export function updateAdStatus(adId: string, status: 'active' | 'paused'): Promise<PostingResult> {
  return postForResult('/ad-studio/ads/update', { adId, status });
}

export async function fetchSettings(): Promise<Settings> {
  return objectField<Settings>(await getJson('/ad-studio/settings'), 'settings');
}

export function saveSetting(key: string, value: string): Promise<void> {
  return fireAndForget(() => post('/ad-studio/settings', { key, value }));
}

export const GENERATION_SENDING = 'Sending brief to the render runner…';
export const GENERATION_STARTED = 'Generation started — variants will appear in Review as they render.';
export const GENERATION_BUSY = 'A render is already running. Try again in a minute.';

export async function startGeneration(
  brief: GenerationBrief,
  onProgress: (line: string) => void,
): Promise<{ ok: true } | { ok: false; error: string }> {
  onProgress(GENERATION_SENDING);
  try {
    const res = await post('/ad-studio/generate', brief);
    if (res.status === 202) {
      const answer = await readJsonOrNothing(res);
      const message = isObject(answer) && typeof answer.message === 'string' && answer.message ? answer.message : GENERATION_STARTED;
      onProgress(message);
      return { ok: true };
    }
    if (res.status === 409) {
      const answer = await readJsonOrNothing(res);
      const error = isObject(answer) && typeof answer.error === 'string' && answer.error ? answer.error : GENERATION_BUSY;
      return { ok: false, error };
    }
    const text = await res.text().catch(() => '');
    return { ok: false, error: `server returned ${res.status}${text ? `: ${text}` : ''}` };
  } catch (err) {
    return { ok: false, error: failureText(err) };
  }
}

export async function publishVariant(request: PublishRequest): Promise<PublishResult> {
  try {
    const res = await post('/ad-studio/publish', request);
    const text = await res.text().catch(() => '');
    let data: unknown = text || undefined;
    if (text) {
      try {
        data = JSON.parse(text) as unknown;
      } catch {
        // not JSON: the text itself
      }
    }
    return { ok: res.ok, status: res.status, data };
  } catch (err) {
    return { ok: false, status: 0, data: { error: failureText(err) } };
  }
}

export function unpublishPost(ayrshareId: string): Promise<PostingResult> {
  return postForResult('/ad-studio/unpublish', { ayrshareId });
}

/** With `ayrshareId` the backend drops only that post (the one a successful re-post replaced). */
export function forgetPost(variantId: string, platform: string, ayrshareId?: string): Promise<void> {
  return fireAndForget(() => post('/ad-studio/forget', ayrshareId ? { variantId, platform, ayrshareId } : { variantId, platform }));
}

export async function fetchPostStatus(ayrshareId: string): Promise<{ postIds: Array<{ platform?: string; postUrl?: string }> } | undefined> {
  const answer = await getJson(`/ad-studio/post-status/${encodeURIComponent(ayrshareId)}`);
  return isObject(answer) ? (answer as { postIds: Array<{ platform?: string; postUrl?: string }> }) : undefined;
}

/** One poll of the render jobs: the job list, or undefined when the poll failed (nothing changes then). */
export async function fetchJobs(): Promise<GenerationJob[] | undefined> {
  let res: Response;
  try {
    res = await authFetch('/ad-studio/jobs');
  } catch {
    return undefined;
  }
  if (!res.ok) return undefined;
  const answer = await readJsonOrNothing(res);
  return arrayField<GenerationJob>(answer, 'jobs');
}

/** Whether `url` is a public web address (http or https); anything else is a local file of the runner. */
export function isPublicUrl(url: string | undefined | null): url is string {
  return typeof url === 'string' && (url.startsWith('http://') || url.startsWith('https://'));
}

export function variantVideoUrl(variant: AdVariant): string | undefined {
  const mp4 = variant.mp4;
  return mp4?.vertical || mp4?.square || mp4?.horizontal || undefined;
}
