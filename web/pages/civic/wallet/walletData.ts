// The cash wallet's records and the steps it takes with the backend and the wallet SDK.

import { apiGet, apiPost } from '../../../shell/api';
import { openExternal } from '../../account/shared/openExternal';

export interface WalletProvision {
  enabled?: boolean;
  address?: string;
  blockchain?: string;
  challengeId?: string;
  appId?: string;
  userToken?: string;
  encryptionKey?: string;
}

export type WalletViewState = 'loading' | 'waitlist' | 'setup' | 'ready';

export interface WalletTransaction {
  id: string | number;
  direction?: string;
  usdc?: number;
  created_at?: string;
  state?: string;
}

export interface WalletSummary {
  usdc: number;
  transactions: WalletTransaction[];
}

export interface TransferChallenge {
  enabled?: boolean;
  challengeId?: string;
  appId?: string;
  userToken?: string;
  encryptionKey?: string;
}

export interface ChallengeFields {
  challengeId?: string;
  appId?: string;
  userToken?: string;
  encryptionKey?: string;
}

export const PROVISION_PATH = '/api/wallet/circle/provision';
export const SUMMARY_PATH = '/api/wallet/circle/summary';
export const TRANSFER_PATH = '/api/wallet/circle/transfer';
export const ONRAMP_PATH = '/api/wallet/onramp/session';

export const SDK_LOAD_FAILED = 'Wallet SDK failed to load';
export const CHALLENGE_INCOMPLETE = "Wallet setup didn't complete";
export const CHALLENGE_FIELDS_MISSING = 'Wallet challenge is missing required fields';
export const SENDING_UNAVAILABLE = "Sending isn't available yet";

const nonEmpty = (v: unknown): v is string => typeof v === 'string' && v !== '';

/** The view state a provision record gives. */
export function walletState(record: WalletProvision | null | undefined): WalletViewState {
  if (!record || typeof record !== 'object' || record.enabled !== true) return 'waitlist';
  if (nonEmpty(record.address)) return 'ready';
  if (nonEmpty(record.challengeId)) return 'setup';
  return 'waitlist';
}

function chainRow(blockchain: string | null | undefined): [string, string] | null {
  const code = (blockchain ?? '').toUpperCase();
  if (code.startsWith('BASE')) return ['Base', 'base'];
  if (code.startsWith('ETH')) return ['Ethereum', 'ethereum'];
  if (code.startsWith('MATIC') || code.startsWith('POLY')) return ['Polygon', 'polygon'];
  if (code.startsWith('SOL')) return ['Solana', 'solana'];
  return null;
}

/** The chain's name as shown. */
export function chainLabel(blockchain: string | null | undefined): string {
  return chainRow(blockchain)?.[0] ?? (nonEmpty(blockchain) ? blockchain : 'Base');
}

/** The chain's network name for the on-ramp. */
export function chainNetwork(blockchain: string | null | undefined): string {
  return chainRow(blockchain)?.[1] ?? 'base';
}

/** Two decimals, grouped by the browser's default locale. */
export function formatUsd(n: number): string {
  const value = Number.isFinite(n) ? n : 0;
  return value.toLocaleString(undefined, { minimumFractionDigits: 2, maximumFractionDigits: 2 });
}

/** The summary answer with its defaults filled in. */
export function summaryFrom(answer: unknown): WalletSummary {
  const a = (answer && typeof answer === 'object' ? answer : {}) as Partial<WalletSummary>;
  return {
    usdc: typeof a.usdc === 'number' && Number.isFinite(a.usdc) ? a.usdc : 0,
    transactions: Array.isArray(a.transactions) ? a.transactions : [],
  };
}

// ---- The SDK ----

interface SdkInstance {
  setAppSettings?: (s: { appId: string }) => void;
  setAuthentication?: (a: { userToken: string; encryptionKey: string }) => void;
  getDeviceId?: () => Promise<unknown>;
  execute?: (challengeId: string, done: (error?: unknown, result?: unknown) => void) => void;
}

export type SdkClass = new () => SdkInstance;

const isConstructor = (v: unknown): v is SdkClass => typeof v === 'function' && 'prototype' in v && v.prototype !== undefined;

/** The wallet class of a loaded SDK module. */
export function resolveSdk(mod: unknown): SdkClass {
  const m = (mod ?? {}) as { W3SSdk?: unknown; default?: unknown };
  const def = m.default;
  const nested = def && (typeof def === 'object' || typeof def === 'function') ? (def as { W3SSdk?: unknown }).W3SSdk : undefined;
  const found = m.W3SSdk ?? nested ?? def;
  if (!isConstructor(found)) throw new Error(SDK_LOAD_FAILED);
  return found;
}

function messageOf(error: unknown): string {
  if (error && typeof error === 'object' && 'message' in error) {
    const m = (error as { message?: unknown }).message;
    if (typeof m === 'string' && m !== '') return m;
  }
  return '';
}

/** Runs one SDK challenge to its end; rejects with the SDK's message on failure. */
export async function runChallenge(fields: ChallengeFields, Sdk: SdkClass): Promise<void> {
  const { challengeId, appId, userToken, encryptionKey } = fields;
  if (!nonEmpty(challengeId) || !nonEmpty(appId) || !nonEmpty(userToken) || !nonEmpty(encryptionKey)) {
    throw new Error(CHALLENGE_FIELDS_MISSING);
  }
  const sdk = new Sdk();
  if (typeof sdk.execute !== 'function') throw new Error(SDK_LOAD_FAILED);
  sdk.setAppSettings?.({ appId });
  sdk.setAuthentication?.({ userToken, encryptionKey });
  try {
    await sdk.getDeviceId?.();
  } catch (e) {
    throw new Error(messageOf(e), { cause: e });
  }
  await new Promise<void>((resolve, reject) => {
    let settled = false;
    sdk.execute!(challengeId, (error) => {
      if (settled) return;
      settled = true;
      if (error !== undefined && error !== null) reject(new Error(messageOf(error) || CHALLENGE_INCOMPLETE));
      else resolve();
    });
  });
}

// ---- Backend steps ----

export function fetchProvision(): Promise<WalletProvision> {
  return apiPost<WalletProvision>(PROVISION_PATH);
}

export async function fetchSummary(): Promise<WalletSummary> {
  return summaryFrom(await apiGet(SUMMARY_PATH));
}

/** Asks for a transfer and confirms it with the SDK. */
export async function sendUsdc(to: string, amount: string, Sdk: SdkClass): Promise<void> {
  const answer = await apiPost<TransferChallenge>(TRANSFER_PATH, { to: to.trim(), amount: amount.trim() });
  if (!answer || answer.enabled !== true || !nonEmpty(answer.challengeId)) throw new Error(SENDING_UNAVAILABLE);
  await runChallenge(answer, Sdk);
}

/** The on-ramp page for a top-up: opened when the backend gives an http(s) link. */
export async function openOnRamp(address: string, blockchain: string | undefined): Promise<'opened' | 'unavailable'> {
  const answer = await apiPost<{ redirect_url?: unknown }>(ONRAMP_PATH, { wallet_address: address, network: chainNetwork(blockchain) });
  const url = answer?.redirect_url;
  if (!nonEmpty(url) || !isWebUrl(url)) return 'unavailable';
  await openExternal(url);
  return 'opened';
}

/** True for an absolute http or https address. */
export function isWebUrl(url: string): boolean {
  try {
    const { protocol } = new URL(url);
    return protocol === 'https:' || protocol === 'http:';
  } catch {
    return false;
  }
}

export { messageOf };
