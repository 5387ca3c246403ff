// Integrations with outside services: the fixed tables, the status and address requests, the
// unlinking, the callback gates and the code exchanges.
//
// Every authorisation carries a `state` the backend bound to the signed-in user; the page keeps
// the state of each address it hands out and exchanges a returning code only together with the
// matching state, so a link that arrives with somebody else's code is refused.

import { authFetch } from '../../../shell/api/client';
import { apiFetch } from '../../../shell/api/request';

export type IntegrationCategory = 'productivity' | 'dev' | 'communication' | 'music';

export interface Integration {
  id: string;
  name: string;
  statusPath: string;
  scopeCount: number;
  category: IntegrationCategory;
}

function integration(id: string, name: string, category: IntegrationCategory): Integration {
  return { id, name, category, statusPath: `/api/integrations/${id}/status`, scopeCount: 3 };
}

export const INTEGRATIONS: readonly Integration[] = [
  integration('google', 'Gmail + Drive', 'productivity'),
  integration('notion', 'Notion', 'productivity'),
  integration('microsoft', 'Microsoft 365', 'productivity'),
  integration('linear', 'Linear', 'dev'),
  integration('github', 'GitHub', 'dev'),
  integration('slack', 'Slack', 'communication'),
  integration('todoist', 'Todoist', 'productivity'),
  integration('spotify', 'Spotify', 'music'),
  integration('strava', 'Strava', 'productivity'),
];

export const BUILT_IN_TOOLS: readonly string[] = [
  'toolWebSearch',
  'toolFetchUrl',
  'toolYouTube',
  'toolWikipedia',
  'toolStocks',
  'toolReddit',
  'toolHN',
  'toolWeather',
  'toolTranslation',
  'toolMeetingPrep',
  'toolGithubPublic',
];

export interface IntegrationStatus {
  connected: boolean;
  display?: string;
  display_name?: string;
  login?: string;
}

export type AddressMap = Record<string, string>;

export interface OAuthProviderConfig {
  label: string;
  loading: string;
  success?: string;
  failure: string;
  declineHint?: string;
  redirect: string;
  gate: 'simple' | 'verbose';
  layout: 'card' | 'page';
}

function provider(
  gate: 'simple' | 'verbose',
  layout: 'card' | 'page',
  redirect: string,
  label: string,
  loading: string,
  success: string | undefined,
  failure: string,
  declineHint?: string,
): OAuthProviderConfig {
  const cfg: OAuthProviderConfig = { gate, layout, redirect, label, loading, failure };
  if (success) cfg.success = success;
  if (declineHint) cfg.declineHint = declineHint;
  return cfg;
}

export const OAUTH_PROVIDERS: Readonly<Record<string, OAuthProviderConfig>> = {
  google: provider('simple', 'card', '/connect', 'Google', 'Connecting Google account...', 'Gmail + Drive connected.', 'Failed to connect Google. Please try again.'),
  github: provider('simple', 'card', '/connect', 'GitHub', 'Connecting GitHub account...', 'GitHub connected.', 'Failed to connect GitHub. Please try again.'),
  microsoft: provider('simple', 'card', '/connect', 'Microsoft', 'Connecting Microsoft account...', 'Outlook + OneDrive connected.', 'Failed to connect Microsoft. Please try again.'),
  strava: provider('simple', 'card', '/connect', 'Strava', 'Connecting Strava account...', 'Strava connected.', 'Failed to connect Strava. Please try again.'),
  spotify: provider('verbose', 'card', '/connect', 'Spotify', 'Connecting Spotify...', 'Spotify connected.', 'Failed to connect Spotify. Please try again.', 'Connect Spotify any time from the connections page.'),
  slack: provider('verbose', 'card', '/connect', 'Slack', 'Connecting Slack...', 'Slack connected.', 'Failed to connect Slack. Please try again.', 'Connect Slack any time from the connections page.'),
  notion: provider('verbose', 'card', '/connect', 'Notion', 'Connecting Notion...', 'Notion connected.', 'Failed to connect Notion. Please try again.', 'Connect Notion any time from the connections page.'),
  linear: provider('verbose', 'card', '/connect', 'Linear', 'Connecting Linear...', 'Linear connected.', 'Failed to connect Linear. Please try again.', 'Connect Linear any time from the connections page.'),
  todoist: provider('verbose', 'card', '/connect', 'Todoist', 'Connecting Todoist...', 'Todoist connected.', 'Failed to connect Todoist. Please try again.', 'Connect Todoist any time from the connections page.'),
  gmail: provider('verbose', 'page', '/talk', 'Google', 'Connecting your Gmail account...', undefined, 'Failed to connect Gmail. Please try again.', 'Connect Gmail any time from your account settings.'),
  drive: provider('verbose', 'page', '/talk', 'Google', 'Connecting Google Drive...', undefined, 'Failed to connect Google Drive. Please try again.', 'Connect Google Drive any time from your account settings.'),
};

export function isOAuthProvider(key: string): boolean {
  return Object.hasOwn(OAUTH_PROVIDERS, key);
}

/** The badge text of a linked account: display, else display_name, else login, else none. */
export function accountLabel(status: IntegrationStatus): string | null {
  for (const field of ['display', 'display_name', 'login'] as const) {
    const value = status[field];
    if (typeof value === 'string' && value !== '') return value;
  }
  return null;
}

async function jsonOr<T>(request: Promise<Response>, fallback: T): Promise<T> {
  try {
    const res = await request;
    if (res.status < 200 || res.status > 299) return fallback;
    return ((await res.json()) ?? fallback) as T;
  } catch {
    return fallback;
  }
}

export interface Connections {
  addresses: AddressMap;
  statuses: Record<string, IntegrationStatus>;
}

/**
 * The address map and every status, requested at once and joined. Inside the desktop program
 * the addresses return through the "vora" deep link instead of a web address.
 */
export async function loadConnections(desktop: boolean, fetcher: typeof authFetch = authFetch): Promise<Connections> {
  const mapPath = desktop ? '/api/integrations/oauth-urls?client=desktop' : '/api/integrations/oauth-urls';
  const [map, ...answers] = await Promise.all([
    jsonOr<unknown>(fetcher(mapPath), null),
    ...INTEGRATIONS.map((i) => jsonOr<unknown>(fetcher(i.statusPath), null)),
  ]);
  const addresses: AddressMap = {};
  if (map && typeof map === 'object' && !Array.isArray(map)) {
    for (const [id, url] of Object.entries(map as Record<string, unknown>)) if (typeof url === 'string' && url) addresses[id] = url;
  }
  const statuses: Record<string, IntegrationStatus> = {};
  INTEGRATIONS.forEach((i, index) => {
    const answer = answers[index];
    statuses[i.id] =
      answer && typeof answer === 'object' && (answer as IntegrationStatus).connected === true
        ? (answer as IntegrationStatus)
        : { connected: false };
  });
  return { addresses, statuses };
}

/**
 * Unlinks an integration. Only a 2xx answer, or a 404 (nothing linked any more), counts as
 * unlinked: any other answer means the backend may still hold the grant, so the row stays.
 */
export async function disconnectIntegration(id: string, fetcher: typeof authFetch = authFetch): Promise<'unlinked' | 'failed'> {
  const res = await fetcher(`/api/integrations/${encodeURIComponent(id)}/disconnect`, { method: 'DELETE' });
  return (res.status >= 200 && res.status <= 299) || res.status === 404 ? 'unlinked' : 'failed';
}

// --- Authorisation state -----------------------------------------------------------------------

export const OAUTH_STATE_KEY = 'vora_oauth_states';

function readStates(): Record<string, string> {
  try {
    const parsed: unknown = JSON.parse(localStorage.getItem(OAUTH_STATE_KEY) ?? '{}');
    return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as Record<string, string>) : {};
  } catch {
    return {};
  }
}

/** Keeps the `state` of an authorisation address the user is about to follow. */
export function rememberOAuthState(providerKey: string, address: string): void {
  try {
    const state = new URL(address).searchParams.get('state');
    if (!state) return;
    localStorage.setItem(OAUTH_STATE_KEY, JSON.stringify({ ...readStates(), [providerKey]: state }));
  } catch {
    // without a kept state the callback is refused, which is the safe side
  }
}

/** True when the returning `state` is the one this device handed out for the provider (used up). */
export function takeOAuthState(providerKey: string, state: string | null): boolean {
  const states = readStates();
  const kept = states[providerKey];
  if (!state || !kept || kept !== state) return false;
  delete states[providerKey];
  try {
    localStorage.setItem(OAUTH_STATE_KEY, JSON.stringify(states));
  } catch {
    // the backend refuses a state used twice in any case
  }
  return true;
}

// --- Callback gate -----------------------------------------------------------------------------

export type CallbackText = (key: string, vars?: Record<string, string | number>) => string;

export function mapCallbackError(
  providerKey: string,
  cfg: OAuthProviderConfig,
  error: string | null,
  code: string | null,
  t: CallbackText,
): string | null {
  const label = t(`${providerKey}.label`);
  if (cfg.gate === 'verbose') {
    if (error === 'access_denied') return t('declinedAccess', { hint: t(`${providerKey}.declineHint`) }).trim();
    if (error) return t('providerError', { label, error });
    if (!code) return t('noCode', { label });
    return null;
  }
  if (error) return error;
  if (!code) return t('authCancelled');
  return null;
}

export const EXCHANGE_LIMIT_MS = 10_000;

function bearerHeaders(token: string | null): Record<string, string> {
  const headers: Record<string, string> = { 'content-type': 'application/json' };
  if (token) headers.authorization = `Bearer ${token}`;
  return headers;
}

/** Exchanges a returning code (with its state) once; throws with the text to show. */
export async function exchangeCode(providerKey: string, code: string, state: string, token: string | null): Promise<void> {
  const res = await apiFetch(`/api/connect/${encodeURIComponent(providerKey)}`, {
    method: 'POST',
    headers: bearerHeaders(token),
    body: JSON.stringify({ code, state }),
    signal: AbortSignal.timeout(EXCHANGE_LIMIT_MS),
  });
  if (res.status >= 200 && res.status <= 299) return;
  let body: { error?: unknown } = {};
  try {
    body = ((await res.json()) ?? {}) as typeof body;
  } catch {
    body = {};
  }
  throw new Error(typeof body.error === 'string' && body.error ? body.error : `Request failed (${res.status})`);
}

/** A link token for the bank-link page, or null. */
export async function plaidLinkToken(token: string | null): Promise<string | null> {
  try {
    const res = await apiFetch('/api/connect/plaid', {
      method: 'POST',
      headers: bearerHeaders(token),
      signal: AbortSignal.timeout(EXCHANGE_LIMIT_MS),
    });
    if (res.status < 200 || res.status > 299) return null;
    const body = (await res.json()) as { link_token?: unknown };
    return typeof body?.link_token === 'string' && body.link_token ? body.link_token : null;
  } catch {
    return null;
  }
}

/** Exchanges the bank link's public token, sent in the body so that it stays out of logs. */
export async function plaidExchange(publicToken: string, token: string | null): Promise<boolean> {
  try {
    const res = await apiFetch('/api/connect/plaid', {
      method: 'POST',
      headers: bearerHeaders(token),
      body: JSON.stringify({ public_token: publicToken }),
      signal: AbortSignal.timeout(EXCHANGE_LIMIT_MS),
    });
    if (res.status < 200 || res.status > 299) return false;
    await res.json();
    return true;
  } catch {
    return false;
  }
}

/** Plaid's hosted Link page host (a setting). */
export function plaidLinkBase(): string {
  return (import.meta.env.VORA_PLAID_LINK_BASE ?? 'https://cdn.plaid.com').replace(/\/+$/, '');
}

export function plaidLinkUrl(linkToken: string, redirectUri: string): string {
  return `${plaidLinkBase()}/link/v2/stable/link.html?token=${encodeURIComponent(linkToken)}&redirect_uri=${encodeURIComponent(redirectUri)}`;
}
